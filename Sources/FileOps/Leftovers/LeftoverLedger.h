#pragma once
// The leftover ledger of one launch: writes, changes and removes the ledger files that record
// hidden auxiliary entries before they exist, and lists and reads the ledger files of every
// launch for the sweeps.
//
// A record is on disk (and flushed, for the kinds that need it, unless a flushed line recorded
// its place ahead) when record() returns, so a crash at any later moment leaves a trail. Nothing
// is created before arm(). Each table has a lock of its own; no call holds two of them, and none
// is held across file work, encoding or the server resolver.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Uuid.h"
#include "FileOps/Engine/JobID.h"
#include "FileOps/Leftovers/LedgerLine.h"
#include "FileOps/Leftovers/LeftoverServer.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zorvik::filekitcore {
class FSPath;
struct CreatedFileLeftBehind;
struct EntryIdentity;
struct SFTPConnectionID;
}  // namespace zorvik::filekitcore

namespace zorvik::fileops {

class LeftoverVolumes;

class LeftoverLedger {
public:
    // barrier: the file's writes come before every later write to its device; full: the data
    // has reached stable storage.
    enum class DurableSync { barrier, full };
    // Flushes an open file; gives 0 or an errno.
    using SyncFunction = std::function<int(int fd, DurableSync strength)>;
    using ServerResolver = std::function<std::optional<LeftoverServer>(const filekitcore::SFTPConnectionID&)>;

    // A ledger file was to be created before the ledger was armed.
    struct LedgerError final : filekitcore::ErrorOf<LedgerError> {
        enum class Kind { notArmed };
        Kind kind = Kind::notArmed;
        std::string describe() const override { return "leftover ledger not armed"; }
        bool operator==(const LedgerError&) const = default;
    };

    // One ledger file found in the folder.
    struct StoredFile {
        filekitcore::Uuid owner;
        std::filesystem::path url;
        bool isRewrite = false;
        bool operator==(const StoredFile&) const = default;
    };

    LeftoverLedger(std::filesystem::path root, filekitcore::Uuid owner, std::shared_ptr<const LeftoverVolumes> volumes);
    LeftoverLedger(std::filesystem::path root, filekitcore::Uuid owner, std::shared_ptr<const LeftoverVolumes> volumes,
                   SyncFunction durableSync);
    LeftoverLedger(const LeftoverLedger&) = delete;
    LeftoverLedger& operator=(const LeftoverLedger&) = delete;

    // full: fsync; barrier: fdatasync (Linux has no ordering-only flush).
    static int systemDurableSync(int fd, DurableSync strength);

    const std::filesystem::path& root() const { return root_; }
    const filekitcore::Uuid& owner() const { return owner_; }
    const LeftoverVolumes& volumes() const { return *volumes_; }

    // MARK: Arming
    void arm();
    bool isArmed() const;

    // MARK: Servers
    void resolveServers(ServerResolver resolver);
    std::optional<LeftoverServer> server(const filekitcore::SFTPConnectionID& connection) const;

    // MARK: Entry files
    // Writes a new entry file (flushed for undo, rn, aside and link entries, but not for an undo
    // entry whose place recordCovers() recorded) and remembers it. Fails
    // with LedgerError, or a WriteError (EIO when the write or flush failed); then nothing is
    // left on disk or in the tables.
    std::expected<EntryRecord, filekitcore::AnyError> record(const LeftoverEntry& entry, std::optional<JobID> job = std::nullopt);
    // A probe record of a file left behind on a server whose identity is known; none otherwise.
    std::optional<EntryRecord> recordServerLeftover(const filekitcore::CreatedFileLeftBehind& leftBehind);
    // Changes of an own record; nothing happens for a record that is not (or no longer) own.
    // The table follows at once; the file is rewritten best effort, without flush.
    void update(const EntryRecord& record, const std::optional<filekitcore::EntryIdentity>& identity);
    void markDiscard(const EntryRecord& record, bool discard);
    // Both in one rewrite: the entry is to be kept and is the entry of that identity.
    void markKept(const EntryRecord& record, const std::optional<filekitcore::EntryIdentity>& identity);
    void reclassify(const EntryRecord& record, LeftoverKind kind, bool clearingIdentity);
    // Sets discard in every undo entry recorded for one of the jobs.
    void markDiscardBackups(const std::vector<JobID>& jobs);
    // The job has ended: one file (not flushed) names the entry files of the backups it kept, so
    // that a sweep after a crash of this launch puts them in the Trash instead of beside their
    // files. Nothing is written for a job that kept none.
    void noteJobEnded(JobID job);
    // An own record of that kind whose location's absolute path is the path's text (any endpoint).
    std::optional<EntryRecord> ownRecord(LeftoverKind kind, const filekitcore::FSPath& path) const;
    void remove(const EntryRecord& record);
    // Writes several entries as the lines of one new file with a single flush (each entry's
    // strength as record() gives it), for a caller that records many before any of them exists.
    // The file is the caller's: it is in none of the tables, and only remove() deletes it.
    std::expected<EntryRecord, filekitcore::AnyError> recordGroup(const std::vector<LeftoverEntry>& entries);
    // Undo entries recorded ahead for backups a job is about to make, as the lines of one new file
    // with a single flush: each keeps what will lie at its place (no identity, not discarded).
    // A later record() of an undo entry at one of these places needs no flush of its own, for
    // its place is already durably recorded, and neither does a line appendAhead() adds. Those
    // lines say more, and the sweep settles the lines recorded ahead after them. A place's line
    // is let go when the record at that place is removed, or by releaseCover(); the file goes
    // with the last of its places.
    std::expected<void, filekitcore::AnyError> recordCovers(const std::vector<LeftoverEntry>& entries);
    // The line of a place recorded ahead that will not be taken after all.
    void releaseCover(const std::string& absolutePath);
    // Appends the entry's line, without flush, to the file that recorded its place ahead; false
    // when no such file is known or the append failed.
    bool appendAhead(const LeftoverEntry& entry);

    // MARK: Job files
    // Writes a new job file holding the header line, flushed before it returns.
    std::expected<JobRecord, filekitcore::AnyError> recordJob(std::uint64_t token, const VolumeKey& volume,
                                                              const std::vector<std::string>& folders);
    // Appends one reservation line to an existing job file; best effort, never creates it.
    void appendReservation(const JobRecord& job, const VolumeKey& location, const filekitcore::EntryIdentity& identity);
    // Keeps the job files on disk for a sweep.
    void park(const std::vector<JobRecord>& jobs);
    bool isParked(const std::filesystem::path& url) const;
    // Forgets the file in every table and deletes it.
    void discardJobFile(const std::filesystem::path& url);
    void remove(const JobRecord& job) { discardJobFile(job.file); }

    // MARK: Reading
    // Every ledger file in the folder, of every owner, in ascending order of name.
    std::vector<StoredFile> storedFiles() const;
    // The lines of a ledger file; none when it is unreadable (not a regular file, a symbolic
    // link, larger than maxFileSize, or failing to read).
    static std::optional<std::vector<LedgerLine>> lines(const std::filesystem::path& url);
    static constexpr std::uint64_t maxFileSize = 0x3FFFFFF;

    // MARK: Flushing
    // barrier when the ledger and every folder share one device, else full.
    DurableSync syncFor(const std::vector<std::string>& folders) const;
    // The device of a path, or of its nearest existing ancestor.
    static std::optional<std::uint64_t> device(std::string path);

private:
    std::expected<std::filesystem::path, filekitcore::AnyError> writeNewFile(const std::vector<LedgerLine>& lines,
                                                                              std::optional<DurableSync> strength);
    std::expected<void, filekitcore::AnyError> writeFile(const std::string& bytes, const std::filesystem::path& url,
                                                         std::optional<DurableSync> strength) const;
    void change(const std::filesystem::path& url, const std::function<void(LeftoverEntry&)>& apply);
    bool isCovered(const std::string& absolutePath) const;

    const std::filesystem::path root_;
    const filekitcore::Uuid owner_;
    const std::shared_ptr<const LeftoverVolumes> volumes_;
    const SyncFunction durableSync_;

    mutable std::mutex ownLock_;
    std::unordered_map<std::string, LeftoverEntry> own_;
    mutable std::mutex jobOfLock_;
    std::unordered_map<std::string, JobID> jobOf_;
    mutable std::mutex armedLock_;
    bool armed_ = false;
    mutable std::mutex serverLock_;
    ServerResolver serverSources_;
    mutable std::mutex parkedLock_;
    std::unordered_set<std::string> parked_;
    // Places recorded ahead (their absolute paths), each with the file of its line, and of each
    // such file the lines not yet let go.
    mutable std::mutex coverLock_;
    std::unordered_map<std::string, std::string> covers_;
    std::unordered_map<std::string, std::size_t> coverLines_;
};

}  // namespace zorvik::fileops
