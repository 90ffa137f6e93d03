#pragma once
// Listings that panes showing the same folder share: when a pane starts listing a folder that
// another pane of the window has just started listing the same way, and none of that listing has
// reached the other pane yet, the folder is read, sorted and keyed once and each pane gets its own
// copy of every batch. Each pane keeps its own cursor and watch; panes whose listings of one folder
// came out the same (shared or not) hold one list of its entries, which a write through either
// copies first. Main thread only.

#include <cstdint>
#include <memory>

namespace zorvik::commands {

class ListingShares {
public:
    ListingShares();
    ~ListingShares();
    ListingShares(const ListingShares&) = delete;
    ListingShares& operator=(const ListingShares&) = delete;

    // How many listings joined one already under way (a diagnostic).
    std::int64_t joinedCount() const { return joined_; }

private:
    friend class PaneStore;
    struct State;
    std::unique_ptr<State> state_;
    std::int64_t joined_ = 0;
};

}  // namespace zorvik::commands
