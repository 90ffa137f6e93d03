#pragma once
// A pane store on a scripted backend, a manual main queue and a manual clock.

#include "ArchiveFS/Library/ArchiveError.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "Commands/ArchiveBook.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Pane/PaneTreeWalker.h"
#include "Commands/Support/PumpQueue.h"
#include "Commands/Support/ScriptedFileSystem.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/OneShot.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

namespace zorvik::testsupport {

using namespace zorvik::commands;

inline FileItem item(std::uint64_t ino, std::string name, FileKind kind = FileKind::file, std::int64_t size = 0) {
    FileItem i;
    i.id = FileID::inode(1, ino);
    i.name = std::move(name);
    i.kind = kind;
    i.logicalSize = size;
    i.modified = {1'700'000'000, 0};
    return i;
}

class FakeRegistry : public ArchiveRegistry {
public:
    FSResult<ArchiveID> registerArchive(const FSPath& origin, const std::string& localFile,
                                        const std::optional<ArchiveID>&) override {
        std::lock_guard lock(mutex);
        calls.push_back({origin, localFile});
        return answer;
    }
    void setObserver(Observer o) override {
        std::lock_guard lock(mutex);
        observer = std::move(o);
    }
    std::optional<archivefs::ArchiveInfo> info(const ArchiveID& id) override {
        std::lock_guard lock(mutex);
        if (!known.contains(id.uuid)) return std::nullopt;
        return archivefs::ArchiveInfo{};
    }
    void release(const ArchiveID& id) override {
        std::lock_guard lock(mutex);
        released.push_back(id);
        known.erase(id.uuid);
    }
    void cancelIndexRun(const ArchiveID& id) override {
        std::lock_guard lock(mutex);
        cancelledRuns.push_back(id);
    }
    void abortRun(const ArchiveID& id, const archivefs::ArchiveError&) override {
        std::lock_guard lock(mutex);
        abortedRuns.push_back(id);
    }
    bool hasIndex(const ArchiveID&) override { return false; }
    FSResult<std::shared_ptr<const archivefs::ArchiveIndex>> index(const ArchiveID&) override {
        return std::unexpected(AnyError(PosixError(ENOENT)));
    }
    bool hasVerifiedPassphrase(const ArchiveID&, std::int64_t) override { return false; }
    std::optional<archivefs::ArchiveItemNote> note(const FileID& item, const ArchiveID&) override {
        std::lock_guard lock(mutex);
        auto it = notes.find(item);
        return it == notes.end() ? std::nullopt : std::optional(it->second);
    }
    std::vector<ArchiveID> releasedIDs() {
        std::lock_guard lock(mutex);
        return released;
    }
    std::mutex mutex;
    std::vector<std::pair<FSPath, std::string>> calls;
    FSResult<ArchiveID> answer = ArchiveID();
    Observer observer;
    std::set<Uuid> known;
    std::vector<ArchiveID> released;
    std::vector<ArchiveID> cancelledRuns;
    std::vector<ArchiveID> abortedRuns;
    std::unordered_map<FileID, archivefs::ArchiveItemNote> notes;
};

class FakeArchiveBook : public ArchiveBook {
public:
    void attach(std::weak_ptr<PaneStore>) override { ++attached; }
    void sweep() override { ++sweeps; }
    void listingStarted(const ArchiveID& id) override { started.push_back(id); }
    bool isCurrent(const ArchiveID& id) override { return current.contains(id.uuid); }
    void noteOrigin(const ArchiveID& id, const FSPath& file, const std::optional<ArchiveID>&) override {
        origins[id.uuid] = file;
    }
    std::optional<FSPath> origin(const ArchiveID& id) const override {
        auto it = origins.find(id.uuid);
        return it == origins.end() ? std::nullopt : std::optional(it->second);
    }
    void beginOpening(const ArchiveID& id) override { opening.insert(id.uuid); }
    void endOpening(const ArchiveID& id) override { opening.erase(id.uuid); }
    std::shared_ptr<ArchiveRegistry> registry() override { return registryFake; }
    void drop(const ArchiveID& id) override {
        dropped.push_back(id);
        origins.erase(id.uuid);
    }
    void markChanged(const ArchiveID& id) override { changed.push_back(id); }
    std::optional<ArchiveStatus> status(const ArchiveID&) const override { return std::nullopt; }
    std::vector<ArchiveID> dropped;
    std::vector<ArchiveID> changed;

    int attached = 0;
    int sweeps = 0;
    std::vector<ArchiveID> started;
    std::set<Uuid> current;
    std::set<Uuid> opening;
    std::map<Uuid, FSPath> origins;
    std::shared_ptr<FakeRegistry> registryFake = std::make_shared<FakeRegistry>();
};

class FakeTreeWalker : public PaneTreeWalker {
public:
    FSResult<std::vector<FileItem>> walk(const FSPath& root, FileSystem&) override {
        {
            std::lock_guard lock(mutex);
            ++walks;
        }
        if (endless) {
            // Runs until its task is stopped, as a walk of a huge tree would.
            std::unique_lock lock(mutex);
            wake.wait(lock, TaskContext::current().stopToken(), [&] { return released; });
            if (!released) ++stopped;
            return std::unexpected(AnyError(CancellationError()));
        }
        if (gate) gate->wait();
        return answer(root);
    }
    // Ends the endless walks still running.
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        wake.notify_all();
    }
    int stoppedCount() {
        std::lock_guard lock(mutex);
        return stopped;
    }
    std::mutex mutex;
    int walks = 0;
    int stopped = 0;
    std::atomic<bool> endless = false;
    bool released = false;
    std::condition_variable_any wake;
    std::shared_ptr<OneShot<bool>> gate;
    std::function<FSResult<std::vector<FileItem>>(const FSPath&)> answer = [](const FSPath&) {
        return FSResult<std::vector<FileItem>>(std::vector<FileItem>{});
    };
    int walkCount() {
        std::lock_guard lock(mutex);
        return walks;
    }
};


class PaneFixture : public ::testing::Test {
protected:
    ManualMainQueue queue;
    ManualClock clock;
    std::shared_ptr<ScriptedFileSystem> fs = std::make_shared<ScriptedFileSystem>();
    std::shared_ptr<FakeArchiveBook> book = std::make_shared<FakeArchiveBook>();
    std::shared_ptr<FakeTreeWalker> walker = std::make_shared<FakeTreeWalker>();
    WorkerPool workers{"pane-test", 8};
    WorkerPool waiters{"pane-test-wait", 64};
    WorkerPool sizeWalkers{"pane-test-size", 2};
    WorkerPool archiveWorkers{"pane-test-arch", 2};
    WorkerPool resolvers{"pane-test-res", 4};
    std::shared_ptr<PaneStore> store;

    ~PaneFixture() override {
        fs->releaseResolutions();
        walker->release();
        store.reset();
        queue.drain();
    }

    PaneStore::Config config() {
        PaneStore::Config c;
        c.fileSystem = fs;
        c.archives = book;
        c.mainQueue = &queue;
        c.workers = &workers;
        c.waiters = &waiters;
        c.sizeWalkers = &sizeWalkers;
        c.archiveWorkers = &archiveWorkers;
        c.resolvers = &resolvers;
        c.clock = &clock;
        c.treeWalker = walker;
        return c;
    }

    void open(const FSPath& start) { store = PaneStore::make(config(), start); }

    // Runs posted work until `done` holds (gives up after a few seconds of real time).
    bool pumpUntil(const std::function<bool()>& done) { return pumpQueueUntil(queue, done); }
    // Runs posted work until the active listing has settled and nothing is left to run.
    void settle() {
        ASSERT_TRUE(pumpUntil([&] { return !store->pane().listing.isLoading(); }));
        bool resolved = false;
        store->awaitResolveSettled([&] { resolved = true; });
        ASSERT_TRUE(pumpUntil([&] { return resolved; }));
        while (queue.waitForWork(std::chrono::milliseconds(20))) queue.drain();
    }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto& i : store->visibleEntries()) out.push_back(i.name);
        return out;
    }
    std::optional<std::string> cursorName() const {
        auto item = store->cursorItem();
        return item ? std::optional(item->name) : std::nullopt;
    }
    std::set<std::string> markedNames() const {
        std::set<std::string> out;
        for (auto& i : store->pane().entries) {
            if (store->pane().marked.contains(store->pane().key(i))) out.insert(i.name);
        }
        return out;
    }
};

}  // namespace zorvik::testsupport
