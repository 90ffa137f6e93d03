#pragma once
// When the application sweeps what crashed or killed launches left behind: once at the end of
// start-up, which also takes this launch's instance lock and arms the ledger, then once after
// every volume that is mounted. Local sweeps never overlap: each waits for the one before it.
// Without the lock nothing is swept or shown for the rest of the process's life.
//
// Main thread only; the sweeps themselves run on the workers.

#include "FileOps/Leftovers/InstanceLock.h"
#include "FileOps/Leftovers/LeftoverNotice.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace zorvik::filekitcore {
class FileSystem;
class MainQueue;
class WorkerPool;
}  // namespace zorvik::filekitcore

namespace zorvik::fileops {
class LeftoverLedger;
class LeftoverVolumes;
}  // namespace zorvik::fileops

namespace zorvik::appshell {

class LeftoverSweeps : public std::enable_shared_from_this<LeftoverSweeps> {
public:
    using Done = std::function<void()>;
    struct Environment {
        std::shared_ptr<fileops::LeftoverLedger> ledger;
        std::filesystem::path lockRoot;
        std::shared_ptr<filekitcore::FileSystem> fileSystem;
        filekitcore::MainQueue* mainQueue = nullptr;  // required, outlives the sweeps
        filekitcore::WorkerPool* workers = nullptr;   // required, outlives the sweeps
        // A new view of the volumes for each sweep.
        std::function<std::shared_ptr<const fileops::LeftoverVolumes>()> volumes;
        // Shows the notice in its turn for the window's one sheet; `done` once it is gone.
        std::function<void(const fileops::LeftoverNotice::Text&, Done)> showNotice = [](const auto&, Done done) {
            done();
        };
        // Registers `mounted` for every volume mounted from now on; kept until the process ends.
        std::function<void(std::function<void()> mounted)> observeMounts = [](auto) {};
    };

    static std::shared_ptr<LeftoverSweeps> make(Environment environment);

    // The launch sweep; once.
    void start();
    const std::optional<fileops::InstanceLock>& instanceLock() const { return lock_; }
    // Local sweeps that have ended, the launch sweep included.
    int finishedSweeps() const { return finished_; }
    bool isSweeping() const { return sweeping_; }

private:
    explicit LeftoverSweeps(Environment environment) : environment_(std::move(environment)) {}
    void mounted();
    void sweepOnce();
    void ended(const fileops::SweepReport& report, Done then);

    Environment environment_;
    bool started_ = false;
    bool sweeping_ = false;
    int queued_ = 0;
    int finished_ = 0;
    std::optional<fileops::InstanceLock> lock_;
};

}  // namespace zorvik::appshell
