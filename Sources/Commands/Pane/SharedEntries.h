#pragma once
// The listed entries of a tab, shared between copies of its state: a command context or a
// pane snapshot copies a 100,000-entry folder for the price of a pointer. Reading never copies;
// the first write through a state that shares its entries takes a copy of its own first.

#include "FileKitCore/Paths/FileItem.h"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

namespace zorvik::commands {

class SharedEntries {
public:
    using value_type = filekitcore::FileItem;
    using size_type = std::size_t;
    using const_iterator = std::vector<filekitcore::FileItem>::const_iterator;
    using iterator = const_iterator;

    SharedEntries() = default;
    SharedEntries(std::vector<filekitcore::FileItem> items)  // NOLINT: a list converts implicitly
        : items_(items.empty() ? nullptr : std::make_shared<std::vector<filekitcore::FileItem>>(std::move(items))) {}
    SharedEntries(std::initializer_list<filekitcore::FileItem> items)
        : SharedEntries(std::vector<filekitcore::FileItem>(items)) {}

    const std::vector<filekitcore::FileItem>& items() const { return items_ ? *items_ : none(); }
    operator const std::vector<filekitcore::FileItem>&() const { return items(); }  // NOLINT

    const_iterator begin() const { return items().begin(); }
    const_iterator end() const { return items().end(); }
    std::size_t size() const { return items_ ? items_->size() : 0; }
    bool empty() const { return size() == 0; }
    const filekitcore::FileItem& operator[](std::size_t i) const { return (*items_)[i]; }
    const filekitcore::FileItem& front() const { return items_->front(); }
    const filekitcore::FileItem& back() const { return items_->back(); }

    // The entries to change in place, a copy of their own when another state shares them.
    std::vector<filekitcore::FileItem>& edit() {
        if (!items_) {
            items_ = std::make_shared<std::vector<filekitcore::FileItem>>();
        } else if (items_.use_count() > 1) {
            items_ = std::make_shared<std::vector<filekitcore::FileItem>>(*items_);
        }
        return *items_;
    }
    // Whether another state shares the entries: a write would copy them first.
    bool isShared() const { return items_ && items_.use_count() > 1; }
    // Hands the entries over, copying them only when they are shared.
    std::vector<filekitcore::FileItem> take() {
        if (!items_) return {};
        auto out = items_.use_count() > 1 ? *items_ : std::move(*items_);
        items_.reset();
        return out;
    }
    void clear() { items_.reset(); }

    // A handle that keeps the entries only as long as a state holds them, and the entries again
    // from it (none once they are gone). Holding it makes no write copy them.
    using Weak = std::weak_ptr<std::vector<filekitcore::FileItem>>;
    Weak weak() const { return items_; }
    static SharedEntries fromWeak(const Weak& weak) {
        SharedEntries entries;
        entries.items_ = weak.lock();
        return entries;
    }

    friend bool operator==(const SharedEntries& a, const SharedEntries& b) {
        return a.items_ == b.items_ || a.items() == b.items();
    }

private:
    static const std::vector<filekitcore::FileItem>& none() {
        static const std::vector<filekitcore::FileItem> empty;
        return empty;
    }

    std::shared_ptr<std::vector<filekitcore::FileItem>> items_;
};

}  // namespace zorvik::commands
