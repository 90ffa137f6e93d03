#include "Commands/Pane/RowSnapshot.h"

#include "FileKitCore/HashCombine.h"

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
    hashField(seed, row.name);
    hashField(seed, row.fullName);
    hashField(seed, row.ext);
    hashField(seed, row.size);
    hashField(seed, row.date);
    hashField(seed, row.isDirectory);
    hashField(seed, row.isParent);
    hashField(seed, row.isMarked);
    hashField(seed, row.isCursor);
    hashField(seed, row.isHidden);
    hashField(seed, row.appleDoubleNote);
    hashField(seed, row.relativePath);
    hashField(seed, row.kind);
    hashField(seed, static_cast<std::uint8_t>(row.symbol));
    hashField(seed, row.logicalSize);
    hashField(seed, row.modified);
    hashField(seed, static_cast<std::uint8_t>(row.commandTint));
    hashField(seed, row.commandName);
    hashField(seed, row.archive);
    return seed;
}
