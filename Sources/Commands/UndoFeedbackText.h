#pragma once
// The German sentences that report what an undo left behind, and the messages after an
// undo that completed or failed.

#include "FileKitCore/Paths/FSPath.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::commands {

// An item the undo dealt with (`target`) and where the other version of it lies (`path`).
struct UndoPreviousVersion {
    filekitcore::FSPath target;
    filekitcore::FSPath path;
    bool operator==(const UndoPreviousVersion&) const = default;
};

// The lists of an undo's outcome that the feedback reports.
struct UndoLeftovers {
    std::vector<filekitcore::FSPath> kept;              // changed since the operation, left in place
    std::vector<UndoPreviousVersion> setAside;          // previous versions kept visible beside
    std::vector<UndoPreviousVersion> changedAside;      // changed since, now visible beside
    std::vector<UndoPreviousVersion> hidden;            // previous versions still hidden
    std::vector<UndoPreviousVersion> hiddenCopies;      // copies taken back that still lie hidden
    std::vector<UndoPreviousVersion> stranded;          // items left under intermediate names
    std::vector<filekitcore::FSPath> trashFailed;       // could not go to the trash
    bool operator==(const UndoLeftovers&) const = default;
};

class UndoFeedbackText {
public:
    // Everything the undo left behind in one paragraph; nothing when there is nothing.
    static std::optional<std::string> notes(const UndoLeftovers& outcome);
    // "Rückgängig: <title up to its first ": ">, 1 Eintrag" or ", N Einträge".
    static std::string success(std::string_view title, std::int64_t count);
    static std::string failure(std::string_view reason);

    // Each gives nothing for an empty list.
    static std::optional<std::string> kept(std::span<const filekitcore::FSPath> paths);
    static std::optional<std::string> trashFailed(std::span<const filekitcore::FSPath> paths);
    static std::optional<std::string> setAside(std::span<const UndoPreviousVersion> entries);
    static std::optional<std::string> changedAside(std::span<const UndoPreviousVersion> entries);
    static std::optional<std::string> hidden(std::span<const UndoPreviousVersion> entries);
    static std::optional<std::string> stranded(std::span<const UndoPreviousVersion> entries);

    // One sentence per entry, for the detail lines of an error sheet.
    static std::vector<std::string> hiddenCopySheetLines(std::span<const UndoPreviousVersion> entries);
    static std::vector<std::string> hiddenSheetLines(std::span<const UndoPreviousVersion> entries);
    static std::vector<std::string> strandedSheetLines(std::span<const UndoPreviousVersion> entries);
};

}  // namespace zorvik::commands
