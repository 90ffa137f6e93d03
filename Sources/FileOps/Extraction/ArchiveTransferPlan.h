#pragma once
// What a selection inside one archive stands for when it is copied out: the entries to extract
// in the order of the archive's data stream, the entries refused with their reasons, the byte
// budget, and whether the archive can only be read front to back. A pure value.

#include "ArchiveFS/Index/ArchiveIndex.h"
#include "FileKitCore/Operations/ArchiveSkipReason.h"
#include "FileOps/Extraction/ArchiveTransferBudget.h"

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::fileops {

class ArchiveTransferPlan {
public:
    enum class SkipReason : std::uint8_t { unsafeName, special, tooDeep, notExtractable };
    static constexpr std::array<SkipReason, 4> allSkipReasons = {SkipReason::unsafeName, SkipReason::special,
                                                                 SkipReason::tooDeep, SkipReason::notExtractable};
    // The reason of the same name in the vocabulary that plans and journals carry.
    static filekitcore::ArchiveSkipReason skip(SkipReason reason);

    struct Skipped {
        std::vector<std::string> path;
        SkipReason reason = SkipReason::unsafeName;
        std::int64_t entryCount = 1;  // 1, or for a folder 1 plus all its descendants
        bool operator==(const Skipped&) const = default;
    };

    // Why no plan is made.
    struct Block {
        enum class Kind : std::uint8_t { tooManyEntries, indexIncomplete };
        Kind kind = Kind::indexIncomplete;
        std::int64_t limit = 0;  // for tooManyEntries
        static Block tooManyEntries(std::int64_t limit) { return {Kind::tooManyEntries, limit}; }
        static Block indexIncomplete() { return {Kind::indexIncomplete, 0}; }
        bool operator==(const Block&) const = default;
    };

    // `selection`: component lists from the archive root (an empty list is the root itself).
    // `compressedBytes`: the archive file's size when known. `expandFolders`: a selected folder
    // stands for its whole content rather than for itself alone.
    static std::expected<ArchiveTransferPlan, Block> make(const archivefs::ArchiveIndex& index,
                                                          const std::vector<std::vector<std::string>>& selection,
                                                          archivefs::ArchiveFormat format,
                                                          const archivefs::ArchiveLimits& limits,
                                                          std::optional<std::int64_t> compressedBytes,
                                                          bool expandFolders);
    static std::optional<SkipReason> skipReason(const archivefs::ArchiveIndexEntry& entry,
                                                const archivefs::ArchiveLimits& limits);
    // Formats whose entries can only be reached by reading those before them.
    static bool readsInOnePass(archivefs::ArchiveFormat format);

    const std::vector<archivefs::ArchiveIndexEntry>& entries() const { return entries_; }
    const std::vector<Skipped>& skipped() const { return skipped_; }
    const ArchiveTransferBudget& budget() const { return budget_; }
    bool readsInOnePass() const { return readsInOnePass_; }

    std::int64_t skippedTotal() const;
    std::map<SkipReason, std::int64_t> skippedByReason() const;

    bool operator==(const ArchiveTransferPlan&) const = default;

private:
    std::vector<archivefs::ArchiveIndexEntry> entries_;
    std::vector<Skipped> skipped_;
    ArchiveTransferBudget budget_;
    bool readsInOnePass_ = false;
};

}  // namespace zorvik::fileops
