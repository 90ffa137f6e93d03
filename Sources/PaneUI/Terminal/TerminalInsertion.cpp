#include "PaneUI/Terminal/TerminalInsertion.h"

#include "Commands/Command.h"
#include "Commands/Pane/PaneState.h"
#include "FileKitCore/Paths/FSPath.h"

namespace zorvik::paneui::TerminalInsertion {

using filekitcore::FSPath;
using terminal::ShellQuoting::Style;

namespace {

const commands::PaneState& listingPane(const commands::CommandContext& context) {
    return context.quickViewOnActiveSide ? context.target : context.source;
}

bool samePath(const FSPath& a, const FSPath& b) {
    return a.endpoint() == b.endpoint() && a.isAbsolute() == b.isAbsolute() && a.components() == b.components();
}

std::optional<Text> quotedOrNone(const std::optional<Words>& list, Style style) {
    if (!list) return std::nullopt;
    return quoted(*list, style);
}

}  // namespace

std::optional<Words> words(const commands::CommandContext& context, bool paths) {
    const commands::PaneState& pane = listingPane(context);
    if (!pane.location.path.isLocal() || pane.listing.isFailed()) return std::nullopt;
    const auto items = pane.effectiveSelection();
    if (items.empty()) return std::nullopt;
    const bool full = paths || pane.isVirtual();
    Words list;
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
    return list;
}

bool hasWords(const commands::CommandContext& context) {
    const commands::PaneState& pane = listingPane(context);
    return pane.location.path.isLocal() && !pane.listing.isFailed() && pane.hasEffectiveSelection();
}

std::optional<Words> namesWords(const commands::CommandContext& context, const std::optional<FSPath>& shellDirectory) {
    const FSPath& folder = listingPane(context).location.path;
    const bool paths = !shellDirectory || !samePath(*shellDirectory, folder);
    return words(context, paths);
}

std::optional<Words> droppedWords(const std::vector<FSPath>& paths) {
    Words list;
    for (const FSPath& path : paths) {
        if (path.isLocal()) list.push_back(path.posix());
    }
    if (list.empty()) return std::nullopt;
    return list;
}

Text quoted(const Words& list, Style style) {
    std::string out;
    for (const std::string& word : list) {
        const auto one = terminal::ShellQuoting::quoted(word, style);
        if (!one) return std::unexpected(word);
        out += *one;
        out += ' ';
    }
    return out;
}

std::optional<Text> text(const commands::CommandContext& context, bool paths, Style style) {
    return quotedOrNone(words(context, paths), style);
}

std::optional<Text> namesText(const commands::CommandContext& context, const std::optional<FSPath>& shellDirectory,
                              Style style) {
    return quotedOrNone(namesWords(context, shellDirectory), style);
}

std::optional<Text> textForDropped(const std::vector<FSPath>& paths, Style style) {
    return quotedOrNone(droppedWords(paths), style);
}

}  // namespace zorvik::paneui::TerminalInsertion
