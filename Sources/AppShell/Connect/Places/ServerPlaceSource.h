#pragma once
// The command palette's lines of saved servers and their places: one line per server, one per
// place, each named by a palette id, and the opening of a line. Built over two functions, so it
// holds nothing of the window itself; the window's server places hand one out.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::appshell {

// How a palette line is activated.
enum class PaletteActivation : std::uint8_t { here, otherSide, newTab };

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
class ServerPlaceSource {
public:
    using Entries = std::function<std::vector<ServerPlaceEntry>()>;
    using Open = std::function<void(const std::string& id, PaletteActivation activation)>;

    ServerPlaceSource(Entries entries, Open open) : entries_(std::move(entries)), open_(std::move(open)) {}

    // The lines are cheap to build, so the provisional lines are the final ones.
    std::vector<ServerPlaceEntry> provisionalItems() const { return items(); }
    std::vector<ServerPlaceEntry> items() const { return entries_ ? entries_() : std::vector<ServerPlaceEntry>{}; }
    void activate(const std::string& id, PaletteActivation activation) const {
        if (open_) open_(id, activation);
    }

private:
    Entries entries_;
    Open open_;
};

}  // namespace zorvik::appshell
