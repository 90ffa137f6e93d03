#pragma once
// The context a piece of work runs in: its stop token and the request values that travel with
// the work instead of with the files (the remote request lane, whether link counts are wanted,
// and any number of typed values that a subsystem attaches, one per type).
//
// Every thread has a current context (TaskContext::current()); a Scope installs another one for a
// stretch of code. Work handed to a WorkerPool runs in a child of the submitter's current context,
// so the values follow the work and a stop of the parent reaches the child.

#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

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

    // The value of type T carried by this context (set on it or on an ancestor), or none.
    template <class T>
    std::optional<T> value() const {
        const void* found = findValue(&ValueKey<T>::tag);
        if (found == nullptr) return std::nullopt;
        return *static_cast<const T*>(found);
    }
    // The same context carrying `value` as its value of type T, replacing an earlier one.
    template <class T>
    TaskContext withValue(T value) const {
        return withErasedValue(&ValueKey<T>::tag, std::make_shared<const T>(std::move(value)));
    }
    // The same context carrying no value of type T.
    template <class T>
    TaskContext withoutValue() const {
        return withErasedValue(&ValueKey<T>::tag, nullptr);
    }

    // The calling thread's context.
    static TaskContext current();

    class Scope;

private:
    // One address per type: the key of that type's value.
    template <class T>
    struct ValueKey {
        static constexpr char tag = 0;
    };
    struct Values;
    const void* findValue(const void* key) const;
    TaskContext withErasedValue(const void* key, std::shared_ptr<const void> value) const;

    struct StopNode;
    std::shared_ptr<StopNode> stop_;
    std::shared_ptr<const Values> values_;  // shared with copies and children, replaced on change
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
    TaskContext context_;
    const TaskContext* previous_;
};

// The lane of the calling thread's current context (interactive when nothing is set).
RemoteRequestLane currentRequestLane();
// Whether the calling thread's current context asks for hard-link counts (false when nothing is set).
bool linkCountWanted();

}  // namespace zorvik::filekitcore
