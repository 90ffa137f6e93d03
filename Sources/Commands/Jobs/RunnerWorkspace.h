#pragma once
// What the operation runner uses of the window's workspace store, and the threads it works with.
// The store implements the interface; everything here is used on the main thread only.

#include "Commands/TransientStatus.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileOps/Engine/JobID.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace zorvik::filekitcore {
class MainQueue;
class WorkerPool;
}  // namespace zorvik::filekitcore

namespace zorvik::commands {

class ArchiveStage;
struct CommandServices;
struct OperationDefaults;
struct TransferRegistry;
class JobTracker;
class PaneStore;
class RemoteViewCache;
enum class JobAcceptedKind : std::uint8_t;
enum class PaneSide : std::uint8_t;

class RunnerWorkspace {
public:
    virtual ~RunnerWorkspace() = default;

    virtual CommandServices& services() = 0;
    virtual const OperationDefaults& defaults() const = 0;
    virtual PaneStore& left() = 0;
    virtual PaneStore& right() = 0;
    // The side of the active pane; the write-protection gate names its tab first.
    virtual PaneSide activeSide() const = 0;
    virtual JobTracker& jobs() = 0;
    virtual TransferRegistry& transfersInFlight() = 0;
    // None until the view-copy cache is installed.
    virtual std::shared_ptr<RemoteViewCache> remoteViewCache() const = 0;
    virtual std::unordered_set<fileops::JobID>& viewingJobs() = 0;
    // The folders shown in the window's write-protected tabs.
    virtual const std::unordered_set<filekitcore::FSPath>& writeProtectedFolders() const = 0;
    // True from the moment the application begins to quit.
    virtual bool isShuttingDown() const = 0;
    // Called when a transfer is requested again while it runs; may be empty.
    virtual const std::function<void()>& onDuplicateJob() const = 0;

    // Announces a job taken up for the queue (the count is raised to at least 1).
    virtual void acceptJob(JobAcceptedKind kind, std::int64_t count, const std::vector<filekitcore::FSPath>& sources) = 0;
    // Shows a message in the status line; ignored while shutting down.
    virtual void post(const TransientStatus& status) = 0;
    // "Liste veraltet, neu gelesen." as a failure, and both panes read again.
    virtual void reportStaleListing() = 0;
    // The planning count and its status-line message "Plane …".
    virtual void beginPlanning() = 0;
    virtual void endPlanning() = 0;
    // Holds still the panes showing one of the folders until the job ends.
    virtual void suppressPanes(fileops::JobID job, const std::vector<filekitcore::FSPath>& folders) = 0;
    // Creates the window's archive stager unless the archive book has one; the book's stager,
    // none where the window cannot stage.
    virtual std::shared_ptr<ArchiveStage> wireArchiveStage();

    // The paths whose view copies a fetch of this window is working on; main thread only.
    std::unordered_set<filekitcore::FSPath>& viewFetchesInFlight() { return viewFetchesInFlight_; }
    // The display name of a server for questions and messages; none when the window knows none.
    virtual std::optional<std::string> serverDisplayName(const filekitcore::FSEndpoint&) const { return std::nullopt; }

private:
    std::unordered_set<filekitcore::FSPath> viewFetchesInFlight_;
};

// The store and the two ways the runner reaches threads: the main thread, to which every answer
// comes back (and is dropped once the store is gone), and the workers that run blocking work.
struct RunnerEnvironment {
    std::weak_ptr<RunnerWorkspace> store;
    filekitcore::MainQueue* main = nullptr;
    filekitcore::WorkerPool* workers = nullptr;
    // The context a request is planned in, when it can be stopped and followed from the queue
    // list; the calling thread's otherwise.
    std::optional<filekitcore::TaskContext> planning = std::nullopt;
};

}  // namespace zorvik::commands
