#include "Commands/Pane/Rows/RowFormatter.h"

#include "Commands/Pane/FileKindDescriptions.h"
#include "Commands/Pane/PaneSorter.h"
#include "Commands/Pane/PaneState.h"
#include "Commands/Pane/Rows/RowSnapshot.h"
#include "FileKitCore/Paths/FileItem.h"
#include "FileKitCore/Text/UnicodeText.h"

#include <memory>

namespace zorvik::commands {

using filekitcore::FileItem;
using filekitcore::FileKind;

namespace {

// Names are bytes; the table shows bad bytes as U+FFFD.
std::string displayText(std::string_view text) { return filekitcore::unicode::withReplacementCharacters(text); }

}  // namespace

std::vector<RowSnapshot> RowFormatter::rows(const PaneState& state, const std::vector<FileItem>& visible,
                                            const std::optional<CommandEffect::Tint>& tint) const {
    std::vector<RowSnapshot> rows;
    rows.reserve(visible.size() + 1);

    if (state.hasParentRow()) {
        RowSnapshot parent;
        parent.id = CursorRow::parent();
        parent.setName("..", 0);
        parent.setSize(std::string(sizePlaceholder));
        parent.isDirectory = true;
        parent.isParent = true;
        parent.isCursor = state.cursor && state.cursor->isParent();
        parent.setSymbol(FileSymbol::system);
        rows.push_back(std::move(parent));
    }

    const auto writer = std::make_shared<const RowFormatter>(*this);
    for (const FileItem& item : visible) {
        std::optional<std::int64_t> folderSize;
        if (!state.folderSizes.empty()) {
            if (auto found = state.folderSizes.find(item.id); found != state.folderSizes.end()) folderSize = found->second;
        }
        const EntryKey key = state.key(item);

        RowSnapshot row;
        row.id = CursorRow::item(key);
        const auto parts = PaneSorter::split(item.name, item.kind, kindDescriptions().contentTypes());
        // The name is its base, a dot and the extension, split at an ASCII dot: shown with bad
        // bytes replaced, the extension is still the end of the shown name.
        std::string shown = displayText(item.name);
        const bool shownAsListed = shown == item.name;
        // A name shown as it is has its extension shown as it is.
        const std::size_t extLength =
            parts.ext.empty() ? 0 : (shownAsListed ? parts.ext.size() : displayText(parts.ext).size());
        row.setName(std::move(shown), extLength);
        row.isDirectory = item.kind == FileKind::directory;
        row.isParent = false;
        row.isMarked = state.marked.contains(key);
        row.isCursor = state.cursor && state.cursor->isItem(key);
        row.isHidden = item.isHidden();
        if (item.isAppleDoubleSidecar) {
            if (auto partner = item.partnerName()) row.extras().appleDoubleNote = "Metadaten zu „" + displayText(*partner) + "“";
        }
        if (state.results) {
            if (const SearchHit* hit = state.results->hit(item.id)) {
                std::string joined;
                for (std::size_t i = 0; i < hit->relativePath.size(); ++i) {
                    if (i > 0) joined += '/';
                    joined += hit->relativePath[i];
                }
                row.extras().relativePath = displayText(joined);
            }
        }
        if (item.kind == FileKind::symlink) row.link = item.linkTarget;
        row.logicalSize = item.logicalSize;
        row.modified = item.modified;
        if (shownAsListed) {
            row.formatCellsWhenRead(writer, item.kind, item.mode, folderSize);
        } else {
            // The kind follows the name's bytes, which the row no longer holds.
            Cells cells = this->cells(item, folderSize);
            row.setSize(std::move(cells.size));
            row.setDate(std::move(cells.date));
            row.setKind(std::move(cells.kind));
            row.setSymbol(cells.symbol);
        }
        if (tint) {
            if (tint->new_.contains(item.id)) {
                row.commandTint = CommandRowTint::new_;
            } else if (tint->changed.contains(item.id)) {
                row.commandTint = CommandRowTint::changed;
            }
            if (row.commandTint != CommandRowTint::none) row.extras().commandName = tint->command;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<RowSnapshot> RowFormatter::rows(const PaneState& state) const {
    return rows(state, state.visibleEntries(), std::nullopt);
}

}  // namespace zorvik::commands
