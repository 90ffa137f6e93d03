#pragma once
// The state of one comparison walk and the values it passes around: the two prepared roots, the
// folder pairs still to open (Folder) and the opened ones on the walk's stack (Frame), the outcome
// of one side's listing, the count of listings that missed their deadline and never came back,
// and the content jobs of one folder with their verdicts and the tally of bytes read.
//
// A Walk belongs to the one thread that runs execute(): that thread lists, classifies, runs the
// content phase and makes every call of `emit`. Listing readers and content reads run on threads
// of their own and meet the walk only through PendingListings, ListingTicket, ByteTally and the
// verdict queue of the content phase, each under its own mutex.

#include "Commands/Compare/CompareModel.h"
#include "FileKitCore/AnyError.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileItem.h"
#include "FileKitCore/TimestampRule.h"
#include "Search/ListingTicket.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace zorvik::filekitcore {
class FileSystem;
class WorkerPool;
}  // namespace zorvik::filekitcore

namespace zorvik::commands {

class ArchiveCompareSupport;
struct ArchiveCompareFacts;

// Receives the events of a run, in order, always on the walk's thread.
using CompareEmit = std::function<void(const CompareEvent&)>;

// One prepared root.
struct WalkRoot {
    filekitcore::FSPath path;               // as walked: resolved for local roots and links
    filekitcore::FileItem item;             // the root folder's own item
    std::optional<std::int32_t> device;     // of an inode identity; none for path hashes
    bool folds = true;                      // names on this side compare without regard to case
    bool cloudBarrier = true;               // cloud folders below the root are not entered
};

// The result of listing one side of a folder pair.
struct ListOutcome {
    struct Listed {
        std::vector<filekitcore::FileItem> items;
        std::int64_t dropped;  // entries the backend skipped or whose names are unusable
    };
    struct Failed {
        CompareSkipReason reason = CompareSkipReason::unreadable;
        std::optional<std::int32_t> errnoValue;
    };
    struct Absent {};     // this side has no folder here
    struct Cancelled {};  // the run was cancelled while listing

    std::variant<Listed, Failed, Absent, Cancelled> value;

    static ListOutcome listed(std::vector<filekitcore::FileItem> items, std::int64_t dropped) {
        return {Listed{std::move(items), dropped}};
    }
    static ListOutcome failed(CompareSkipReason reason, std::optional<std::int32_t> e) { return {Failed{reason, e}}; }
    static ListOutcome absent() { return {Absent{}}; }
    static ListOutcome cancelled() { return {Cancelled{}}; }
};

// The listing bookkeeping is the search's: one count per walk, one ticket per listing.
using search::ListingTicket;
using search::PendingListings;

// Bytes delivered by content reading, shared between the reading threads and the walk.
class ByteTally {
public:
    void add(std::int64_t n);
    std::int64_t value() const;

private:
    mutable std::mutex mutex_;
    std::int64_t value_ = 0;
};

// A pair of non-empty regular files of equal listed size whose bytes are to be compared.
struct ContentJob {
    std::vector<std::string> relative;
    filekitcore::FileItem left;
    filekitcore::FileItem right;
    filekitcore::FSPath leftPath;
    filekitcore::FSPath rightPath;
    bool insideBundle = false;
};

struct ContentVerdict {
    enum class Kind : std::uint8_t { connectionLost, equal, different, unreadable, cancelled };
    Kind kind = Kind::unreadable;
    std::optional<filekitcore::FSEndpoint> endpoint;  // connectionLost only

    static ContentVerdict connectionLost(filekitcore::FSEndpoint e) { return {Kind::connectionLost, std::move(e)}; }
    static ContentVerdict equal() { return {Kind::equal, std::nullopt}; }
    static ContentVerdict different() { return {Kind::different, std::nullopt}; }
    static ContentVerdict unreadable() { return {Kind::unreadable, std::nullopt}; }
    static ContentVerdict cancelled() { return {Kind::cancelled, std::nullopt}; }
    bool operator==(const ContentVerdict&) const = default;
};

// One folder pair to open.
struct Folder {
    std::vector<std::string> relative;  // empty for the root pair
    std::optional<filekitcore::FSPath> leftPath;
    std::optional<filekitcore::FSPath> rightPath;
    std::optional<filekitcore::FileItem> leftItem;
    std::optional<filekitcore::FileItem> rightItem;
    std::int64_t depth = 0;
    bool isBundle = false;
    bool insideBundle = false;
};

// One opened folder pair on the walk's stack.
struct Frame {
    struct Failure {
        CompareSkipReason reason = CompareSkipReason::unreadable;
        std::optional<std::int32_t> errnoValue;
        CompareSide side = CompareSide::left;
    };

    Folder folder;
    std::vector<Folder> children;  // to enter, in pairing order
    std::size_t next = 0;
    bool differs = false;
    bool undescended = false;
    bool skippedUnlisted = false;
    std::optional<Failure> failure;
};

// Whether a failure with this errno on this endpoint means the server connection is gone.
bool meansLostConnection(const filekitcore::FSEndpoint& endpoint, std::optional<std::int32_t> errnoValue);
// Whether `path` is one of the cloud roots or lies below one (same endpoint and absoluteness,
// components compared without regard to case).
bool liesInCloudRoot(const filekitcore::FSPath& path, const std::vector<filekitcore::FSPath>& cloudRoots);

class Walk {
public:
    struct Setup {
        std::shared_ptr<filekitcore::FileSystem> fs;
        filekitcore::Clock* clock = nullptr;
        CompareOptions options;
        filekitcore::TimestampRule rule;
        WalkRoot left;
        WalkRoot right;
        std::vector<filekitcore::FSPath> cloudRoots;
        filekitcore::ClockDuration listTimeout{};
        filekitcore::ClockDuration progressInterval{};
        ArchiveCompareSupport* archive = nullptr;
    };

    explicit Walk(Setup setup);
    ~Walk();
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    // Walks both trees on the calling thread, whose TaskContext cancels the run. Fails with
    // CompareError::rootUnreadable (no end event then), or with a CancellationError after the end
    // event of a cancelled run.
    std::expected<void, filekitcore::AnyError> execute(const CompareEmit& emit);

private:
    std::optional<Frame> open(const Folder& folder, const CompareEmit& emit);
    void classify(Frame& frame, const std::optional<filekitcore::FileItem>& left,
                  const std::optional<filekitcore::FileItem>& right, bool conflict, bool childrenInsideBundle,
                  bool mayEnter, const std::unordered_map<filekitcore::FileID, ArchiveCompareFacts>& facts,
                  std::unordered_set<CompareRowID>& conflictIDs, std::vector<ContentJob>& jobs, const CompareEmit& emit);
    std::optional<CompareRow> folderRow(const Frame& frame, bool incomplete) const;
    CompareRow makeRow(std::vector<std::string> relative, const std::optional<filekitcore::FileItem>& left,
                       const std::optional<filekitcore::FileItem>& right, CompareState state, bool contentChecked,
                       bool isFolder, bool isBundle, bool insideBundle, std::int64_t variant, bool wasEntered,
                       bool hasUnlistedEntries) const;
    void record(CompareRow row, Frame& frame, const CompareEmit& emit);
    std::optional<CompareSkipReason> barrier(const filekitcore::FileItem& entry, const WalkRoot& root,
                                             const filekitcore::FSPath& path) const;
    bool isBundle(const std::string& name);
    void checkContents(const std::vector<ContentJob>& jobs, Frame& frame, const CompareEmit& emit);

    void add(CompareRow row, const CompareEmit& emit);
    void flush(const CompareEmit& emit);
    void progressIfDue(const CompareEmit& emit);
    void sendProgress(const CompareEmit& emit);
    bool cancelled() const { return context_.stopRequested(); }

    Setup s_;
    std::set<CompareSide> archiveSides_;
    std::unordered_set<filekitcore::FileID> localTimeIDs_;
    std::shared_ptr<PendingListings> pending_ = std::make_shared<PendingListings>();
    std::vector<CompareRow> buffer_;
    std::int64_t folders_ = 0;
    std::int64_t files_ = 0;
    std::shared_ptr<ByteTally> tally_ = std::make_shared<ByteTally>();
    std::optional<filekitcore::FSEndpoint> lostConnection_;
    std::int64_t dropped_ = 0;
    bool stalled_ = false;
    std::unordered_set<filekitcore::FileID> visitedLeft_;
    std::unordered_set<filekitcore::FileID> visitedRight_;
    std::map<std::string, bool> bundleNames_;
    filekitcore::ClockInstant lastProgress_;
    filekitcore::TaskContext context_;                   // the run's, taken when execute() starts
    std::unique_ptr<filekitcore::WorkerPool> readers_;  // content reads, made when first needed
};

}  // namespace zorvik::commands
