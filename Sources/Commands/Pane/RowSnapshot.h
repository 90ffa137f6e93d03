#pragma once
// One displayed line of a pane: every text and flag the file table shows.

#include "Commands/CommandEffect.h"
#include "Commands/FSLocation.h"
#include "Commands/FileSymbol.h"
#include "FileKitCore/Paths/FileItem.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::commands {

// What the archive location layer adds to a row.
struct RowArchiveNote {
    bool isEncrypted = false;
    std::optional<std::string> sizeTooltip;
    std::vector<std::string> markTexts;
    bool isUnsafeName = false;

    bool operator==(const RowArchiveNote&) const = default;
};

struct RowSnapshot {
    CursorRow id;          // parent, or the entry's FileID
    std::string name;      // base name; ".." for the parent row
    std::string fullName;  // the whole name; ".." for the parent row
    std::string ext;
    std::string size;
    std::string date;
    bool isDirectory = false;
    bool isParent = false;
    bool isMarked = false;
    bool isCursor = false;
    bool isHidden = false;
    std::optional<std::string> appleDoubleNote;
    std::string relativePath;  // result-list entries only
    std::string kind;
    FileSymbol symbol = FileSymbol::system;
    std::int64_t logicalSize = 0;
    filekitcore::FileTimestamp modified;
    CommandRowTint commandTint = CommandRowTint::none;
    std::optional<std::string> commandName;
    std::optional<RowArchiveNote> archive;

    bool operator==(const RowSnapshot&) const = default;
};

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::RowArchiveNote> {
    std::size_t operator()(const zorvik::commands::RowArchiveNote& note) const noexcept;
};
template <>
struct std::hash<zorvik::commands::RowSnapshot> {
    std::size_t operator()(const zorvik::commands::RowSnapshot& row) const noexcept;
};
