#pragma once
// What a pane's context menu acts on: the entry under the pointer, all marked entries, or the
// folder the pane shows. Entries with the program's internal prefix are never offered.

#include "FileKitCore/Paths/FileItem.h"

#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

namespace zorvik::commands {

class ContextMenuTarget {
public:
    struct Folder {
        bool operator==(const Folder&) const = default;
    };
    using Items = std::vector<filekitcore::FileItem>;

    static ContextMenuTarget folder() { return ContextMenuTarget(Folder{}); }
    static ContextMenuTarget items(Items list) { return ContextMenuTarget(std::move(list)); }

    // `clicked` is none for a click below the last row or on the parent row; `visible` is in
    // display order. `marked` holds row keys; `keyOf` gives an entry's key (its id when absent;
    // a pane passes `PaneState::key`, which tells hard-link twins apart).
    static ContextMenuTarget resolve(const std::optional<filekitcore::FileItem>& clicked,
                                     const std::unordered_set<filekitcore::FileID>& marked,
                                     const std::vector<filekitcore::FileItem>& visible,
                                     const std::function<filekitcore::FileID(const filekitcore::FileItem&)>& keyOf = {});

    bool isFolder() const { return std::holds_alternative<Folder>(value_); }
    // The entries; empty for the folder.
    const Items& entries() const;
    // The menu's title line: empty for the folder, the name of a single entry, else the count text.
    std::string headline() const;

    bool operator==(const ContextMenuTarget&) const = default;

private:
    explicit ContextMenuTarget(std::variant<Items, Folder> v) : value_(std::move(v)) {}
    std::variant<Items, Folder> value_;
};

// A number of entries as the user reads it: "1 Objekt", "3 Objekte".
std::string objectCountText(std::int64_t count);

}  // namespace zorvik::commands
