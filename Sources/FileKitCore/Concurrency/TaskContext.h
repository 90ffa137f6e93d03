#pragma once
// The context a piece of work runs in: its stop token and the request values that travel with
// the work instead of with the files (the remote request lane and whether link counts are wanted).
//
// Every thread has a current context (TaskContext::current()); a Scope installs another one for a
// stretch of code. Work handed to a WorkerPool runs in a child of the submitter's current context,
// so the values follow the work and a stop of the parent reaches the child.

#include <memory>
#include <stop_token>

namespace zorvik::filekitcore {

// Priority of the requests a remote backend sends, highest first.
enum class RemoteRequestLane { interactive, job, background };

class TaskContext {
public:
    // A context that is never stopped, in lane interactive, with link counts not wanted:
    // what a thread sees when nothing was installed.
    TaskContext();

    // A context with a stop source of its own and default values.
    static TaskContext makeRoot();
    // A context with a stop source of its own that is stopped when this one stops; it inherits
    // the lane and the link-count wish.
    TaskContext child() const;

    std::stop_token stopToken() const;
    bool stopRequested() const;
    // Stops this context and its children. Does nothing on a never-stopped context.
    void requestStop() const;

    RemoteRequestLane lane() const { return lane_; }
    bool linkCountWanted() const { return linkCountWanted_; }
    // The same stop state with another value.
    TaskContext withLane(RemoteRequestLane lane) const;
    TaskContext withLinkCountWanted(bool wanted) const;

    // The calling thread's context.
    static TaskContext current();

    class Scope;

private:
    struct StopNode;
    std::shared_ptr<StopNode> stop_;
    RemoteRequestLane lane_ = RemoteRequestLane::interactive;
    bool linkCountWanted_ = false;
};

// Installs a context as the calling thread's current one until destroyed, then restores the
// previous one. Scopes nest; destroy them on their thread, innermost first.
class TaskContext::Scope {
public:
    explicit Scope(TaskContext context);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    TaskContext previous_;
};

// The lane of the calling thread's current context (interactive when nothing is set).
RemoteRequestLane currentRequestLane();
// Whether the calling thread's current context asks for hard-link counts (false when nothing is set).
bool linkCountWanted();

}  // namespace zorvik::filekitcore
