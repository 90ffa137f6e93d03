#include "PaneUI/Terminal/TerminalInsertion.h"

#include "Commands/Command.h"
#include "Commands/Pane/PaneState.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "Terminal/CommandLine/CommandLineParser.h"

namespace zorvik::paneui::TerminalInsertion {

using filekitcore::FSPath;

namespace {

const commands::PaneState& listingPane(const commands::CommandContext& context) {
    return context.quickViewOnActiveSide ? context.target : context.source;
}

bool samePath(const FSPath& a, const FSPath& b) {
    return a.endpoint() == b.endpoint() && a.isAbsolute() == b.isAbsolute() && a.components() == b.components();
}

// Bytes that are no UTF-8 are no characters the shell could be trusted to read as one word:
// they go in single quotes, byte for byte.
std::string quotedWord(const std::string& word) {
    if (filekitcore::unicode::isValidUTF8(word)) return terminal::CommandLineParser::quoted(word);
    std::string out = "'";
    for (const char c : word) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out.push_back(c);
        }
    }
    out.push_back('\'');
    return out;
}

std::optional<std::string> words(const std::vector<std::string>& list) {
    if (list.empty()) return std::nullopt;
    std::string out;
    for (const std::string& word : list) {
        out += quotedWord(word);
        out += ' ';
    }
    return out;
}

}  // namespace

std::optional<std::string> text(const commands::CommandContext& context, bool paths) {
    const commands::PaneState& pane = listingPane(context);
    if (!pane.location.path.isLocal() || pane.listing.isFailed()) return std::nullopt;
    const auto items = pane.effectiveSelection();
    if (items.empty()) return std::nullopt;
    const bool full = paths || pane.isVirtual();
    std::vector<std::string> list;
    list.reserve(items.size());
    for (const auto& item : items) {
        if (full) {
            list.push_back(pane.path(item).posix());
        } else if (item.name.starts_with('-')) {
            // Quoting does not keep a command from reading a leading "-" as an option.
            list.push_back("./" + item.name);
        } else {
            list.push_back(item.name);
        }
    }
    return words(list);
}

std::optional<std::string> namesText(const commands::CommandContext& context,
                                     const std::optional<FSPath>& shellDirectory) {
    const FSPath& folder = listingPane(context).location.path;
    const bool paths = !shellDirectory || !samePath(*shellDirectory, folder);
    return text(context, paths);
}

std::optional<std::string> textForDropped(const std::vector<FSPath>& paths) {
    std::vector<std::string> list;
    for (const FSPath& path : paths) {
        if (path.isLocal()) list.push_back(path.posix());
    }
    return words(list);
}

}  // namespace zorvik::paneui::TerminalInsertion
