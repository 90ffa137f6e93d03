#pragma once
// The thirteen items of the main window's toolbar: their stored names, labels, symbols, commands,
// strip groups and order. Fixed data and pure functions; main thread only.

#include "Commands/CommandID.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::appshell {

// In catalogue order; the raw names are what the hidden-items setting stores.
enum class ToolbarItem : std::uint8_t {
    back,
    forward,
    search,
    batchRename,
    copy,
    move,
    delete_,
    jobs,
    view,
    settings,
    terminal,
    compare,
    connect
};

namespace ToolbarCatalog {

inline constexpr std::array<ToolbarItem, 13> allItems{
    ToolbarItem::back,     ToolbarItem::forward, ToolbarItem::search,   ToolbarItem::batchRename, ToolbarItem::copy,
    ToolbarItem::move,     ToolbarItem::delete_, ToolbarItem::jobs,     ToolbarItem::view,        ToolbarItem::settings,
    ToolbarItem::terminal, ToolbarItem::compare, ToolbarItem::connect};

// The strip's groups left to right, each in display order; `settings` stands alone at the end.
const std::vector<std::vector<ToolbarItem>>& groups();
inline constexpr ToolbarItem trailingItem = ToolbarItem::settings;
// The groups' items in order, then `settings`.
const std::vector<ToolbarItem>& stripOrder();
// The items whose cells follow the write protection of tabs.
inline constexpr std::array<ToolbarItem, 4> writeProtectedItems{ToolbarItem::batchRename, ToolbarItem::copy,
                                                                ToolbarItem::move, ToolbarItem::delete_};

std::string_view rawName(ToolbarItem item);
// None for a name that is no item name.
std::optional<ToolbarItem> item(std::string_view rawName);

// The name for people: tooltip, accessible name, overflow row and customisation sheet.
std::string catalogLabel(ToolbarItem item);
// The label under the symbol; a line break makes two lines.
std::string displayLabel(ToolbarItem item);
// Breaks after the first hyphen (unless it ends the label), else at the first space.
std::string twoLineLabel(std::string_view label);

// The command that gives the item's shortcut hint and, for command items, runs; none for jobs,
// view and settings.
std::optional<commands::CommandID> command(ToolbarItem item);
// Whether the cell runs its command (all command items but connect, which opens a menu).
bool runsCommand(ToolbarItem item);
// The fixed symbol of the items whose symbol does not come from their command.
std::optional<std::string_view> fixedSymbol(ToolbarItem item);

// "quintaris.zorvik.toolbar.<name>" and "quintaris.zorvik.main": the names under which a former
// platform toolbar recorded the items.
std::string identifier(ToolbarItem item);
inline constexpr std::string_view toolbarIdentifier = "quintaris.zorvik.main";

}  // namespace ToolbarCatalog

}  // namespace zorvik::appshell
