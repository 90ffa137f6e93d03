#include "Commands/Pane/Rows/RowSnapshot.h"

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

bool RowSnapshot::operator==(const RowSnapshot& other) const {
    return id == other.id && fullName == other.fullName && extLength_ == other.extLength_ &&
           size == other.size && date == other.date && isDirectory == other.isDirectory &&
           isParent == other.isParent && isMarked == other.isMarked && isCursor == other.isCursor &&
           isHidden == other.isHidden && kind == other.kind && symbol == other.symbol && link == other.link &&
           logicalSize == other.logicalSize && modified == other.modified && commandTint == other.commandTint &&
           extrasOrEmpty() == other.extrasOrEmpty();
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
    hashField(seed, row.size);
    hashField(seed, row.date);
    hashField(seed, row.isDirectory);
    hashField(seed, row.isParent);
    hashField(seed, row.isMarked);
    hashField(seed, row.isCursor);
    hashField(seed, row.isHidden);
    hashField(seed, row.appleDoubleNote());
    hashField(seed, row.relativePath());
    hashField(seed, row.kind);
    hashField(seed, static_cast<std::uint8_t>(row.symbol));
    hashField(seed, static_cast<std::uint8_t>(row.link));
    hashField(seed, row.logicalSize);
    hashField(seed, row.modified);
    hashField(seed, static_cast<std::uint8_t>(row.commandTint));
    hashField(seed, row.commandName());
    hashField(seed, row.archive());
    return seed;
}
