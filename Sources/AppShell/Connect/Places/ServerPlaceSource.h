#pragma once
// The command palette's items of saved servers and their places: one item per server, one per
// place ("server › place"), each named by a palette id, and the opening of an item. Built over two
// functions, so it holds nothing of the window itself; the window's server places hand one out.

#include "PaneUI/Palette/PaletteSource.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::appshell {

using paneui::PaletteActivation;

// One offered server or place.
struct ServerPlaceEntry {
    std::string id;
    std::string server;
    std::optional<std::string> place;  // absent for the server's own line
    bool operator==(const ServerPlaceEntry&) const = default;

    // The line's title: the server's name, or the server's name, " › " and the place's name.
    std::string title() const { return place ? server + " \u203A " + *place : server; }
};

// Main thread.
class ServerPlaceSource final : public paneui::PaletteSource {
public:
    using Entries = std::function<std::vector<ServerPlaceEntry>()>;
    using Open = std::function<void(const std::string& id, PaletteActivation activation)>;

    ServerPlaceSource(Entries entries, Open open) : entries_(std::move(entries)), open_(std::move(open)) {}

    // The servers and places offered now, in display order.
    std::vector<ServerPlaceEntry> entries() const { return entries_ ? entries_() : std::vector<ServerPlaceEntry>{}; }
    static paneui::PaletteItem item(const ServerPlaceEntry& entry);

    // The items are cheap to build, so the provisional items are the full ones.
    std::vector<paneui::PaletteItem> provisionalItems() override;
    void items(std::function<void(std::vector<paneui::PaletteItem>)> deliver) override { deliver(provisionalItems()); }
    // The mode is passed on: a new tab for newTab, in place otherwise.
    void activate(const std::string& id, PaletteActivation activation) override {
        if (open_) open_(id, activation);
    }

private:
    Entries entries_;
    Open open_;
};

inline paneui::PaletteItem ServerPlaceSource::item(const ServerPlaceEntry& entry) {
    paneui::PaletteItem item;
    item.kind = paneui::PaletteItemKind::serverPlace;
    item.id = entry.id;
    item.title = entry.title();
    return item;
}

inline std::vector<paneui::PaletteItem> ServerPlaceSource::provisionalItems() {
    std::vector<paneui::PaletteItem> items;
    for (const auto& entry : entries()) items.push_back(item(entry));
    return items;
}

}  // namespace zorvik::appshell
