#include "Search/SearchWalker.h"

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Text/NamePattern.h"
#include "Search/ContentMatcher.h"
#include "Search/ListingTicket.h"
#include "Search/MatchDeadline.h"
#include "Search/ReadStallWatcher.h"
#include "Search/SearchEngine.h"
#include "Search/SearchQuery.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <strings.h>
#include <unordered_map>
#include <unordered_set>

namespace zorvik::search {

using filekitcore::AnyError;
using filekitcore::CancellationError;
using filekitcore::Clock;
using filekitcore::DirectListing;
using filekitcore::ClockDuration;
using filekitcore::ClockInstant;
using filekitcore::FileID;
using filekitcore::FileItem;
using filekitcore::FileKind;
using filekitcore::FileSystem;
using filekitcore::FSPath;
using filekitcore::ListingEvent;
using filekitcore::ListingSummary;
using filekitcore::NamePattern;
using filekitcore::TaskContext;
using filekitcore::WorkerPool;
using Reason = SkippedDirectory::Reason;
using ListOutcome = SearchWalker::ListOutcome;
using Frame = SearchWalker::Frame;

namespace {

// The most small candidate files handed to the scan pool at once, tested one after the other.
constexpr std::size_t testsPerHandOff = 8;

WorkerPool& listingPool() {
    static WorkerPool& pool = WorkerPool::lifelong("zorvik.listing", SearchWalker::listingThreads);
    return pool;
}

WorkerPool& scanPool() {
    // Four tests per run; a few runs at once.
    static WorkerPool& pool = WorkerPool::lifelong("zorvik.scan", 16);
    return pool;
}

// Where a listing and its timer meet: the first outcome stays, and delivering it ends the
// timer's sleep.
struct ListingRace {
    std::mutex mutex;
    std::optional<ListOutcome> outcome;
    std::stop_source wake;
    ListingTicket ticket;
    TaskContext listing;  // the reader's context: stopped once the outcome is taken or given up
    std::atomic<bool> abandoned{false};  // listed ahead, and the walk ended before it came to it

    void deliver(ListOutcome value) {
        {
            std::lock_guard lock(mutex);
            if (outcome) return;
            outcome.emplace(std::move(value));
        }
        wake.request_stop();
    }
    std::optional<ListOutcome> take() {
        std::lock_guard lock(mutex);
        return std::move(outcome);
    }
};

// Starts reading `path` on the listing pool in a child of the calling thread's context.
std::shared_ptr<ListingRace> startListing(const FSPath& path, std::vector<std::string> relativePath, std::int64_t depth,
                                          const std::shared_ptr<FileSystem>& via,
                                          const std::shared_ptr<PendingListings>& pending,
                                          const filekitcore::ListingOptions& options) {
    auto race = std::make_shared<ListingRace>();
    race->listing = TaskContext::current().child();
    listingPool().submit(race->listing, [race, pending, via, path, relativePath = std::move(relativePath), depth,
                                         options]() mutable {
        // A listing given up before its turn (the walk ended) does not read at all.
        race->deliver(race->abandoned ? ListOutcome::cancelled()
                                      : SearchWalker::readListing(path, std::move(relativePath), depth, *via, options));
        race->ticket.markReturned(*pending);
    });
    return race;
}

// Waits on `clock` until the listing delivers or `timeout` passes from now.
ListOutcome awaitListing(ListingRace& race, ClockDuration timeout, Clock& clock, const std::shared_ptr<PendingListings>& pending) {
    const TaskContext caller = TaskContext::current();
    const ClockInstant deadline = clock.now() + timeout;
    bool deadlinePassed = false;
    {
        std::stop_source wake = race.wake;
        std::stop_callback onCancel(caller.stopToken(), [wake]() mutable { wake.request_stop(); });
        deadlinePassed = clock.sleepUntil(deadline, wake.get_token());
    }
    if (deadlinePassed && race.ticket.markTimedOut(*pending)) {
        race.deliver(ListOutcome::skipped(ETIMEDOUT, Reason::timedOut));
    }
    race.listing.requestStop();
    auto outcome = race.take();
    if (!outcome || caller.stopRequested()) return ListOutcome::cancelled();
    return std::move(*outcome);
}

double secondsOf(const filekitcore::FileTimestamp& t) {
    return static_cast<double>(t.seconds) + static_cast<double>(t.nanoseconds) / 1e9;
}

double secondsOf(std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

bool sameComponentIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Whether cloud root `c` contains `p`: same endpoint and kind, and c's components lead p's.
bool cloudRootContains(const FSPath& c, const FSPath& p) {
    if (c.endpoint() != p.endpoint() || c.isAbsolute() != p.isAbsolute()) return false;
    const auto& cc = c.components();
    const auto& pc = p.components();
    if (pc.size() < cc.size()) return false;
    for (std::size_t i = 0; i < cc.size(); ++i) {
        if (!sameComponentIgnoringCase(cc[i], pc[i])) return false;
    }
    return true;
}

bool anyCloudRootContains(const std::vector<FSPath>& roots, const FSPath& p) {
    for (const FSPath& c : roots) {
        if (cloudRootContains(c, p)) return true;
    }
    return false;
}

struct ScanResult {
    SearchHit hit;
    ContentOutcome outcome;
};

// The content tests of one run: started on the scan pool under a context of their own (a child of
// the walk's), collected in the order they finish. A file met while four tests are in flight waits
// with the next few, which then go together, tested one after the other. The walk waits for every
// test before it ends, so none outlives its run.
class ScanGroup {
public:
    explicit ScanGroup(const TaskContext& walk) : context_(walk.child()) {}
    ~ScanGroup() {
        context_.requestStop();
        waitForAll();
    }

    void start(std::function<std::vector<ScanResult>()> test) {
        {
            std::lock_guard lock(state_->mutex);
            ++state_->running;
        }
        scanPool().submit(context_, [state = state_, test = std::move(test)] {
            std::vector<ScanResult> result = test();
            std::lock_guard lock(state->mutex);
            --state->running;
            state->done.push_back(std::move(result));
            state->changed.notify_all();
        });
    }

    // The next finished tests, if any have finished; never waits.
    std::optional<std::vector<ScanResult>> finished() {
        std::lock_guard lock(state_->mutex);
        if (state_->done.empty()) return std::nullopt;
        std::vector<ScanResult> result = std::move(state_->done.front());
        state_->done.pop_front();
        return result;
    }

    // The next finished tests, or none when no test is left. Waits for them to finish.
    std::optional<std::vector<ScanResult>> next() {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return !state_->done.empty() || state_->running == 0; });
        if (state_->done.empty()) return std::nullopt;
        std::vector<ScanResult> result = std::move(state_->done.front());
        state_->done.pop_front();
        return result;
    }

    void waitForAll() {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return state_->running == 0; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::vector<ScanResult>> done;
        std::int64_t running = 0;
    };
    TaskContext context_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Candidate files of one folder open on the walk's thread, tested one after another by the
// literal test, with what their hits need.
struct FolderBatch {
    std::shared_ptr<DirectListing::Folder> folder;
    FSPath path;
    std::vector<std::string> relativePath;
    std::int64_t depth = 0;
    std::vector<FileItem> files;
    std::vector<ContentOutcome> outcomes;               // by file, once tested
    std::vector<std::optional<FileItem>> examinations;  // by file, where the test examined it
};

// The batches of one run handed to the scan workers. A worker takes the oldest batch waiting; the
// walk takes those no worker has begun when it ends, rather than wait for a worker of a busy
// machine to come to them. Tested batches are collected by the walk, in the order they finish.
class FolderScans {
public:
    // Batches waiting for or running on the workers at once: with the walk's own, four tests run
    // at most at once.
    static constexpr std::size_t mostHandedOver = 3;
    // A batch that grows to this many files is started without waiting for the folder's end.
    static constexpr std::size_t mostFilesPerBatch = 64;
    // Fewer files than this are tested by the walk: handing them over would cost more.
    static constexpr std::size_t fewestHandedOver = 4;

    using Test = std::function<void(FolderBatch&)>;

    FolderScans(const TaskContext& walk, Test test) : context_(walk.child()), test_(std::move(test)) {}
    ~FolderScans() { finish(false, {}); }
    FolderScans(const FolderScans&) = delete;
    FolderScans& operator=(const FolderScans&) = delete;

    // Whether another batch may be handed over now.
    bool hasRoom() const {
        std::lock_guard lock(state_->mutex);
        return state_->waiting.size() + state_->running < mostHandedOver;
    }

    void handOver(std::shared_ptr<FolderBatch> batch) {
        {
            std::lock_guard lock(state_->mutex);
            state_->waiting.push_back(std::move(batch));
        }
        // The job takes whichever batch waits longest, or none when the walk took them all; it
        // calls the test only for a batch it took, which the walk waits for.
        scanPool().submit(context_, [state = state_, test = test_] {
            std::shared_ptr<FolderBatch> batch;
            {
                std::lock_guard lock(state->mutex);
                if (state->waiting.empty()) return;
                batch = std::move(state->waiting.front());
                state->waiting.pop_front();
                ++state->running;
            }
            test(*batch);
            std::lock_guard lock(state->mutex);
            --state->running;
            state->tested.push_back(std::move(batch));
            state->changed.notify_all();
        });
    }

    // The batches tested so far, handed to `count` in the order they finished; never waits.
    void collect(const std::function<void(FolderBatch&)>& count) {
        std::deque<std::shared_ptr<FolderBatch>> tested;
        {
            std::lock_guard lock(state_->mutex);
            tested.swap(state_->tested);
        }
        for (auto& batch : tested) count(*batch);
    }

    // Tests here the batches no worker has begun (drops them without `counting`), waits for those
    // running, and hands every tested batch to `count` when counting.
    void finish(bool counting, const std::function<void(FolderBatch&)>& count) {
        if (!counting) context_.requestStop();
        for (;;) {
            std::shared_ptr<FolderBatch> batch;
            {
                std::lock_guard lock(state_->mutex);
                if (state_->waiting.empty()) break;
                batch = std::move(state_->waiting.front());
                state_->waiting.pop_front();
            }
            if (counting) {
                test_(*batch);
                count(*batch);
            }
        }
        {
            std::unique_lock lock(state_->mutex);
            state_->changed.wait(lock, [&] { return state_->running == 0; });
        }
        if (counting) {
            collect(count);
        } else {
            std::lock_guard lock(state_->mutex);
            state_->tested.clear();
        }
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::shared_ptr<FolderBatch>> waiting;
        std::deque<std::shared_ptr<FolderBatch>> tested;
        std::size_t running = 0;
    };
    TaskContext context_;
    Test test_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The subfolders of one frame, read ahead of the walk in the frame's order by one listing worker
// at a time, through the frame's open folder. The walk takes each listing when it comes to it,
// reads one itself that the worker has not begun, and waits only for one being read; the worker
// stays at most readAhead listings ahead and is started again as the walk takes them. One hand-off
// serves a run of subfolders, not one each.
class SubfolderReader : public std::enable_shared_from_this<SubfolderReader> {
public:
    static constexpr std::size_t readAhead = 8;

    using Opened = std::optional<filekitcore::FSResult<std::unique_ptr<DirectListing::Folder>>>;
    using Listed = std::optional<filekitcore::FSResult<DirectListing::Folder::Entries>>;
    struct Slot {
        std::size_t child = 0;  // its index among the frame's children
        std::string name;
        FSPath path;
        enum class State : std::uint8_t { waiting, reading, read } state = State::waiting;
        Opened opened;
        Listed entries;
    };

    SubfolderReader(std::shared_ptr<DirectListing::Folder> parent, filekitcore::ListingOptions options,
                    std::vector<Slot> slots)
        : parent_(std::move(parent)), options_(std::move(options)), slots_(std::move(slots)) {}

    static void start(const std::shared_ptr<SubfolderReader>& reader) {
        {
            std::lock_guard lock(reader->mutex_);
            if (reader->working_ || reader->abandoned_) return;
            reader->working_ = true;
        }
        listingPool().submit(TaskContext::makeRoot(), [reader] { reader->work(); });
    }

    // The subfolder at `child` among the frame's children, opened and read: by the worker, or
    // here when the worker has not begun it. False when it is none read ahead.
    bool take(std::size_t child, Opened& opened, Listed& entries) {
        std::unique_lock lock(mutex_);
        while (cursor_ < slots_.size() && slots_[cursor_].child < child) ++cursor_;
        if (cursor_ >= slots_.size() || slots_[cursor_].child != child) return false;
        Slot& slot = slots_[cursor_++];
        if (slot.state == Slot::State::waiting) {
            slot.state = Slot::State::reading;
            lock.unlock();
            read(slot);
            lock.lock();
        } else {
            changed_.wait(lock, [&] { return slot.state == Slot::State::read; });
        }
        opened = std::move(slot.opened);
        entries = std::move(slot.entries);
        slot.path = {};
        const bool more = !working_ && next_ < slots_.size();
        lock.unlock();
        if (more) start(shared_from_this());
        return true;
    }

    void abandon() {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
    }

private:
    void read(Slot& slot) {
        Opened opened = parent_->subfolder(slot.name, slot.path);
        Listed entries;
        if (opened && *opened) entries = (**opened)->read(options_);
        std::lock_guard lock(mutex_);
        slot.opened = std::move(opened);
        slot.entries = std::move(entries);
        slot.state = Slot::State::read;
        changed_.notify_all();
    }

    void work() {
        for (;;) {
            Slot* slot = nullptr;
            {
                std::lock_guard lock(mutex_);
                // The subfolder the walk comes to next is left to the walk, which would otherwise
                // wait for it: the worker reads those after it.
                next_ = std::max(next_, cursor_ + 1);
                while (next_ < slots_.size() && slots_[next_].state != Slot::State::waiting) ++next_;
                if (abandoned_ || next_ >= slots_.size() || next_ >= cursor_ + readAhead) {
                    working_ = false;
                    return;
                }
                slot = &slots_[next_++];
                slot->state = Slot::State::reading;
            }
            read(*slot);
        }
    }

    const std::shared_ptr<DirectListing::Folder> parent_;
    const filekitcore::ListingOptions options_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Slot> slots_;    // in the frame's order
    std::size_t cursor_ = 0;     // the first slot the walk has not taken
    std::size_t next_ = 0;       // the first slot the worker has not looked at
    bool working_ = false;       // a worker job is queued or running
    bool abandoned_ = false;
};

class Run {
public:
    Run(const SearchQuery& query, const std::shared_ptr<FileSystem>& via, ClockDuration progressInterval,
        ClockDuration listTimeout, ClockDuration regexMatchTimeout, Clock& clock,
        const std::shared_ptr<PendingMatches>& pendingMatches, const ContentScanner::Test& match,
        const SearchWalker::Emit& emit)
        : query_(query),
          via_(via),
          progressInterval_(progressInterval),
          listTimeout_(listTimeout),
          regexMatchTimeout_(regexMatchTimeout),
          clock_(clock),
          pendingMatches_(pendingMatches),
          match_(match),
          emit_(emit),
          context_(TaskContext::current()),
          pattern_(std::make_shared<const NamePattern>(query.namePattern)),
          lastProgress_(clock.now()) {
        if (!pattern_->isEmpty()) listingOptions_.examines = SearchWalker::examinedEntries(pattern_);
        if (query.content) matcher_.emplace(ContentMatcher::build(*query.content));
        literalHere_ = matcher_ && !matcher_->isRegex() && !match_;
        // Where the literal test reads each file through its open folder, the file is examined
        // there: when nothing but its name and content decides, the listing need not examine it.
        heldOptions_ = listingOptions_;
        if (literalHere_ && !query.minSize && !query.maxSize && !query.modifiedAfter && !query.modifiedBefore) {
            examinedOnRead_ = true;
            heldOptions_.examines = [](std::string_view, FileKind kind) { return kind == FileKind::directory; };
        }
    }

    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    ~Run() {
        abandonListingsAhead();
        for (auto& reader : readers_) {
            if (reader) reader->abandon();
        }
    }

    std::expected<void, AnyError> execute();

private:
    bool cancelled() const { return context_.stopRequested(); }
    std::optional<AnyError> prepareRoot(bool& rootIsFolder);
    std::optional<Frame> enter(const FSPath& path, std::vector<std::string> relativePath, std::int64_t depth);
    // The root listed on the walk's own thread, where the file system lists its folders so; false
    // when it does not (nothing done). On true the root is on the stack, or `failure` tells why not.
    bool listRootDirectly(std::optional<AnyError>& failure);
    // Lists the subfolder `name` of the innermost frame on the walk's own thread, through the
    // frame's open folder, and pushes it or records it as skipped; false when it is not one to list
    // so (nothing done: the caller lists it as any other).
    bool enterDirectly(std::size_t child, const std::string& name, const FSPath& path,
                       std::vector<std::string>& relativePath, std::int64_t depth);
    // A frame of the folder just read, its unusable names dropped, counted and pushed.
    void pushListed(const FSPath& path, std::vector<std::string> relativePath, std::int64_t depth,
                    DirectListing::Folder::Entries entries, std::unique_ptr<DirectListing::Folder> folder);
    // Adds the candidate file `file` of the innermost frame, which holds its open folder, to the
    // batch gathered for it.
    void gather(FileItem file);
    // Starts the gathered batch, if any: on the scan workers, or tested here when they hold as
    // many as they may or when the batch is too small to hand over.
    void startBatch(FolderScans& scans, ReadStallWatcher& watcher);
    // Tests one batch's files one after another, on whichever thread claimed it.
    void testBatch(FolderBatch& batch, ReadStallWatcher& watcher);
    // Counts the tested batch and emits its hits.
    void count(FolderBatch& batch);
    // The options of a folder listed on the walk's own thread that becomes the frame at `level`.
    const filekitcore::ListingOptions& directOptions(std::size_t level) const {
        return level < heldFolders ? heldOptions_ : listingOptions_;
    }
    void emitProgressIfDue(const FSPath& currentDirectory);
    void skip(const FSPath& path, Reason reason) {
        skippedDirectories_.push_back(SkippedDirectory{path, std::nullopt, reason});
        emitProgressIfDue(path);
    }
    // Takes the next finished content tests and counts them; false when none were left.
    bool collectOne(ScanGroup& group);
    void count(std::vector<ScanResult>& results);
    void count(ScanResult& result);
    // A test that found no hit: counted when it was skipped.
    void countMiss(const ContentOutcome& outcome);
    // Starts the tests of the files set aside, when fewer than the most are in flight; while that
    // many are, the files stay aside unless `mayWait`, which waits for room. False when the run
    // was cancelled meanwhile.
    bool startTests(ScanGroup& group, ReadStallWatcher& watcher, bool mayWait);
    bool visible(const FileItem& child) const {
        return query_.includeHidden || ((child.name.empty() || child.name[0] != '.' || child.exemptFromDotHiding) &&
                                        (child.flags & FileItem::hiddenFlag) == 0);
    }
    // A subfolder the walk will enter: shown, not a placeholder of a file kept elsewhere, on the
    // root's device and not met before.
    bool entersFolder(const FileItem& child) const {
        if (child.kind != FileKind::directory || !visible(child) || (child.flags & FileItem::datalessFlag) != 0) return false;
        const auto* childInode = child.id.asInode();
        if (rootDevice_ && childInode != nullptr && childInode->dev != *rootDevice_) return false;
        return !visited_.contains(child.id);
    }
    bool insideCloud(const FSPath& childPath, const std::vector<std::string>& childRelative) const;
    void push(Frame frame, std::shared_ptr<DirectListing::Folder> folder = nullptr) {
        // Deep below, frames hold no open folder: their subfolders are opened by their paths.
        if (stack_.size() >= heldFolders) folder.reset();
        stack_.push_back(std::move(frame));
        ahead_.push_back(0);
        folders_.push_back(std::move(folder));
        readers_.push_back(nullptr);
        if (!direct_) {
            listAhead();
        } else if (folders_.back() != nullptr) {
            readAhead();
        }
    }
    void pop() {
        stack_.pop_back();
        ahead_.pop_back();
        folders_.pop_back();
        if (readers_.back()) readers_.back()->abandon();
        readers_.pop_back();
    }
    // Starts reading the innermost frame's subfolders ahead of the walk, where it has a few that
    // the walk may enter.
    void readAhead();
    // Starts the listings of the folders the walk enters next, up to listingsAhead of them, so that
    // they are read in parallel while the walk takes one after the other in its order.
    void listAhead();
    void abandonListingsAhead();
    void walk();
    SearchSummary summary() const {
        return SearchSummary{matches_,         directoriesVisited_, entriesSeen_,     skippedDirectories_,
                             skippedEntries_,  contentSkipped_,     contentTimedOut_, contentSuspended_};
    }

    const SearchQuery& query_;
    const std::shared_ptr<FileSystem>& via_;
    const ClockDuration progressInterval_;
    const ClockDuration listTimeout_;
    const ClockDuration regexMatchTimeout_;
    Clock& clock_;
    const std::shared_ptr<PendingMatches>& pendingMatches_;
    const ContentScanner::Test& match_;
    const SearchWalker::Emit& emit_;
    const TaskContext context_;
    const std::shared_ptr<const NamePattern> pattern_;
    // Every listing of the walk: entries that can be no hit and are no folder go unexamined.
    filekitcore::ListingOptions listingOptions_;
    std::optional<ContentMatcher> matcher_;
    // The content test is the matcher's literal one: files of folders open on the walk's thread are
    // tested there.
    bool literalHere_ = false;
    // Folders that stay open on the walk's thread are listed with heldOptions_; where that leaves
    // their files unexamined, examinedOnRead_ is set and the test examines each file it reads.
    filekitcore::ListingOptions heldOptions_;
    bool examinedOnRead_ = false;

    std::int64_t matches_ = 0;
    std::int64_t directoriesVisited_ = 0;
    std::int64_t entriesSeen_ = 0;
    std::vector<SkippedDirectory> skippedDirectories_;
    std::int64_t skippedEntries_ = 0;
    std::int64_t contentSkipped_ = 0;
    std::int64_t contentTimedOut_ = 0;
    std::int64_t contentSuspended_ = 0;
    ClockInstant lastProgress_;
    std::shared_ptr<PendingListings> pendingListings_ = std::make_shared<PendingListings>();
    std::int64_t stallTimeouts_ = 0;
    bool healthy_ = true;

    FileItem rootItem_;
    FSPath resolvedRoot_;
    std::optional<std::int32_t> rootDevice_;
    bool rootOutsideCloud_ = true;
    bool rootResolvedElsewhere_ = false;
    bool rootGivenInsideCloud_ = false;
    std::unordered_set<FileID> visited_;
    std::vector<Frame> stack_;
    std::vector<std::size_t> ahead_;  // per frame: the first child not yet looked at for listAhead()
    std::unordered_map<FSPath, std::shared_ptr<ListingRace>> listedAhead_;
    // Where the file system lists the root's folders on the walk's own thread: the file system so,
    // and per frame its open folder (null where the frame holds none).
    DirectListing* direct_ = nullptr;
    std::vector<std::shared_ptr<DirectListing::Folder>> folders_;
    std::vector<std::shared_ptr<SubfolderReader>> readers_;  // per frame, where it reads ahead
    // The candidate files of the innermost frame not yet started, with the frame's folder.
    std::shared_ptr<FolderBatch> gathered_;
    static constexpr std::size_t heldFolders = 64;
    std::int64_t inFlight_ = 0;
    // Candidate files not yet handed to the scan pool: while four tests are in flight, small files
    // are set aside to go a few at a time, so that the walk and the pool meet once per few files.
    std::vector<SearchHit> candidates_;
};

// Listings started ahead of the walk. A few, so that the listing pool keeps threads free for
// folders that hang.
constexpr std::size_t listingsAhead = 8;
// Frames with fewer subfolders to enter than this read none ahead.
constexpr std::size_t fewestReadAhead = 4;

bool Run::insideCloud(const FSPath& childPath, const std::vector<std::string>& childRelative) const {
    if (!rootOutsideCloud_ || query_.cloudRoots.empty()) return false;
    FSPath real = childPath;
    if (rootResolvedElsewhere_) {
        real = resolvedRoot_;
        for (const std::string& name : childRelative) real = real.appending(name);
    }
    for (const FSPath& c : query_.cloudRoots) {
        if (cloudRootContains(c, real) || (!rootGivenInsideCloud_ && cloudRootContains(c, childPath))) return true;
    }
    return false;
}

void Run::listAhead() {
    for (std::size_t level = stack_.size(); level-- > 0 && listedAhead_.size() < listingsAhead;) {
        const Frame& frame = stack_[level];
        std::size_t& next = ahead_[level];
        next = std::max(next, frame.index);
        const std::int64_t childDepth = frame.depth + 1;
        if (query_.maxDepth && childDepth >= *query_.maxDepth) {
            next = frame.children.size();
            continue;
        }
        for (; next < frame.children.size() && listedAhead_.size() < listingsAhead; ++next) {
            const FileItem& child = frame.children[next];
            if (!entersFolder(child)) continue;
            FSPath childPath = frame.path.appending(child.name);
            std::vector<std::string> childRelative = frame.relativePath;
            childRelative.push_back(child.name);
            if (insideCloud(childPath, childRelative) || listedAhead_.contains(childPath)) continue;
            auto race =
                startListing(childPath, std::move(childRelative), childDepth, via_, pendingListings_, listingOptions_);
            listedAhead_.emplace(std::move(childPath), std::move(race));
        }
    }
}

void Run::abandonListingsAhead() {
    for (auto& [path, race] : listedAhead_) {
        race->abandoned = true;
        race->listing.requestStop();
    }
    listedAhead_.clear();
}

AnyError unreadableRoot(const FSPath& root, const AnyError& error) {
    if (error.isCancellation()) return AnyError(CancellationError());
    return AnyError(SearchError::rootUnreadable(root, error.errnoValue()));
}

std::optional<AnyError> Run::prepareRoot(bool& rootIsFolder) {
    rootIsFolder = false;
    const FSPath& root = query_.root;
    auto stat = via_->stat(root);
    if (!stat) return unreadableRoot(root, stat.error());
    resolvedRoot_ = root;
    bool rootIsLink = false;
    switch (stat->kind) {
    case FileKind::directory: {
        rootItem_ = *stat;
        auto resolved = via_->resolvedPath(root);
        if (!resolved && resolved.error().isCancellation()) return AnyError(CancellationError());
        if (resolved) resolvedRoot_ = *resolved;
        break;
    }
    case FileKind::symlink: {
        rootIsLink = true;
        auto resolved = via_->resolvedPath(root);
        if (!resolved) return unreadableRoot(root, resolved.error());
        auto target = via_->stat(*resolved);
        if (!target) return unreadableRoot(root, target.error());
        if (target->kind != FileKind::directory) return std::nullopt;
        resolvedRoot_ = *resolved;
        rootItem_ = *target;
        break;
    }
    case FileKind::file:
    case FileKind::other:
        return std::nullopt;
    }
    rootIsFolder = true;
    visited_.insert(rootItem_.id);

    // A root reached through the data volume's firm links is known to the cloud rules by its
    // shorter name, when both names lead to the same folder.
    const FSPath dataVolume = FSPath::local("/System/Volumes/Data");
    if (resolvedRoot_.isDescendant(dataVolume, false)) {
        FSPath candidate = FSPath::local("/");
        const auto& components = resolvedRoot_.components();
        for (std::size_t i = 3; i < components.size(); ++i) candidate = candidate.appending(components[i]);
        auto counterpart = via_->stat(candidate);
        if (counterpart && counterpart->id == rootItem_.id) resolvedRoot_ = candidate;
    }

    const auto& clouds = query_.cloudRoots;
    rootOutsideCloud_ = !anyCloudRootContains(clouds, resolvedRoot_) && (rootIsLink || !anyCloudRootContains(clouds, root));
    rootGivenInsideCloud_ = anyCloudRootContains(clouds, root);
    rootResolvedElsewhere_ = !(resolvedRoot_ == root);
    if (const auto* inode = rootItem_.id.asInode()) rootDevice_ = inode->dev;
    return std::nullopt;
}

std::expected<void, AnyError> Run::execute() {
    bool rootIsFolder = false;
    if (auto failure = prepareRoot(rootIsFolder)) return std::unexpected(std::move(*failure));
    if (!rootIsFolder) {
        emit_(SearchSummary{});
        return {};
    }

    std::optional<AnyError> rootFailure;
    if (listRootDirectly(rootFailure)) {
        if (rootFailure) return std::unexpected(std::move(*rootFailure));
    } else {
        ListOutcome root = SearchWalker::performListing(query_.root, {}, 0, via_, listTimeout_, clock_,
                                                        pendingListings_, listingOptions_);
        if (const auto* skipped = std::get_if<ListOutcome::Skipped>(&root.value)) {
            return std::unexpected(AnyError(SearchError::rootUnreadable(query_.root, skipped->errnoValue)));
        }
        if (std::holds_alternative<ListOutcome::Cancelled>(root.value)) return {};
        auto& listed = std::get<ListOutcome::Listed>(root.value);
        directoriesVisited_ = 1;
        entriesSeen_ = static_cast<std::int64_t>(listed.frame.children.size());
        skippedEntries_ = listed.skippedCount;
        emitProgressIfDue(query_.root);
        push(std::move(listed.frame));
    }

    walk();
    abandonListingsAhead();

    if (!healthy_) return std::unexpected(AnyError(SearchError::stalled(stallTimeouts_)));
    if (cancelled()) return {};
    emit_(summary());
    return {};
}

bool Run::collectOne(ScanGroup& group) {
    auto results = group.next();
    if (!results) return false;
    count(*results);
    return true;
}

void Run::count(std::vector<ScanResult>& results) {
    if (cancelled()) return;
    for (ScanResult& result : results) count(result);
}

void Run::count(ScanResult& result) {
    if (result.outcome.kind == ContentOutcome::Kind::match) {
        ++matches_;
        emit_(std::move(result.hit));
    } else {
        countMiss(result.outcome);
    }
}

void Run::countMiss(const ContentOutcome& outcome) {
    if (outcome.kind != ContentOutcome::Kind::skipped) return;
    ++contentSkipped_;
    if (outcome.reason == ContentSkipReason::regexTimedOut) ++contentTimedOut_;
    if (outcome.reason == ContentSkipReason::regexSuspended) ++contentSuspended_;
}

void Run::gather(FileItem file) {
    const Frame& frame = stack_.back();
    if (!gathered_) {
        gathered_ = std::make_shared<FolderBatch>();
        gathered_->folder = folders_.back();
        gathered_->path = frame.path;
        gathered_->relativePath = frame.relativePath;
        gathered_->depth = frame.depth + 1;
    }
    gathered_->files.push_back(std::move(file));
}

void Run::startBatch(FolderScans& scans, ReadStallWatcher& watcher) {
    std::shared_ptr<FolderBatch> batch = std::move(gathered_);
    gathered_.reset();
    if (!batch) return;
    scans.collect([this](FolderBatch& tested) { count(tested); });
    if (batch->files.size() >= FolderScans::fewestHandedOver && scans.hasRoom()) {
        scans.handOver(std::move(batch));
        return;
    }
    testBatch(*batch, watcher);
    count(*batch);
}

void Run::testBatch(FolderBatch& batch, ReadStallWatcher& watcher) {
    const std::size_t n = batch.files.size();
    batch.outcomes.assign(n, ContentOutcome::skipped(ContentSkipReason::unreadable));
    batch.examinations.assign(n, std::nullopt);
    for (std::size_t i = 0; i < n; ++i) {
        if (TaskContext::current().stopRequested()) return;
        const FileItem& file = batch.files[i];
        auto outcome = ContentScanner::scanIn(*batch.folder, file, *matcher_, query_.contentSizeCap, regexMatchTimeout_,
                                              clock_, pendingMatches_, match_,
                                              examinedOnRead_ ? &batch.examinations[i] : nullptr);
        if (!outcome) {
            // Not to be read through its folder (larger than a direct read takes): as any other
            // candidate, by its path.
            std::vector<std::string> relative = batch.relativePath;
            relative.push_back(file.name);
            outcome = ContentScanner::scan(SearchHit{batch.path.appending(file.name), file, std::move(relative), batch.depth},
                                           *matcher_, query_.contentSizeCap, regexMatchTimeout_, clock_,
                                           pendingMatches_, match_, *via_, watcher);
        }
        batch.outcomes[i] = *outcome;
    }
}

void Run::count(FolderBatch& batch) {
    if (cancelled()) return;
    for (std::size_t i = 0; i < batch.outcomes.size(); ++i) {
        FileItem& file = batch.files[i];
        if (batch.outcomes[i].kind == ContentOutcome::Kind::match) {
            // A hit is described in full: by the examination of the open file where the listing
            // left it unexamined, else as stat finds it.
            if (examinedOnRead_) {
                if (batch.examinations[i]) {
                    file = std::move(*batch.examinations[i]);
                } else if (auto stat = via_->stat(batch.path.appending(file.name))) {
                    file = std::move(*stat);
                }
            }
            std::vector<std::string> relative = batch.relativePath;
            relative.push_back(file.name);
            FSPath path = batch.path.appending(file.name);
            ScanResult result{SearchHit{std::move(path), std::move(file), std::move(relative), batch.depth},
                              batch.outcomes[i]};
            count(result);
        } else {
            countMiss(batch.outcomes[i]);
        }
    }
}

bool Run::startTests(ScanGroup& group, ReadStallWatcher& watcher, bool mayWait) {
    if (candidates_.empty()) return true;
    while (inFlight_ >= SearchWalker::maxContentTestsInFlight) {
        auto results = group.finished();
        if (!results) break;
        --inFlight_;
        count(*results);
    }
    if (cancelled()) return false;
    if (inFlight_ >= SearchWalker::maxContentTestsInFlight) {
        if (!mayWait) return true;
        inFlight_ = collectOne(group) ? inFlight_ - 1 : 0;
        if (cancelled()) return false;
    }
    group.start([hits = std::move(candidates_), this, watcher = &watcher]() mutable {
        std::vector<ScanResult> results;
        results.reserve(hits.size());
        for (SearchHit& hit : hits) {
            ContentOutcome outcome = ContentScanner::scan(hit, *matcher_, query_.contentSizeCap, regexMatchTimeout_,
                                                          clock_, pendingMatches_, match_, *via_, *watcher);
            results.push_back(ScanResult{std::move(hit), outcome});
        }
        return results;
    });
    candidates_ = {};
    ++inFlight_;
    return true;
}

void Run::walk() {
    // One watcher ends the stalled reads of all the run's content tests; it outlives the group.
    std::optional<ReadStallWatcher> readWatcher;
    if (matcher_) readWatcher.emplace(clock_, SearchEngine::defaultListTimeout);
    ScanGroup group(context_);
    FolderScans scans(context_, [this, &readWatcher](FolderBatch& batch) { testBatch(batch, *readWatcher); });
    bool drain = true;
    while (!stack_.empty()) {
        if (cancelled()) break;
        Frame& frame = stack_.back();
        if (frame.index >= frame.children.size()) {
            if (gathered_) startBatch(scans, *readWatcher);
            pop();
            continue;
        }
        FileItem& child = frame.children[frame.index++];
        if (!visible(child)) continue;

        const std::int64_t childDepth = frame.depth + 1;
        const bool isHit = SearchWalker::matchesCriteria(child, *pattern_, query_);
        const bool mayDescend =
            child.kind == FileKind::directory && (!query_.maxDepth || childDepth < *query_.maxDepth);
        // Paths are built only for the entries that need them: most entries are neither.
        if (!isHit && !mayDescend) continue;
        // A candidate file of a folder open on this thread goes with the folder's other candidates
        // to be tested by the literal test, whose time the file's size bounds.
        if (isHit && matcher_ && child.kind == FileKind::file && literalHere_ && folders_.back() != nullptr &&
            (examinedOnRead_ || child.logicalSize <= ContentScanner::directReadLimit)) {
            gather(std::move(child));
            if (gathered_->files.size() >= FolderScans::mostFilesPerBatch) startBatch(scans, *readWatcher);
            continue;
        }
        FSPath childPath = frame.path.appending(child.name);
        std::vector<std::string> childRelative = frame.relativePath;
        childRelative.push_back(child.name);

        if (isHit) {
            // A hit that is not entered takes its path, names and item along instead of copying
            // them: nothing of it is looked at again.
            SearchHit hit = mayDescend ? SearchHit{childPath, child, childRelative, childDepth}
                                       : SearchHit{std::move(childPath), std::move(child), std::move(childRelative),
                                                   childDepth};
            if (!matcher_) {
                ++matches_;
                emit_(std::move(hit));
            } else if (hit.item.kind == FileKind::file) {
                const bool small = hit.item.logicalSize <= ContentScanner::directReadLimit;
                candidates_.push_back(std::move(hit));
                if (!startTests(group, *readWatcher, !small || candidates_.size() >= testsPerHandOff)) {
                    drain = false;
                    break;
                }
            }
        }

        if (!mayDescend) continue;

        const auto* childInode = child.id.asInode();
        if (rootDevice_ && childInode != nullptr && childInode->dev != *rootDevice_) {
            skip(childPath, Reason::otherDevice);
            continue;
        }
        if (insideCloud(childPath, childRelative)) {
            skip(childPath, Reason::cloudProvider);
            continue;
        }
        if ((child.flags & FileItem::datalessFlag) != 0) {
            skip(childPath, Reason::dataless);
            continue;
        }
        if (!visited_.insert(child.id).second) continue;
        // The files set aside are not kept waiting while a listing is awaited.
        if (matcher_ && !startTests(group, *readWatcher, false)) {
            drain = false;
            break;
        }
        if (gathered_) startBatch(scans, *readWatcher);
        // `frame` may move once the stack grows: nothing of it is used below.
        if (direct_ && enterDirectly(frame.index - 1, child.name, childPath, childRelative, childDepth)) continue;
        auto entered = enter(childPath, std::move(childRelative), childDepth);
        if (entered) {
            push(std::move(*entered));
        } else if (cancelled() || !healthy_) {
            break;
        }
    }
    if (matcher_ && drain && !cancelled() && healthy_) drain = startTests(group, *readWatcher, true);
    if (drain && !cancelled() && gathered_) startBatch(scans, *readWatcher);
    gathered_.reset();
    // Batches no worker has begun are tested here; the walk then waits for those that run.
    const bool counting = drain && !cancelled() && healthy_;
    scans.finish(counting, [this](FolderBatch& batch) { count(batch); });
    if (drain) {
        while (inFlight_ > 0 && collectOne(group)) --inFlight_;
    }
}

std::optional<Frame> Run::enter(const FSPath& path, std::vector<std::string> relativePath, std::int64_t depth) {
    std::optional<ListOutcome> ahead;
    if (auto node = listedAhead_.extract(path)) {
        ahead = awaitListing(*node.mapped(), listTimeout_, clock_, pendingListings_);
        listAhead();
    }
    ListOutcome outcome = ahead ? std::move(*ahead)
                                : SearchWalker::performListing(path, std::move(relativePath), depth, via_, listTimeout_,
                                                               clock_, pendingListings_, listingOptions_);
    if (auto* listed = std::get_if<ListOutcome::Listed>(&outcome.value)) {
        ++directoriesVisited_;
        entriesSeen_ += static_cast<std::int64_t>(listed->frame.children.size());
        skippedEntries_ += listed->skippedCount;
        emitProgressIfDue(path);
        return std::move(listed->frame);
    }
    if (const auto* skipped = std::get_if<ListOutcome::Skipped>(&outcome.value)) {
        skippedDirectories_.push_back(SkippedDirectory{path, skipped->errnoValue, skipped->reason});
        if (skipped->reason == Reason::timedOut) {
            const std::int64_t hanging = pendingListings_->count();
            if (hanging > SearchWalker::stallLimit) {
                stallTimeouts_ = hanging;
                healthy_ = false;
            }
        }
        emitProgressIfDue(path);
    }
    return std::nullopt;
}

bool Run::listRootDirectly(std::optional<AnyError>& failure) {
    auto* direct = dynamic_cast<DirectListing*>(via_.get());
    if (direct == nullptr) return false;
    auto opened = direct->openDirectly(query_.root);
    if (!opened) return false;
    if (!*opened) {
        failure = AnyError(SearchError::rootUnreadable(query_.root, opened->error().errnoValue()));
        return true;
    }
    auto entries = (**opened)->read(directOptions(0));
    if (!entries) {
        failure = AnyError(SearchError::rootUnreadable(query_.root, entries.error().errnoValue()));
        return true;
    }
    direct_ = direct;
    pushListed(query_.root, {}, 0, std::move(*entries), std::move(**opened));
    return true;
}

bool Run::enterDirectly(std::size_t child, const std::string& name, const FSPath& path,
                        std::vector<std::string>& relativePath, std::int64_t depth) {
    SubfolderReader::Opened opened;
    SubfolderReader::Listed entries;
    const auto& reader = readers_.back();
    if (!reader || !reader->take(child, opened, entries)) {
        DirectListing::Folder* parent = folders_.back().get();
        opened = parent != nullptr ? parent->subfolder(name, path) : direct_->openDirectly(path);
        if (opened && *opened) entries = (**opened)->read(directOptions(stack_.size()));
    }
    if (!opened) return false;
    const AnyError* failure = !*opened ? &opened->error() : !*entries ? &entries->error() : nullptr;
    if (failure != nullptr) {
        skippedDirectories_.push_back(SkippedDirectory{path, failure->errnoValue(), Reason::unreadable});
        emitProgressIfDue(path);
        return true;
    }
    pushListed(path, std::move(relativePath), depth, std::move(**entries), std::move(**opened));
    return true;
}

void Run::readAhead() {
    const std::size_t level = stack_.size() - 1;
    const Frame& frame = stack_.back();
    const std::int64_t childDepth = frame.depth + 1;
    if (query_.maxDepth && childDepth >= *query_.maxDepth) return;
    std::vector<SubfolderReader::Slot> slots;
    for (std::size_t i = 0; i < frame.children.size(); ++i) {
        const FileItem& child = frame.children[i];
        if (!entersFolder(child)) continue;
        FSPath childPath = frame.path.appending(child.name);
        if (!query_.cloudRoots.empty()) {
            std::vector<std::string> childRelative = frame.relativePath;
            childRelative.push_back(child.name);
            if (insideCloud(childPath, childRelative)) continue;
        }
        SubfolderReader::Slot slot;
        slot.child = i;
        slot.name = child.name;
        slot.path = std::move(childPath);
        slots.push_back(std::move(slot));
    }
    // A few subfolders are read by the walk when it comes to them: handing them over would cost more.
    if (slots.size() < fewestReadAhead) return;
    auto reader = std::make_shared<SubfolderReader>(folders_.back(), directOptions(level + 1), std::move(slots));
    SubfolderReader::start(reader);
    readers_.back() = std::move(reader);
}

void Run::pushListed(const FSPath& path, std::vector<std::string> relativePath, std::int64_t depth,
                     DirectListing::Folder::Entries entries, std::unique_ptr<DirectListing::Folder> folder) {
    std::int64_t dropped = 0;
    std::erase_if(entries.items, [&](const FileItem& item) {
        if (isUsableEntryName(item.name)) return false;
        ++dropped;
        return true;
    });
    ++directoriesVisited_;
    entriesSeen_ += static_cast<std::int64_t>(entries.items.size());
    skippedEntries_ += entries.skippedCount + dropped;
    emitProgressIfDue(path);
    push(Frame{path, std::move(relativePath), depth, std::move(entries.items), 0}, std::move(folder));
}

void Run::emitProgressIfDue(const FSPath& currentDirectory) {
    if (clock_.now() - lastProgress_ < progressInterval_) return;
    lastProgress_ = clock_.now();
    emit_(SearchProgress{directoriesVisited_, entriesSeen_, currentDirectory});
}

}  // namespace

ListOutcome SearchWalker::readListing(const FSPath& path, std::vector<std::string> relativePath, std::int64_t depth,
                                      FileSystem& via, const filekitcore::ListingOptions& options) {
    const TaskContext context = TaskContext::current();
    auto stream = via.list(path, options);
    std::vector<FileItem> children;
    std::int64_t dropped = 0;
    std::optional<ListingSummary> summary;
    std::optional<AnyError> error;
    while (true) {
        auto next = stream.next(context.stopToken());
        if (!next) {
            error = std::move(next.error());
            break;
        }
        if (!*next) break;
        if (auto* batch = std::get_if<ListingEvent::Batch>(&(*next)->value)) {
            children.reserve(children.size() + batch->items.size());
            for (FileItem& item : batch->items) {
                if (isUsableEntryName(item.name)) {
                    children.push_back(std::move(item));
                } else {
                    ++dropped;
                }
            }
        } else if (const auto* s = (*next)->summary()) {
            summary = *s;
        }
    }
    if (summary) {
        return ListOutcome::listed(Frame{path, std::move(relativePath), depth, std::move(children), 0},
                                   summary->skippedCount + dropped);
    }
    if (context.stopRequested()) return ListOutcome::cancelled();
    if (!error) return ListOutcome::skipped(std::nullopt, Reason::truncated);
    return ListOutcome::skipped(error->errnoValue(), Reason::unreadable);
}

ListOutcome SearchWalker::performListing(const FSPath& path, std::vector<std::string> relativePath, std::int64_t depth,
                                         const std::shared_ptr<FileSystem>& via, ClockDuration timeout, Clock& clock,
                                         const std::shared_ptr<PendingListings>& pending,
                                         const filekitcore::ListingOptions& options) {
    auto race = startListing(path, std::move(relativePath), depth, via, pending, options);
    return awaitListing(*race, timeout, clock, pending);
}

std::expected<void, AnyError> SearchWalker::run(const SearchQuery& query, const std::shared_ptr<FileSystem>& via,
                                                ClockDuration progressInterval, ClockDuration listTimeout,
                                                ClockDuration regexMatchTimeout, Clock& clock,
                                                const std::shared_ptr<PendingMatches>& pendingMatches,
                                                const ContentScanner::Test& match, const Emit& emit) {
    Run run(query, via, progressInterval, listTimeout, regexMatchTimeout, clock, pendingMatches, match, emit);
    return run.execute();
}

filekitcore::ListingOptions::EntryFilter SearchWalker::examinedEntries(std::shared_ptr<const NamePattern> pattern) {
    return [pattern = std::move(pattern)](std::string_view name, FileKind kind) {
        return kind == FileKind::directory || pattern->matches(name);
    };
}

bool SearchWalker::matchesCriteria(const FileItem& item, const NamePattern& pattern, const SearchQuery& query) {
    if (!pattern.matches(item.name)) return false;
    // A size bound asks for files: a folder's or a link's own entry size says nothing about what
    // the user looks for, so those are no hits while a bound is set (the walk still enters folders).
    if (query.minSize || query.maxSize) {
        if (item.kind != FileKind::file) return false;
        if (query.minSize && item.logicalSize < *query.minSize) return false;
        if (query.maxSize && item.logicalSize > *query.maxSize) return false;
    }
    const double modified = secondsOf(item.modified);
    if (query.modifiedAfter && modified < secondsOf(*query.modifiedAfter)) return false;
    if (query.modifiedBefore && modified > secondsOf(*query.modifiedBefore)) return false;
    return true;
}

}  // namespace zorvik::search
