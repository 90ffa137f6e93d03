#pragma once
// One displayed line of a pane: every text and flag the file table shows.

#include "Commands/CommandEffect.h"
#include "Commands/FSLocation.h"
#include "Commands/FileSymbol.h"
#include "Commands/Pane/SharedText.h"
#include "FileKitCore/Paths/FileItem.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// The texts only some rows carry. A pane of a hundred thousand plain entries holds none of them,
// so they live behind one pointer instead of widening every row.
struct RowExtras {
    std::optional<std::string> appleDoubleNote;
    std::string relativePath;  // result-list entries only
    std::optional<std::string> commandName;
    std::optional<RowArchiveNote> archive;

    bool operator==(const RowExtras&) const = default;
};

class RowFormatter;

struct RowSnapshot {
    CursorRow id;          // parent, or the entry's FileID
    std::string fullName;  // the whole name; ".." for the parent row
    std::int64_t logicalSize = 0;
    filekitcore::FileTimestamp modified;
    // The one-byte fields together, so a row of a large folder carries no padding between them.
    bool isDirectory = false;
    bool isParent = false;
    bool isMarked = false;
    bool isCursor = false;
    bool isHidden = false;
    // For a symbolic link, what it leads to; `unknown` for every other entry.
    filekitcore::LinkTarget link = filekitcore::LinkTarget::unknown;
    CommandRowTint commandTint = CommandRowTint::none;

    // The name without its extension (".." for the parent row) and the extension; both are
    // parts of `fullName`, which `setName` fills in.
    std::string_view name() const { return std::string_view(fullName).substr(0, fullName.size() - extSpan()); }
    std::string_view ext() const { return std::string_view(fullName).substr(fullName.size() - extLength_); }
    // `extLength` is the length of the extension at the end of `full`, without its dot; 0 for none.
    void setName(std::string full, std::size_t extLength);

    const std::optional<std::string>& appleDoubleNote() const { return extrasOrEmpty().appleDoubleNote; }
    const std::string& relativePath() const { return extrasOrEmpty().relativePath; }
    const std::optional<std::string>& commandName() const { return extrasOrEmpty().commandName; }
    const std::optional<RowArchiveNote>& archive() const { return extrasOrEmpty().archive; }
    const RowExtras& extrasOrEmpty() const;

    // For filling a row in: the row's own extras, made on first use (rows copied from it share
    // theirs until one of them is changed).
    RowExtras& extras();

    // The size, date and kind texts and the symbol. A row the formatter made writes them when they
    // are first read, from what it keeps of its entry: a large folder costs only the rows shown.
    const std::string& size() const;
    const std::string& date() const;
    const SharedText& kind() const;
    FileSymbol symbol() const;
    // For a row made by hand: the text or symbol as it stands (the others are written first).
    void setSize(std::string text);
    void setDate(std::string text);
    void setKind(SharedText text);
    void setSymbol(FileSymbol symbol);
    // The formatter writes the cells on first read from the entry's kind, mode and computed folder
    // size with the row's own name, size, time and link target.
    void formatCellsWhenRead(std::shared_ptr<const RowFormatter> formatter, filekitcore::FileKind entryKind,
                             std::uint16_t mode, std::optional<std::int64_t> folderSize);
    // What the cells are written from (the formatter writes them).
    filekitcore::FileKind entryKind() const { return entryKind_; }
    std::uint16_t mode() const { return mode_; }
    std::optional<std::int64_t> folderSize() const {
        return folderSize_ < 0 ? std::nullopt : std::optional<std::int64_t>(folderSize_);
    }

    // Two rows of one formatter are compared by what their cells are written from, so that comparing
    // writes no cell.
    bool operator==(const RowSnapshot& other) const;

private:
    std::size_t extSpan() const { return extLength_ == 0 ? 0 : extLength_ + 1; }
    void writeCells() const;
    bool sameCells(const RowSnapshot& other) const;

    std::uint32_t extLength_ = 0;
    std::shared_ptr<const RowExtras> extras_;
    // The formatter that writes the cells; none for a row made by hand.
    std::shared_ptr<const RowFormatter> formatter_;
    std::int64_t folderSize_ = -1;  // none
    std::uint16_t mode_ = 0;
    filekitcore::FileKind entryKind_ = filekitcore::FileKind::file;
    mutable bool cellsWritten_ = true;
    mutable FileSymbol symbol_ = FileSymbol::system;
    // The texts of the cells once written: behind one pointer, so that the rows of a large folder,
    // of which only those on screen are ever read, do not each carry room for them.
    struct CellTexts {
        std::string size;
        std::string date;
        SharedText kind;
    };
    const CellTexts& cellTexts() const;
    CellTexts& ownCellTexts();
    mutable std::shared_ptr<const CellTexts> texts_;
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
