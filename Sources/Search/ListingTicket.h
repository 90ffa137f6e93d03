#pragma once
// The bookkeeping of folder listings that run under a time limit, shared by the search walker and
// the folder comparison: a listing's reader and its timer race, and the listing's ticket decides
// which of the two changes the run's count of listings that missed their deadline and have not
// returned yet. The count is what tells a run that too many folders hang.

#include <cstdint>
#include <mutex>
#include <string_view>

namespace zorvik::search {

// Listings of one run whose deadline passed and whose reader has not returned yet.
class PendingListings {
public:
    void raise();
    void lower();
    std::int64_t count() const;

private:
    mutable std::mutex mutex_;
    std::int64_t count_ = 0;
};

// Where the reader and the timer of one listing meet: whichever comes first decides whether the
// listing counts as pending.
class ListingTicket {
public:
    // The reader returned. When the timer had come first, the pending count goes down again; true then.
    bool markReturned(PendingListings& pending);
    // The deadline passed. When the reader has not returned yet the pending count goes up; true then.
    bool markTimedOut(PendingListings& pending);

    bool timedOut() const;
    bool returned() const;

private:
    mutable std::mutex mutex_;
    bool timedOut_ = false;
    bool returned_ = false;
};

// Whether a listed name can be one path component: not empty, not "." or "..", no "/" or NUL.
// Listings drop and count entries with other names.
bool isUsableEntryName(std::string_view name);

}  // namespace zorvik::search
