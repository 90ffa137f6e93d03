#pragma once
// The planner's picture of one pane row: its kind, where its bytes are read from, and its size,
// time and type. A plain value.

#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileItem.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::preview {

class ContentTypes;

enum class EntryKind { file, directory, symlink, parent, special };

// `parent` when the row is the parent row, whatever the kind; `other` gives `special`.
EntryKind entryKind(filekitcore::FileKind kind, bool isParent);

struct PreviewSubject {
    filekitcore::FSPath path;
    EntryKind kind = EntryKind::file;
    // The resolved target of a symbolic link, as the caller found it.
    std::optional<filekitcore::FSPath> linkTarget;
    // Absent for a folder row that is not the parent row.
    std::optional<std::int64_t> size;
    std::optional<std::chrono::system_clock::time_point> modified;
    std::optional<std::string> utType;

    // Where every read of the contents goes: the link target when there is one.
    const filekitcore::FSPath& readPath() const { return linkTarget ? *linkTarget : path; }

    static PreviewSubject make(const filekitcore::FSPath& path, const filekitcore::FileItem& item, bool isParent,
                               std::optional<filekitcore::FSPath> linkTarget, const ContentTypes& types);
    // The type of the text after the name's last "."; none without one, for a leading dot only
    // (".profile") and for a name ending in the dot.
    static std::optional<std::string> type(std::string_view name, const ContentTypes& types);

    bool operator==(const PreviewSubject&) const = default;
};

}  // namespace zorvik::preview
