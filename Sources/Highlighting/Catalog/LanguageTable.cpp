#include "Highlighting/Catalog/LanguageTable.h"

#include "FileKitCore/Text/UnicodeText.h"
#include "Highlighting/Catalog/BundledGrammars.h"

#include <algorithm>

namespace zorvik::highlighting {

namespace unicode = filekitcore::unicode;

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// Characters of the text: code points of valid UTF-8, bytes otherwise.
std::size_t characterCount(std::string_view text) {
    if (!unicode::isValidUTF8(text)) return text.size();
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool matchesPattern(const std::string& name, std::string_view pattern) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t star = pattern.find('*', start);
        if (star == std::string_view::npos) {
            pieces.push_back(pattern.substr(start));
            break;
        }
        pieces.push_back(pattern.substr(start, star - start));
        start = star + 1;
    }
    if (pieces.size() == 1) return name == pieces.front();
    std::string_view rest = name;
    if (!rest.starts_with(pieces.front())) return false;
    rest.remove_prefix(pieces.front().size());
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
        if (pieces[i].empty()) continue;
        const std::size_t found = rest.find(pieces[i]);
        if (found == std::string_view::npos) return false;
        rest.remove_prefix(found + pieces[i].size());
    }
    return rest.ends_with(pieces.back());
}

std::string_view lastComponent(std::string_view word) {
    std::string_view last;
    std::size_t start = 0;
    while (start <= word.size()) {
        std::size_t slash = word.find('/', start);
        if (slash == std::string_view::npos) slash = word.size();
        if (slash > start) last = word.substr(start, slash - start);
        start = slash + 1;
    }
    return last;
}

}  // namespace

std::string LanguageTable::lowered(std::string_view text) {
    if (!unicode::isValidUTF8(text)) return std::string(text);
    return unicode::nfc(unicode::lowercased(text));
}

std::string_view LanguageTable::withoutByteOrderMark(std::string_view text) {
    if (text.starts_with(byteOrderMark)) text.remove_prefix(byteOrderMark.size());
    return text;
}

std::vector<LanguageTable::Rule> LanguageTable::bundledRules(const GrammarManifest& manifest) {
    std::vector<Rule> rules;
    rules.reserve(manifest.grammars.size());
    for (const GrammarManifest::Entry& entry : manifest.grammars) {
        rules.push_back(Rule{entry.scopeName, entry.extensions, entry.fileNames, entry.fileNamePatterns, entry.shebangs,
                             entry.firstLinePrefix, std::nullopt, std::nullopt});
    }
    return rules;
}

std::vector<LanguageTable::Rule> LanguageTable::precedenceOrdered(const std::vector<Rule>& rules) {
    std::vector<Rule> user;
    std::vector<Rule> shipped;
    for (const Rule& rule : rules) (rule.userPath ? user : shipped).push_back(rule);
    std::stable_sort(user.begin(), user.end(), [](const Rule& a, const Rule& b) { return *a.userPath < *b.userPath; });
    user.insert(user.end(), std::make_move_iterator(shipped.begin()), std::make_move_iterator(shipped.end()));
    return user;
}

std::optional<std::string> LanguageTable::shebangProgram(std::string_view line) {
    line = withoutByteOrderMark(line);
    if (!line.starts_with("#!")) return std::nullopt;
    line.remove_prefix(2);
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    if (words.empty()) return std::nullopt;
    std::string program = lowered(lastComponent(words.front()));
    if (program == "env") {
        if (words.size() < 2) return std::nullopt;
        const auto named = std::find_if(words.begin() + 1, words.end(), [](std::string_view w) { return !w.starts_with('-'); });
        if (named == words.end()) return std::nullopt;
        program = lowered(lastComponent(*named));
    }
    while (!program.empty() && (program.back() == '.' || (program.back() >= '0' && program.back() <= '9'))) program.pop_back();
    if (program.empty()) return std::nullopt;
    return program;
}

std::optional<std::string> LanguageTable::resolve(std::string_view fileName, std::string_view firstLine,
                                                  const std::vector<Rule>& rules, const FirstLineTest& matchesFirstLine) {
    const std::vector<Rule> ordered = precedenceOrdered(rules);
    const std::string name = lowered(fileName);

    for (const Rule& rule : ordered) {
        for (const std::string& whole : rule.fileNames) {
            if (lowered(whole) == name) return rule.scopeName;
        }
    }
    for (const Rule& rule : ordered) {
        for (const std::string& pattern : rule.fileNamePatterns) {
            if (matchesPattern(name, lowered(pattern))) return rule.scopeName;
        }
    }
    const Rule* longest = nullptr;
    std::size_t longestLength = 0;
    const std::size_t nameLength = characterCount(name);
    for (const Rule& rule : ordered) {
        for (const std::string& entry : rule.extensions) {
            std::string_view written = entry;
            if (written.starts_with('.')) written.remove_prefix(1);
            const std::string extension = lowered(written);
            if (extension.empty()) continue;
            const std::string dotted = "." + extension;
            const std::size_t length = characterCount(dotted);
            if (length < nameLength && name.ends_with(dotted) && (longest == nullptr || length > longestLength)) {
                longest = &rule;
                longestLength = length;
            }
        }
    }
    if (longest != nullptr) return longest->scopeName;

    const std::string_view line = withoutByteOrderMark(firstLine);
    if (line.empty()) return std::nullopt;
    if (const std::optional<std::string> program = shebangProgram(line)) {
        for (const Rule& rule : ordered) {
            for (const std::string& shebang : rule.shebangs) {
                if (lowered(shebang) == *program) return rule.scopeName;
            }
        }
    }
    const std::string loweredLine = lowered(line);
    for (const Rule& rule : ordered) {
        if (rule.firstLinePrefix && !rule.firstLinePrefix->empty() && loweredLine.starts_with(lowered(*rule.firstLinePrefix)))
            return rule.scopeName;
    }
    const std::string lineText(line);
    for (const Rule& rule : ordered) {
        if (rule.firstLineMatch && matchesFirstLine && matchesFirstLine(*rule.firstLineMatch, lineText)) return rule.scopeName;
    }
    return std::nullopt;
}

}  // namespace zorvik::highlighting
