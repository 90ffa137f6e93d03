#pragma once
// The file-system backend of archive endpoints: an opened archive as a read-only folder tree.
// Items come from the registry's index; folders list while the index is still being built;
// entries stream out of the archive file; the archive file is polled for changes. Every write
// is refused with a plain EROFS error that carries no path.

#include "ArchiveFS/Index/ArchiveIndexBuilder.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/FileSystem.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace zorvik::archivefs {

class ArchiveRegistry;
class ArchiveItemNotes;
struct ArchiveIndex;
struct ArchiveIndexEntry;
struct ArchiveInfo;

class ArchiveFileSystem final : public filekitcore::FileSystem,
                                public filekitcore::FlatEntryListing {
public:
    using FSPath = filekitcore::FSPath;
    template <class T>
    using FSResult = filekitcore::FSResult<T>;

    // Rows already sent by one listing: path key plus a folder byte.
    class SentRows {
    public:
        // What is known of the entries by their position in the index: the indexes of one listing
        // all come from one build, in which a position keeps its path and kind (only a refused
        // name's shown name can change), so a row sent from there needs no key to be found again.
        struct Slots {
            static constexpr std::uint8_t sent = 1;
            static constexpr std::uint8_t hasID = 2;
            static constexpr std::uint8_t noStreamPosition = 4;  // the id was made without one
            // A sent row's id, kept for the rows with a note: the one a later index files it under.
            struct KnownID {
                std::uint64_t hash = 0;
                std::int64_t streamPosition = 0;  // the one the id was made with
            };

            std::vector<std::uint8_t> marks;  // one byte a position
            std::vector<KnownID> ids;         // by position; made when the first id is kept
        };

        bool insert(std::string key);
        // Many keys under one taking of the lock.
        template <class Body>
        void withLock(Body&& body) {
            std::lock_guard lock(mutex_);
            body(keys_, slots_);
        }

    private:
        std::mutex mutex_;
        std::unordered_set<std::string> keys_;
        Slots slots_;
    };

    // The item of an index entry; ids are FNV-1a path hashes over kind, archive, position and path.
    static filekitcore::FileItem item(const ArchiveIndexEntry& entry, const filekitcore::ArchiveID& archive);
    // The same id and item from the entry's path key, already at hand.
    static filekitcore::FileID itemID(const ArchiveIndexEntry& entry, const filekitcore::ArchiveID& archive,
                                      std::string_view pathKey);
    static filekitcore::FileItem item(const ArchiveIndexEntry& entry, filekitcore::FileID id);
    static filekitcore::FileItem rootItem(const ArchiveInfo& info, const filekitcore::ArchiveID& archive);
    // The folder's rows not sent yet; the folder's notes are replaced as a side effect.
    static std::vector<filekitcore::FileItem> rows(const std::vector<std::string>& folder, const ArchiveIndex& index,
                                                   const filekitcore::ArchiveID& archive, ArchiveItemNotes& notes,
                                                   SentRows& sent);
    // The one-component folder under which the flat listing files its notes.
    static const std::vector<std::string>& hitNotesFolder();

    std::int64_t rejectedWriteCount() const { return writeAttempts_.load(); }
    const std::shared_ptr<ArchiveRegistry>& registry() const { return registry_; }

    std::string scheme() const override { return "archive"; }
    filekitcore::CommitStrategy commitStrategy() const override { return local_->commitStrategy(); }
    FSResult<filekitcore::FSCapabilities> capabilities(const FSPath& from, const FSPath& to) override;
    filekitcore::Stream<filekitcore::ListingEvent> list(const FSPath& folder) override;
    filekitcore::Stream<filekitcore::ListingEvent> list(const FSPath& folder,
                                                        const filekitcore::ListingOptions& options) override;
    FSResult<filekitcore::FileItem> stat(const FSPath& path) override;
    FSResult<filekitcore::FileKind> resolvedKind(const FSPath& path) override;
    FSResult<std::int64_t> availableCapacity(const FSPath& path) override;
    FSResult<filekitcore::VolumeCapacity> volumeCapacity(const FSPath& path) override;
    filekitcore::BlockStream readContents(const FSPath& file) override;
    filekitcore::Stream<filekitcore::FSChange> watch(const FSPath& folder) override;
    filekitcore::Stream<filekitcore::FSChange> watch(const FSPath& folder,
                                                     std::optional<std::uint64_t> sinceEventID) override;
    FSResult<filekitcore::CreatedFile> createExclusive(const FSPath& path) override;
    FSResult<void> copyContents(const FSPath& from, const FSPath& toTemp,
                                const filekitcore::ProgressCallback& progress) override;
    FSResult<filekitcore::CloneOutcome> cloneContents(const FSPath& from, const FSPath& to) override;
    FSResult<void> writeContents(filekitcore::BlockStream source, const FSPath& toTemp, std::int64_t expectedBytes,
                                 const filekitcore::TransferAttributes& attributes,
                                 const filekitcore::ProgressCallback& progress) override;
    FSResult<void> commit(const FSPath& temp, const FSPath& to, filekitcore::CommitMode mode,
                          filekitcore::Durability durability) override;
    using filekitcore::FileSystem::commit;
    FSResult<FSPath> swapKeepingDisplaced(const FSPath& temp, const FSPath& over) override;
    FSResult<void> removeFile(const FSPath& path) override;
    FSResult<void> makeDirectory(const FSPath& path) override;
    FSResult<void> removeDirectory(const FSPath& path) override;
    FSResult<FSPath> trashItem(const FSPath& path) override;
    FSResult<void> relocate(const FSPath& from, const FSPath& to) override;
    FSResult<filekitcore::FileOwnership> ownership(const FSPath& path) override;
    FSResult<filekitcore::FileOwnership> adoptMetadata(const FSPath& from, const FSPath& onto) override;
    FSResult<void> flushTemp(const FSPath& temp, filekitcore::Durability durability) override;
    FSResult<std::vector<std::uint8_t>> readLink(const FSPath& path) override;

    FSResult<std::vector<filekitcore::FlatEntry>> allEntries(const FSPath& folder) override;

    // Sleeps and intervals run on the registry's clock. The application passes the standard
    // partial policy, 1 s and 0.25 s.
    ArchiveFileSystem(std::shared_ptr<ArchiveRegistry> registry, std::shared_ptr<filekitcore::FileSystem> local,
                      ArchiveIndexBuilder::PartialPolicy partials, filekitcore::ClockDuration watchInterval,
                      filekitcore::ClockDuration readProgressInterval);

    ArchiveIndexBuilder::PartialPolicy partials() const { return partials_; }
    filekitcore::ClockDuration readProgressInterval() const { return readProgressInterval_; }

private:
    // The refusal of every write: EROFS, no path; counted.
    filekitcore::AnyError refuseWrite();
    FSResult<FSPath> fileLocation(const FSPath& path) const;

    std::shared_ptr<ArchiveRegistry> registry_;
    std::shared_ptr<filekitcore::FileSystem> local_;
    ArchiveIndexBuilder::PartialPolicy partials_;
    filekitcore::ClockDuration watchInterval_;
    filekitcore::ClockDuration readProgressInterval_;
    std::atomic<std::int64_t> writeAttempts_{0};
};

}  // namespace zorvik::archivefs
