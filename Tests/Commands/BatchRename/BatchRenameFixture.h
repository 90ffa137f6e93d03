#pragma once
// A batch rename store over a real workspace store on real temp folders: the local backend (or a
// faulty one over it), a manual main queue, a manual clock for the store's previews and presets
// kept in memory.

#include "Commands/BatchRename/BatchRenameStore.h"
#include "Commands/BatchRename/RenamePresetStorage.h"
#include "Commands/Jobs/JobTracker.h"
#include "Commands/Workspace/WorkspaceFixture.h"
#include "FileOps/Queue/FileOperationQueue.h"
#include "FileOps/Support/FaultyFileSystem.h"
#include "Search/MatchDeadline.h"

#include <fstream>

namespace zorvik::testsupport {

class MemoryPresets : public commands::RenamePresetStorage {
public:
    std::vector<batchrename::RenamePreset> list;
    int writes = 0;
    const std::vector<batchrename::RenamePreset>& renamePresets() const override { return list; }
    void setRenamePresets(std::vector<batchrename::RenamePreset> presets) override {
        list = std::move(presets);
        ++writes;
    }
};

// Passes every call to the local backend (listings with their options); listings of the folders
// named in `skipping` end with a summary that counts one skipped entry.
class ShapedFileSystem : public FaultyFileSystem {
public:
    explicit ShapedFileSystem(FileSystem& inner) : FaultyFileSystem(inner), inner_(inner) {}
    std::unordered_set<FSPath> skipping;
    Stream<ListingEvent> list(const FSPath& folder) override { return list(folder, ListingOptions::standard()); }
    Stream<ListingEvent> list(const FSPath& folder, const ListingOptions& options) override {
        auto inner = std::make_shared<Stream<ListingEvent>>(inner_.list(folder, options));
        if (!skipping.contains(folder)) return std::move(*inner);
        return makePullStream<ListingEvent>([inner](std::stop_token stop) {
            auto next = inner->next(stop);
            if (next && *next && (*next)->isEnd()) {
                ListingSummary summary;
                summary.skippedCount = 1;
                return StreamNext<ListingEvent>(ListingEvent::end(summary));
            }
            return next;
        });
    }

private:
    FileSystem& inner_;
};

class BatchRenameFixture : public WorkspaceFixture {
protected:
    using BatchRenameStore = commands::BatchRenameStore;
    using RenameRule = batchrename::RenameRule;

    ManualClock previewClock;
    MemoryPresets presets;
    std::shared_ptr<ShapedFileSystem> shaped = std::make_shared<ShapedFileSystem>(*local);
    std::shared_ptr<search::PendingMatches> pending = std::make_shared<search::PendingMatches>(4);
    std::shared_ptr<BatchRenameStore> rename;
    std::vector<BatchRenameStore::Change> changes;
    Subscription renameWatch;

    ~BatchRenameFixture() override {
        renameWatch.cancel();
        if (store && jobQueue) {
            for (const auto& job : store->jobs().jobs()) jobQueue->awaitCompletion(job.id);
        }
        rename.reset();
    }

    void makeStore(BatchRenameStore::Planning planning = {}) {
        BatchRenameStore::Config config;
        config.workspace = store;
        config.fileSystem = shaped;
        config.presets = &presets;
        config.previewClock = &previewClock;
        config.previewPending = pending;
        config.previewPlanning = std::move(planning);
        rename = BatchRenameStore::make(std::move(config));
        renameWatch = rename->observe([this](BatchRenameStore::Change c) { changes.push_back(c); });
    }
    // Builds the workspace on `left` (and an empty "right") with a job queue, and the store.
    void buildOn(const FSPath& left, BatchRenameStore::Planning planning = {}) {
        jobQueue = fileops::FileOperationQueue::make({});
        build(left, folder("right"));
        makeStore(std::move(planning));
    }
    void write(const std::filesystem::path& path, const std::string& content) { std::ofstream(path) << content; }
    std::string read(const std::filesystem::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> names(const std::filesystem::path& folder) {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(folder)) found.push_back(e.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }
    FSPath at(const std::string& relative) { return FSPath::local((temp.path() / relative).string()); }

    // Marks the entries of the left pane with these names (none: the cursor entry counts).
    void mark(const std::vector<std::string>& wanted) {
        std::unordered_set<FileID> ids;
        for (const auto& name : wanted) {
            auto item = entry(store->left(), name);
            ASSERT_TRUE(item.has_value()) << name;
            ids.insert(item->id);
        }
        store->left().setMarked(std::move(ids));
    }
    // A result list in a new tab of the left pane, one hit per path, in order.
    void openResults(const FSPath& root, const std::vector<FSPath>& paths, bool writeProtected = false) {
        std::vector<SearchHit> hits;
        for (const auto& path : paths) {
            auto item = local->stat(path);
            ASSERT_TRUE(item.has_value()) << path.posix();
            hits.push_back(SearchHit{path, *item, {*path.lastComponent()}, 1});
        }
        store->left().openResultsTab(SearchResultsSnapshot(root, "Treffer", std::move(hits),
                                                           HistoryEntry{FSLocation(root), std::nullopt, std::nullopt},
                                                           false, false),
                                     writeProtected);
        store->left().markAll();
    }

    void openStore() {
        bool done = false;
        rename->open([&] { done = true; });
        ASSERT_TRUE(pumpUntil([&] { return done; }));
    }
    void settlePreview() {
        bool done = false;
        rename->awaitPreviewSettled([&] { done = true; });
        ASSERT_TRUE(pumpUntil([&] { return done; }));
    }
    void edit(const std::function<void(RenameRule&)>& change) {
        RenameRule rule = rename->rule();
        change(rule);
        rename->setRule(std::move(rule));
    }
    std::vector<std::string> newNames() {
        std::vector<std::string> shown;
        for (const auto& row : rename->rows()) shown.push_back(row.newName);
        return shown;
    }

    // Runs the main thread, moving the workspace clock on for the tracker's polls, until `done` holds.
    bool runJobsUntil(const std::function<bool()>& done) { return pumpQueueUntil(queue, done, &clock); }
    std::optional<fileops::JobID> start() {
        std::optional<std::optional<fileops::JobID>> answer;
        rename->start([&](std::optional<fileops::JobID> job) { answer = job; });
        EXPECT_TRUE(pumpUntil([&] { return answer.has_value(); }));
        return answer.value_or(std::nullopt);
    }
    // Starts, waits for the job and its hand-over to undo.
    void startAndFinish() {
        auto job = start();
        ASSERT_TRUE(job.has_value());
        ASSERT_TRUE(runJobsUntil([&] {
            return !store->jobs().jobs().empty() && !store->hasRunningJobs() &&
                   store->jobs().terminalJobsBeforeTheirHook().empty();
        }));
        settle();
    }
};

}  // namespace zorvik::testsupport
