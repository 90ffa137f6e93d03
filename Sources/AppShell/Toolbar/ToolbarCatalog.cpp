#include "AppShell/Toolbar/ToolbarCatalog.h"

#include "Commands/Localization.h"

namespace zorvik::appshell::ToolbarCatalog {

using commands::CommandID;

const std::vector<std::vector<ToolbarItem>>& groups() {
    static const std::vector<std::vector<ToolbarItem>> table{
        {ToolbarItem::back, ToolbarItem::forward},
        {ToolbarItem::search, ToolbarItem::compare},
        {ToolbarItem::batchRename, ToolbarItem::copy, ToolbarItem::move, ToolbarItem::delete_},
        {ToolbarItem::view, ToolbarItem::jobs, ToolbarItem::terminal, ToolbarItem::connect}};
    return table;
}

const std::vector<ToolbarItem>& stripOrder() {
    static const std::vector<ToolbarItem> order = [] {
        std::vector<ToolbarItem> out;
        for (const auto& group : groups()) out.insert(out.end(), group.begin(), group.end());
        out.push_back(trailingItem);
        return out;
    }();
    return order;
}

std::string_view rawName(ToolbarItem item) {
    switch (item) {
        case ToolbarItem::back: return "back";
        case ToolbarItem::forward: return "forward";
        case ToolbarItem::search: return "search";
        case ToolbarItem::batchRename: return "batchRename";
        case ToolbarItem::copy: return "copy";
        case ToolbarItem::move: return "move";
        case ToolbarItem::delete_: return "delete";
        case ToolbarItem::jobs: return "jobs";
        case ToolbarItem::view: return "view";
        case ToolbarItem::settings: return "settings";
        case ToolbarItem::terminal: return "terminal";
        case ToolbarItem::compare: return "compare";
        case ToolbarItem::connect: return "connect";
    }
    return {};
}

std::optional<ToolbarItem> item(std::string_view name) {
    for (ToolbarItem candidate : allItems) {
        if (rawName(candidate) == name) return candidate;
    }
    return std::nullopt;
}

std::string catalogLabel(ToolbarItem item) {
    const char* text = "";
    switch (item) {
        case ToolbarItem::back: text = "Zurück"; break;
        case ToolbarItem::forward: text = "Vorwärts"; break;
        case ToolbarItem::search: text = "Tiefensuche"; break;
        case ToolbarItem::batchRename: text = "Mehrfach-Umbenennen"; break;
        case ToolbarItem::copy: text = "Kopieren"; break;
        case ToolbarItem::move: text = "Verschieben"; break;
        case ToolbarItem::delete_: text = "Löschen"; break;
        case ToolbarItem::jobs: text = "Aufträge"; break;
        case ToolbarItem::view: text = "Ansicht"; break;
        case ToolbarItem::settings: text = "Einstellungen"; break;
        case ToolbarItem::terminal: text = "Terminal"; break;
        case ToolbarItem::compare: text = "Ordner vergleichen…"; break;
        case ToolbarItem::connect: text = "Mit Server verbinden"; break;
    }
    return commands::localized(commands::LocalizationValue(text));
}

std::string displayLabel(ToolbarItem item) {
    switch (item) {
        case ToolbarItem::connect: return commands::localized(commands::LocalizationValue("Server"));
        case ToolbarItem::compare: return commands::localized(commands::LocalizationValue("Vergleichen"));
        case ToolbarItem::batchRename: return twoLineLabel(catalogLabel(item));
        default: return catalogLabel(item);
    }
}

std::string twoLineLabel(std::string_view label) {
    std::string out(label);
    if (const auto hyphen = out.find('-'); hyphen != std::string::npos) {
        if (hyphen + 1 < out.size()) out.insert(hyphen + 1, "\n");
        return out;
    }
    if (const auto space = out.find(' '); space != std::string::npos) out[space] = '\n';
    return out;
}

std::optional<CommandID> command(ToolbarItem item) {
    switch (item) {
        case ToolbarItem::back: return CommandID::back;
        case ToolbarItem::forward: return CommandID::forward;
        case ToolbarItem::search: return CommandID::deepSearch;
        case ToolbarItem::batchRename: return CommandID::batchRename;
        case ToolbarItem::copy: return CommandID::copy;
        case ToolbarItem::move: return CommandID::move;
        case ToolbarItem::delete_: return CommandID::trash;
        case ToolbarItem::terminal: return CommandID::toggleTerminal;
        case ToolbarItem::compare: return CommandID::compareFolders;
        case ToolbarItem::connect: return CommandID::connectToServerMenu;
        case ToolbarItem::jobs:
        case ToolbarItem::view:
        case ToolbarItem::settings: return std::nullopt;
    }
    return std::nullopt;
}

bool runsCommand(ToolbarItem item) { return item != ToolbarItem::connect && command(item).has_value(); }

std::optional<std::string_view> fixedSymbol(ToolbarItem item) {
    switch (item) {
        case ToolbarItem::view: return "slider.horizontal.3";
        case ToolbarItem::settings: return "gearshape";
        case ToolbarItem::connect: return "externaldrive.connected.to.line.below";
        default: return std::nullopt;
    }
}

std::string identifier(ToolbarItem item) { return "quintaris.zorvik.toolbar." + std::string(rawName(item)); }

}  // namespace zorvik::appshell::ToolbarCatalog
