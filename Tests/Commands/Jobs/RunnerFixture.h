#pragma once
// A window's workspace as the operation runner sees it, over real temp folders: a scripted
// presenter, a volume resolver with settable answers, a fake store, the manual main queue and a
// worker pool.

#include "Commands/CommandServices.h"
#include "Commands/Jobs/RunnerWorkspace.h"
#include "Commands/Jobs/TransferRegistry.h"
#include "Commands/OperationDefaults.h"
#include "Commands/PaneSide.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileOps/Support/FaultyFileSystem.h"
#include "LocalFS/LocalFS.h"
#include "VolumeTopology/VolumeTopologyCache.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::commands::testing {

using filekitcore::FSPath;

// The faulty backend, passing on also the calls it leaves to the defaults, so that jobs run
// through it as through the local backend.
class FaultyLocalFS : public ::zorvik::testsupport::FaultyFileSystem {
public:
    explicit FaultyLocalFS(filekitcore::FileSystem& inner) : FaultyFileSystem(inner), inner_(inner) {}
    // Holds the backend too: a resolution left behind at its time limit may still reach it after
    // the test has let go of it.
    explicit FaultyLocalFS(std::shared_ptr<filekitcore::FileSystem> inner) : FaultyLocalFS(*inner) {
        keep_ = std::move(inner);
    }

    filekitcore::FSResult<filekitcore::FileKind> resolvedKind(const FSPath& path) override {
        return inner_.resolvedKind(path);
    }
    filekitcore::FSResult<FSPath> resolvedPath(const FSPath& path) override { return inner_.resolvedPath(path); }
    filekitcore::FSResult<filekitcore::FileOwnership> ownership(const FSPath& path) override {
        return inner_.ownership(path);
    }
    filekitcore::FSResult<filekitcore::FileOwnership> adoptMetadata(const FSPath& from, const FSPath& onto) override {
        return inner_.adoptMetadata(from, onto);
    }
    filekitcore::FSResult<void> flushTemp(const FSPath& temp, filekitcore::Durability durability) override {
        return inner_.flushTemp(temp, durability);
    }
    filekitcore::FSResult<std::vector<std::uint8_t>> readLink(const FSPath& path) override {
        return inner_.readLink(path);
    }

private:
    filekitcore::FileSystem& inner_;
    std::shared_ptr<filekitcore::FileSystem> keep_;
};

// Answers each question from its script, in order; an empty script cancels (or declines).
class ScriptedPresenter final : public DialogPresenter {
public:
    std::vector<ConflictRequest> conflictRequests;
    std::deque<std::function<ConflictAnswer(const ConflictRequest&)>> conflictScript;
    std::vector<ConfirmRequest> confirms;
    std::deque<bool> confirmScript;
    std::vector<PresentedError> errors;

    void resolveConflicts(const ConflictRequest& request, std::function<void(ConflictAnswer)> answer) override {
        conflictRequests.push_back(request);
        if (conflictScript.empty()) return answer(ConflictAnswer::cancelled());
        auto next = conflictScript.front();
        if (conflictScript.size() > 1) conflictScript.pop_front();
        answer(next(request));
    }
    void askName(const NameRequest&, std::function<void(std::optional<std::string>)> answer) override {
        answer(std::nullopt);
    }
    void askPattern(const PatternRequest&, std::function<void(std::optional<PatternAnswer>)> answer) override {
        answer(std::nullopt);
    }
    void confirm(const ConfirmRequest& request, std::function<void(bool)> answer) override {
        confirms.push_back(request);
        bool go = false;
        if (!confirmScript.empty()) {
            go = confirmScript.front();
            confirmScript.pop_front();
        }
        answer(go);
    }
    void showSummary(const fileops::JobID&, const fileops::JobSummary&, std::function<void()> shown) override { shown(); }
    void showError(const PresentedError& error, std::function<void()> shown) override {
        errors.push_back(error);
        shown();
    }
};

// An answer giving one verdict for a whole kind.
inline std::function<ConflictAnswer(const ConflictRequest&)> perKind(filekitcore::ConflictKind kind,
                                                                      filekitcore::Verdict verdict) {
    return [=](const ConflictRequest&) {
        ConflictAnswer::Resolved resolved;
        resolved.perKind.emplace(kind, verdict);
        return ConflictAnswer{resolved};
    };
}

class SettableVolumes final : public VolumeResolver {
public:
    std::vector<FSPath> networkVolumes;  // answered true by isNetworkVolume
    bool failing = false;                // every network question fails
    int typeQuestions = 0;

    void fsTypeName(const FSPath&, std::function<void(std::string)> answer) override {
        ++typeQuestions;
        answer("ext4");
    }
    void watcherStatus(const FSPath&, std::function<void(WatcherStatus)> answer) override { answer({}); }
    void isNetworkVolume(const FSPath& path, std::function<void(Answer)> answer) override {
        if (failing) return answer(std::unexpected(VolumeAnswerError{}));
        answer(std::ranges::find(networkVolumes, path) != networkVolumes.end());
    }
    void hasNetworkMount(const FSPath&, std::function<void(Answer)> answer) override {
        if (failing) return answer(std::unexpected(VolumeAnswerError{}));
        answer(false);
    }
};

class FakeWorkspace final : public RunnerWorkspace {
public:
    CommandServices servicesValue;
    OperationDefaults defaultsValue;
    TransferRegistry registry;
    std::unordered_set<fileops::JobID> viewing;
    std::unordered_set<FSPath> protectedFolders;
    bool shuttingDown = false;
    std::function<void()> duplicateHook;
    JobTracker* tracker = nullptr;

    std::vector<std::pair<JobAcceptedKind, std::int64_t>> accepted;
    std::vector<TransientStatus> posted;
    int staleReports = 0;
    int planning = 0;
    int planningBegun = 0;
    std::vector<std::pair<fileops::JobID, std::vector<FSPath>>> suppressed;

    CommandServices& services() override { return servicesValue; }
    const OperationDefaults& defaults() const override { return defaultsValue; }
    PaneStore& left() override { throw std::logic_error("no panes in this fixture"); }
    PaneStore& right() override { throw std::logic_error("no panes in this fixture"); }
    PaneSide activeSide() const override { return PaneSide::left; }
    JobTracker& jobs() override { return *tracker; }
    TransferRegistry& transfersInFlight() override { return registry; }
    std::shared_ptr<RemoteViewCache> cache;
    std::shared_ptr<RemoteViewCache> remoteViewCache() const override { return cache; }
    std::unordered_set<fileops::JobID>& viewingJobs() override { return viewing; }
    const std::unordered_set<FSPath>& writeProtectedFolders() const override { return protectedFolders; }
    bool isShuttingDown() const override { return shuttingDown; }
    const std::function<void()>& onDuplicateJob() const override { return duplicateHook; }
    void acceptJob(JobAcceptedKind kind, std::int64_t count, const std::vector<FSPath>&) override {
        accepted.emplace_back(kind, count);
    }
    void post(const TransientStatus& status) override { posted.push_back(status); }
    void reportStaleListing() override { ++staleReports; }
    void beginPlanning() override {
        ++planning;
        ++planningBegun;
    }
    void endPlanning() override { planning = std::max(0, planning - 1); }
    void suppressPanes(fileops::JobID job, const std::vector<FSPath>& folders) override {
        suppressed.emplace_back(job, folders);
    }
};

class RunnerFixture : public ::testing::Test {
protected:
    platform::testing::TempFolder temp;
    localfs::LocalFS local{std::make_shared<volumetopology::VolumeTopologyCache>()};
    std::shared_ptr<FaultyLocalFS> fs = std::make_shared<FaultyLocalFS>(local);
    std::shared_ptr<ScriptedPresenter> presenter = std::make_shared<ScriptedPresenter>();
    std::shared_ptr<SettableVolumes> volumes = std::make_shared<SettableVolumes>();
    std::shared_ptr<FakeWorkspace> store = std::make_shared<FakeWorkspace>();
    filekitcore::ManualMainQueue main;
    filekitcore::WorkerPool workers{"runner-test", 2};

    RunnerFixture() {
        store->servicesValue.fileSystem = fs;
        store->servicesValue.presenter = presenter;
        store->servicesValue.volumes = volumes;
    }

    RunnerEnvironment env() { return RunnerEnvironment{store, &main, &workers}; }

    FSPath path(const std::string& relative) const { return FSPath::local((temp.path() / relative).string()); }
    FSPath folder(const std::string& relative) const {
        std::filesystem::create_directories(temp.path() / relative);
        return path(relative);
    }
    FSPath file(const std::string& relative, const std::string& bytes = "x") const {
        std::filesystem::create_directories((temp.path() / relative).parent_path());
        std::ofstream(temp.path() / relative, std::ios::binary) << bytes;
        return path(relative);
    }
    std::string read(const std::string& relative) const {
        std::ifstream in(temp.path() / relative, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Runs main-thread work until `done` holds; fails after a generous bound of real time.
    void runUntil(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            main.drain();
            if (done()) return;
            if (std::chrono::steady_clock::now() > limit) {
                FAIL() << "the runner did not answer";
                return;
            }
            main.waitForWork(std::chrono::milliseconds(50));
        }
    }
};

}  // namespace zorvik::commands::testing
