#include "PaneUI/FileTable/CommandSymbols.h"

#include <unordered_map>

namespace zorvik::paneui::CommandSymbols {

using commands::CommandID;

std::optional<std::string_view> name(const CommandID& id) {
    static const std::unordered_map<CommandID, std::string_view> table = [] {
        std::unordered_map<CommandID, std::string_view> symbols;
        symbols.reserve(28);
        symbols.emplace(CommandID::back, "chevron.left");
        symbols.emplace(CommandID::forward, "chevron.right");
        symbols.emplace(CommandID::reload, "arrow.clockwise");
        symbols.emplace(CommandID::quickLook, "eye");
        symbols.emplace(CommandID::edit, "pencil");
        symbols.emplace(CommandID::copy, "square.on.square");
        symbols.emplace(CommandID::move, "rectangle.portrait.and.arrow.right");
        symbols.emplace(CommandID::rename, "pencil.line");
        symbols.emplace(CommandID::makeDirectory, "folder.badge.plus");
        symbols.emplace(CommandID::newFile, "doc.badge.plus");
        symbols.emplace(CommandID::saveAsZip, "doc.zipper");
        symbols.emplace(CommandID::trash, "trash");
        symbols.emplace(CommandID::deletePermanently, "xmark.bin");
        symbols.emplace(CommandID::batchRename, "pencil");
        symbols.emplace(CommandID::deepSearch, "magnifyingglass");
        symbols.emplace(CommandID::compareFolders, "rectangle.split.2x1");
        symbols.emplace(CommandID::help, "questionmark.circle");
        symbols.emplace(CommandID::toggleQuickView, "sidebar.right");
        symbols.emplace(CommandID::toggleFilter, "line.3.horizontal.decrease");
        symbols.emplace(CommandID::sortByName, "arrow.up.arrow.down");
        symbols.emplace(CommandID::sortByKind, "arrow.up.arrow.down");
        symbols.emplace(CommandID::sortByExtension, "arrow.up.arrow.down");
        symbols.emplace(CommandID::sortBySize, "arrow.up.arrow.down");
        symbols.emplace(CommandID::sortByDate, "arrow.up.arrow.down");
        symbols.emplace(CommandID::sortByPath, "arrow.up.arrow.down");
        symbols.emplace(CommandID::toggleSortDescending, "arrow.down");
        symbols.emplace(CommandID::showJobs, "list.bullet.rectangle");
        symbols.emplace(CommandID::toggleTerminal, "apple.terminal");
        return symbols;
    }();
    auto it = table.find(id);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

}  // namespace zorvik::paneui::CommandSymbols
