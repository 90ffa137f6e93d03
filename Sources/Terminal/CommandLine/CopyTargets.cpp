// The folders a copy writes into, a typed "cd" enters, and that hold the sources of a typed copy.

#include "Terminal/CommandLine/CommandLineParser.h"

#include "Terminal/CommandLine/ShellSyntax.h"

namespace zorvik::terminal {

using filekitcore::FSPath;
using shellsyntax::isASCIIAlnum;
using shellsyntax::Quote;

namespace {

constexpr std::size_t maxPreviewSources = 32;

// The arguments of a copy command split into options, operands and an explicit target.
struct OperandScan {
    std::vector<std::string> operands;
    std::optional<std::string> explicitTarget;
};

// None when "-t" or "--target-directory" has no value after it.
std::optional<OperandScan> scanOperands(std::string_view command, const std::vector<std::string>& arguments) {
    OperandScan scan;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded) {
            scan.operands.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if ((argument == "-t" && command != "rsync") || argument == "--target-directory") {
            // The first explicit target is the one that counts, whatever follows it; the
            // operands after it are still sources.
            if (i + 1 == arguments.size()) {
                if (!scan.explicitTarget) return std::nullopt;
                continue;
            }
            ++i;
            if (!scan.explicitTarget) scan.explicitTarget = arguments[i];
        } else if (argument.starts_with("--target-directory=")) {
            if (!scan.explicitTarget)
                scan.explicitTarget = argument.substr(std::string_view("--target-directory=").size());
        } else if (argument.starts_with('-')) {
            continue;
        } else {
            scan.operands.push_back(argument);
        }
    }
    return scan;
}

enum class Strength { copy, preview };

std::optional<FSPath> folderOfTarget(std::string_view word, const FSPath& cwd, const CommandLineParser::Exists& exists,
                                     Strength strength) {
    if (CommandLineParser::isRemote(word)) return std::nullopt;
    auto path = CommandLineParser::resolve(word, cwd);
    if (!path) return std::nullopt;
    const std::optional<TargetKind> kind = exists(*path);
    if (kind == TargetKind::directory) return path;
    if (strength == Strength::preview || kind == TargetKind::unreachable) return std::nullopt;
    // A file, or a name the command will create: the folder it lies in.
    auto parent = path->parent();
    if (!parent || exists(*parent) != TargetKind::directory) return std::nullopt;
    return parent;
}

std::optional<FSPath> resolvedTarget(const CommandLineParser::RecognizedCommand& command, const FSPath& cwd,
                                     const CommandLineParser::Exists& exists, Strength strength) {
    const auto scan = scanOperands(command.command, command.arguments);
    if (!scan) return std::nullopt;
    if (scan->explicitTarget) return folderOfTarget(*scan->explicitTarget, cwd, exists, strength);
    if (scan->operands.size() < 2) return std::nullopt;
    return folderOfTarget(scan->operands.back(), cwd, exists, strength);
}

// The first segment whose command is one of `names`, with that command.
struct DecidingSegment {
    std::u32string_view segment;
    CommandLineParser::RecognizedCommand command;
};

std::optional<DecidingSegment> decidingSegment(std::u32string_view scalars, std::string_view home,
                                               const PaneNames& names, const CommandLineParser::Names& commands) {
    for (std::u32string_view segment : CommandLineParser::segments(scalars)) {
        if (auto command =
                CommandLineParser::argumentsOfRecognizedCommand(CommandLineParser::words(segment, home, names), commands))
            return DecidingSegment{segment, std::move(*command)};
    }
    return std::nullopt;
}

// The operand of "cd" when there is exactly one.
std::optional<std::string> singleOperand(const std::vector<std::string>& arguments) {
    std::vector<const std::string*> operands;
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        if (optionsEnded) operands.push_back(&argument);
        else if (argument == "--") optionsEnded = true;
        else if (!argument.starts_with('-')) operands.push_back(&argument);
    }
    if (operands.size() != 1) return std::nullopt;
    return *operands.front();
}

std::optional<std::string> sourceEntry(std::string_view word, const FSPath& cwd) {
    if (word.empty() || CommandLineParser::isRemote(word) || word.starts_with('~')) return std::nullopt;
    if (word.find_first_of("$`") != std::string_view::npos) return std::nullopt;
    if (word.find('{') != std::string_view::npos && word.find('}') != std::string_view::npos) return std::nullopt;
    const std::size_t pattern = word.find_first_of("*?[");
    if (pattern == std::string_view::npos) {
        auto path = CommandLineParser::resolve(word, cwd);
        if (!path) return std::nullopt;
        return path->posix();
    }
    // Only the last component may be a pattern; it stays as written.
    if (word.find('/', pattern) != std::string_view::npos) return std::nullopt;
    const std::size_t slash = word.rfind('/', pattern);
    const std::string_view folderWord = slash == std::string_view::npos ? "." : word.substr(0, slash + 1);
    const std::string_view name = slash == std::string_view::npos ? word : word.substr(slash + 1);
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    auto folder = CommandLineParser::resolve(folderWord, cwd);
    if (!folder) return std::nullopt;
    return folder->appending(std::string(name)).posix();
}

bool isPatternName(std::string_view name) { return name.find_first_of("*?[") != std::string_view::npos; }

}  // namespace

std::optional<FSPath> CommandLineParser::target(std::string_view line, const FSPath& cwd, std::string_view home,
                                                const PaneNames& names, const Exists& exists) {
    const std::u32string s = scalars(line);
    const auto deciding = decidingSegment(s, home, names, targetCommands());
    if (!deciding) return std::nullopt;
    return resolvedTarget(deciding->command, cwd, exists, Strength::copy);
}

std::optional<CommandLineParser::PreviewTarget> CommandLineParser::previewTarget(std::string_view line,
                                                                                 const FSPath& cwd,
                                                                                 std::string_view home,
                                                                                 const PaneNames& names,
                                                                                 const Exists& exists) {
    const std::u32string s = scalars(line);
    const auto deciding = decidingSegment(s, home, names, previewRecognizedCommands());
    if (!deciding || endsInsideQuote(deciding->segment)) return std::nullopt;
    const RecognizedCommand& command = deciding->command;
    if (command.command == "cd") {
        const auto operand = singleOperand(command.arguments);
        if (!operand || isRemote(*operand)) return std::nullopt;
        auto folder = resolve(*operand, cwd);
        if (!folder || exists(*folder) != TargetKind::directory) return std::nullopt;
        return PreviewTarget::activePane(std::move(*folder));
    }
    if (!previewCommands().contains(command.command)) return std::nullopt;
    auto folder = resolvedTarget(command, cwd, exists, Strength::preview);
    if (!folder) return std::nullopt;
    return PreviewTarget::otherPane(std::move(*folder));
}

std::vector<std::string> CommandLineParser::previewSources(std::string_view line, std::string_view cwd,
                                                           std::string_view home, const PaneNames& names) {
    if (!cwd.starts_with('/') || paneWordMayHoldTheShell(line, names)) return {};
    const std::u32string s = scalars(line);
    const auto deciding = decidingSegment(s, home, names, previewRecognizedCommands());
    if (!deciding || endsInsideQuote(deciding->segment) || !previewCommands().contains(deciding->command.command))
        return {};
    const auto scan = scanOperands(deciding->command.command, deciding->command.arguments);
    if (!scan) return {};
    std::span<const std::string> operands = scan->operands;
    if (!scan->explicitTarget) {
        if (operands.size() < 2) return {};
        operands = operands.first(operands.size() - 1);
    }
    const FSPath base = FSPath::local(cwd);
    std::vector<std::string> sources;
    sources.reserve(operands.size());
    for (const std::string& operand : operands) {
        auto entry = sourceEntry(operand, base);
        if (!entry) return {};
        sources.push_back(std::move(*entry));
    }
    return sources;
}

bool CommandLineParser::paneWordMayHoldTheShell(std::string_view line, const PaneNames& names) {
    const std::u32string s = scalars(line);
    const std::size_t n = s.size();
    const auto endsPaneWord = [](char32_t w) {
        switch (w) {
        case U'\t': case U'\n': case U' ': case U'/': case U'&': case U'(': case U')': case U';': case U'<':
        case U'>': case U'|': return true;
        default: return false;
        }
    };
    Quote quote = Quote::none;
    bool wordStart = true;
    bool firstLine = true;
    bool substitution = false;
    bool usablePaneWord = false;
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t c = s[i];
        const char32_t next = i + 1 < n ? s[i + 1] : U'\0';
        if (quote == Quote::single) {
            if (c == U'\'') quote = Quote::none;
            continue;
        }
        if (quote == Quote::dbl) {
            if (c == U'"') quote = Quote::none;
            else if (c == U'\\' && i + 1 < n && (next == U'"' || next == U'$' || next == U'\\' || next == U'`')) ++i;
            else if (c == U'`' || (c == U'$' && i + 1 < n && (next == U'(' || next == U'{'))) substitution = true;
            continue;
        }
        if (c == U'`' || (c == U'$' && i + 1 < n && (next == U'(' || next == U'{'))) substitution = true;
        if (c == U'\\') {
            ++i;
            wordStart = false;
            continue;
        }
        if (c == U'\'' || c == U'"') {
            quote = c == U'\'' ? Quote::single : Quote::dbl;
            wordStart = false;
            continue;
        }
        if (c == U'~' && i + 1 < n && (next == U'l' || next == U'r' || next == U'o')) {
            const bool atEnd = i + 2 >= n;
            const char32_t w = atEnd ? U'\0' : s[i + 2];
            if (!atEnd && isASCIIAlnum(w)) {
                // Not a pane word: the shell sees a user name or a longer word, as the word rules do.
            } else if (wordStart && (atEnd || endsPaneWord(w))) {
                if (!names.value(next)) return true;
                usablePaneWord = true;
            } else {
                return true;
            }
        }
        switch (c) {
        case U'\t': case U'&': case U'(': case U')': case U';': case U'<': case U'>': case U'|': wordStart = true; break;
        case U' ': wordStart = firstLine; break;
        case U'\n':
            wordStart = false;
            firstLine = false;
            break;
        default: wordStart = false; break;
        }
        if (!firstLine) wordStart = false;
    }
    return usablePaneWord && substitution;
}

std::optional<CommandLineParser::PreviewSource> CommandLineParser::previewSource(std::string_view line,
                                                                                 const FSPath& cwd,
                                                                                 std::string_view home,
                                                                                 const PaneNames& names,
                                                                                 const Exists& exists) {
    if (!cwd.isLocal()) return std::nullopt;
    const std::vector<std::string> sources = previewSources(line, cwd.posix(), home, names);
    if (sources.empty() || sources.size() > maxPreviewSources) return std::nullopt;
    std::optional<FSPath> folder;
    std::optional<std::string> cursorOn;
    for (const std::string& source : sources) {
        const FSPath path = FSPath::local(source);
        auto parent = path.parent();
        auto name = path.lastComponent();
        if (!parent || !name) return std::nullopt;
        const bool pattern = isPatternName(*name);
        if (!pattern) {
            const std::optional<TargetKind> kind = exists(path);
            if (!kind) continue;
            if (kind == TargetKind::unreachable) return std::nullopt;
        }
        if (!folder) folder = *parent;
        else if (!(*folder == *parent)) return std::nullopt;
        if (!pattern && !cursorOn) cursorOn = *name;
    }
    if (!folder || *folder == cwd || exists(*folder) != TargetKind::directory) return std::nullopt;
    return PreviewSource{std::move(*folder), std::move(cursorOn)};
}

}  // namespace zorvik::terminal
