#include "Commands/Pane/Rows/RowSnapshot.h"

#include "Commands/Pane/Rows/RowFormatter.h"
#include "FileKitCore/HashCombine.h"

#include <algorithm>
#include <ostream>

namespace zorvik::commands {

const std::string& SharedText::noText() {
    static const std::string none;
    return none;
}

std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.str(); }

void RowSnapshot::setName(std::string full, std::size_t extLength) {
    // An extension needs a dot before it and a name before that.
    if (extLength + 1 >= full.size() || full[full.size() - extLength - 1] != '.') extLength = 0;
    fullName = std::move(full);
    extLength_ = static_cast<std::uint32_t>(extLength);
}

const RowExtras& RowSnapshot::extrasOrEmpty() const {
    static const RowExtras none;
    return extras_ ? *extras_ : none;
}

RowExtras& RowSnapshot::extras() {
    if (!extras_) {
        extras_ = std::make_shared<RowExtras>();
    } else if (extras_.use_count() > 1) {
        extras_ = std::make_shared<RowExtras>(*extras_);
    }
    // The pointer is only ever shared read-only between copies; this row now owns it alone.
    return const_cast<RowExtras&>(*extras_);
}

const RowSnapshot::CellTexts& RowSnapshot::cellTexts() const {
    static const CellTexts none;
    if (!cellsWritten_) writeCells();
    return texts_ ? *texts_ : none;
}

RowSnapshot::CellTexts& RowSnapshot::ownCellTexts() {
    if (!cellsWritten_) writeCells();
    if (!texts_) {
        texts_ = std::make_shared<CellTexts>();
    } else if (texts_.use_count() > 1) {
        texts_ = std::make_shared<CellTexts>(*texts_);
    }
    // Shared only read-only between copies of a row; this row now holds its texts alone.
    return const_cast<CellTexts&>(*texts_);
}

const std::string& RowSnapshot::size() const { return cellTexts().size; }

const std::string& RowSnapshot::date() const { return cellTexts().date; }

const SharedText& RowSnapshot::kind() const { return cellTexts().kind; }

FileSymbol RowSnapshot::symbol() const {
    if (!cellsWritten_) writeCells();
    return symbol_;
}

void RowSnapshot::setSize(std::string text) {
    ownCellTexts().size = std::move(text);
    formatter_.reset();
}

void RowSnapshot::setDate(std::string text) {
    ownCellTexts().date = std::move(text);
    formatter_.reset();
}

void RowSnapshot::setKind(SharedText text) {
    ownCellTexts().kind = std::move(text);
    formatter_.reset();
}

void RowSnapshot::setSymbol(FileSymbol symbol) {
    if (!cellsWritten_) writeCells();
    formatter_.reset();
    symbol_ = symbol;
}

void RowSnapshot::formatCellsWhenRead(std::shared_ptr<const RowFormatter> formatter, filekitcore::FileKind entryKind,
                                      std::uint16_t mode, std::optional<std::int64_t> folderSize) {
    formatter_ = std::move(formatter);
    entryKind_ = entryKind;
    mode_ = mode;
    folderSize_ = folderSize ? *folderSize : -1;
    cellsWritten_ = !formatter_;
}

void RowSnapshot::writeCells() const {
    cellsWritten_ = true;
    if (!formatter_) return;
    filekitcore::FileItem item;
    item.name = fullName;
    item.kind = entryKind_;
    item.logicalSize = logicalSize;
    item.modified = modified;
    item.mode = mode_;
    item.linkTarget = link;
    RowFormatter::Cells cells = formatter_->cells(item, folderSize());
    texts_ = std::make_shared<const CellTexts>(
        CellTexts{std::move(cells.size), std::move(cells.date), std::move(cells.kind)});
    symbol_ = cells.symbol;
}

bool RowSnapshot::sameCells(const RowSnapshot& other) const {
    // Rows of formatters that write alike show the same cells when their entries agree: whether the
    // cells are written yet does not count.
    if (formatter_ && other.formatter_ && formatter_->writesAs(*other.formatter_)) {
        return entryKind_ == other.entryKind_ && mode_ == other.mode_ && folderSize_ == other.folderSize_;
    }
    return size() == other.size() && date() == other.date() && kind() == other.kind() && symbol() == other.symbol();
}

bool RowSnapshot::operator==(const RowSnapshot& other) const {
    return id == other.id && fullName == other.fullName && extLength_ == other.extLength_ &&
           isDirectory == other.isDirectory && isParent == other.isParent && isMarked == other.isMarked &&
           isCursor == other.isCursor && isHidden == other.isHidden && link == other.link &&
           logicalSize == other.logicalSize && modified == other.modified && commandTint == other.commandTint &&
           extrasOrEmpty() == other.extrasOrEmpty() && sameCells(other);
}

}  // namespace zorvik::commands

using zorvik::filekitcore::hashCombine;
using zorvik::filekitcore::hashField;

std::size_t std::hash<zorvik::commands::RowArchiveNote>::operator()(
    const zorvik::commands::RowArchiveNote& note) const noexcept {
    std::size_t seed = 0;
    hashField(seed, note.isEncrypted);
    hashField(seed, note.sizeTooltip);
    hashCombine(seed, note.markTexts.size());
    for (const auto& text : note.markTexts) hashField(seed, text);
    hashField(seed, note.isUnsafeName);
    return seed;
}

std::size_t std::hash<zorvik::commands::RowSnapshot>::operator()(const zorvik::commands::RowSnapshot& row) const noexcept {
    std::size_t seed = 0;
    hashField(seed, row.id);
    hashField(seed, row.fullName);
    hashField(seed, row.ext());
    hashField(seed, row.isDirectory);
    hashField(seed, row.isParent);
    hashField(seed, row.isMarked);
    hashField(seed, row.isCursor);
    hashField(seed, row.isHidden);
    hashField(seed, row.appleDoubleNote());
    hashField(seed, row.relativePath());
    // The cells are left out: equal rows may have them written or not yet.
    hashField(seed, static_cast<std::uint8_t>(row.link));
    hashField(seed, row.logicalSize);
    hashField(seed, row.modified);
    hashField(seed, static_cast<std::uint8_t>(row.commandTint));
    hashField(seed, row.commandName());
    hashField(seed, row.archive());
    return seed;
}
