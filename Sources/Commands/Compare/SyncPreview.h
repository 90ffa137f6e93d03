#pragma once
// What a planned synchronisation of two compared folders would do, computed before it runs and
// shown to the user for a decision; and the fixed sentences shown with it.

#include "Commands/Compare/CompareModel.h"
#include "FileKitCore/Operations/UndoTier.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::commands {

// One direction of a synchronisation.
struct SyncSide {
    std::int64_t newFiles = 0;  // files created on the target side
    std::int64_t replaced = 0;  // files replaced there
    std::int64_t bytes = 0;     // bytes to copy in this direction

    bool isEmpty() const { return newFiles == 0 && replaced == 0; }
    bool operator==(const SyncSide&) const = default;
};

struct SyncPreview {
    SyncSide toRight;
    SyncSide toLeft;
    std::int64_t untouched = 0;           // files without a direction
    std::int64_t protectedUntouched = 0;  // files left alone because their target is write-protected
    // Rows that differ but that no sync can write: links, a folder against a file, conflicting
    // names. They wait for the user, who alone can settle them.
    std::int64_t byHand = 0;
    std::int64_t replacesNewer = 0;       // replacements whose target is strictly newer
    bool replacesOnServer = false;
    std::vector<CompareRowID> files;  // every file copied or replaced, in plan order
    std::optional<filekitcore::UndoTier> undoTierToRight;
    std::optional<filekitcore::UndoTier> undoTierToLeft;
    std::optional<std::int64_t> throughMacBytes;  // data of an archive on a server run through here

    bool isEmpty() const { return files.empty(); }
    // Replacing on a server, or replacing toward a side whose job cannot be undone. A tier not
    // yet known does not count.
    bool cannotBeUndone() const;

    static std::string nothingIsDeleted();
    static std::string cannotUndoSentence();
    static std::string serverReplaceSentence();
    // The note that archive and target share a server; `size` is the formatted byte count.
    static std::string throughMacSentence(std::string_view size);

    bool operator==(const SyncPreview&) const = default;
};

}  // namespace zorvik::commands
