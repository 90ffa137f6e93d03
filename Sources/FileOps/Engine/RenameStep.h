#pragma once
// The one way an entry is renamed where it is. Where the volume takes the new name for the old
// one (a change of letter case or Unicode normalisation only), the entry passes through a hidden
// intermediate name in its folder, recorded in the leftover ledger while it carries that name.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Paths/FileItem.h"
#include "FileOps/Leftovers/LedgerLine.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zorvik::fileops {

// A two-step rename failed at its second step and could not move the entry back: the entry
// keeps the intermediate name. `code` is the second step's errno, when it had one.
struct RenameStepError final : filekitcore::ErrorOf<RenameStepError> {
    filekitcore::FSPath intermediate;
    std::optional<std::int32_t> code;

    RenameStepError(filekitcore::FSPath path, std::optional<std::int32_t> c) : intermediate(std::move(path)), code(c) {}
    static RenameStepError stranded(filekitcore::FSPath intermediate, std::optional<std::int32_t> code) {
        return RenameStepError(std::move(intermediate), code);
    }
    std::string describe() const override;
    bool operator==(const RenameStepError&) const = default;
};

namespace RenameStep {

// Renames within one file system, never replacing an entry. Fails with the file system's error
// or RenameStepError.
filekitcore::FSResult<void> relocate(const filekitcore::FSPath& from, const filekitcore::FSPath& to,
                                     filekitcore::FileSystem& fs);
// `folder` with ".zorv-rn-" + 16 random lower-case hex digits + ".tmp" appended.
filekitcore::FSPath intermediateName(const filekitcore::FSPath& folder);
// Records, in the current leftover scope's ledger, that the entry at `source` is about to take
// the name `intermediate`; none when nothing was recorded or when a line the job wrote ahead
// records it (releaseIntermediate() lets that one go). Call before the rename.
std::optional<EntryRecord> recordIntermediate(const filekitcore::FSPath& intermediate,
                                              const filekitcore::FSPath& source, filekitcore::FileSystem& fs);
// The same with the entry at `source` as the caller has just read it.
std::optional<EntryRecord> recordIntermediate(const filekitcore::FSPath& intermediate, const filekitcore::FSPath& source,
                                              const filekitcore::FileItem& current, filekitcore::FileSystem& fs);
// Forgets this launch's record of the intermediate name the entry has just left (or, after a
// failed rename, never took).
void releaseIntermediate(const filekitcore::FSPath& intermediate);
// The errnos by which a rename is refused before anything moved.
bool isClearRefusal(std::optional<std::int32_t> code);

}  // namespace RenameStep

}  // namespace zorvik::fileops
