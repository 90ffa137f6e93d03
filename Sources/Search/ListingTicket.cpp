#include "Search/ListingTicket.h"

namespace zorvik::search {

void PendingListings::raise() {
    std::lock_guard lock(mutex_);
    ++count_;
}

void PendingListings::lower() {
    std::lock_guard lock(mutex_);
    --count_;
}

std::int64_t PendingListings::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

bool ListingTicket::markReturned(PendingListings& pending) {
    std::lock_guard lock(mutex_);
    returned_ = true;
    if (!timedOut_) return false;
    pending.lower();  // under the ticket's lock, so the count never dips below its true value
    return true;
}

bool ListingTicket::markTimedOut(PendingListings& pending) {
    std::lock_guard lock(mutex_);
    timedOut_ = true;
    if (returned_) return false;
    pending.raise();
    return true;
}

bool ListingTicket::timedOut() const {
    std::lock_guard lock(mutex_);
    return timedOut_;
}

bool ListingTicket::returned() const {
    std::lock_guard lock(mutex_);
    return returned_;
}

bool isUsableEntryName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace zorvik::search
