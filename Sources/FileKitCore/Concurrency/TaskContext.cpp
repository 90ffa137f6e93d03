#include "FileKitCore/Concurrency/TaskContext.h"

#include <optional>
#include <utility>
#include <vector>

namespace zorvik::filekitcore {

namespace {

// Forwards a parent's stop to a child's stop source.
struct StopForwarder {
    std::stop_source target;
    void operator()() noexcept { target.request_stop(); }
};

// The innermost scope's context, or none. A plain pointer: a thread-local with a destructor is
// noted per thread by the C library (an allocation freed only as the thread ends), and the pools'
// idle threads end detached, possibly still while the process exits.
thread_local const TaskContext* tCurrent = nullptr;

}  // namespace

struct TaskContext::StopNode {
    std::stop_source source;
    std::optional<std::stop_callback<StopForwarder>> parentLink;
};

// A handful of values at most: a list searched in order is the cheapest map.
struct TaskContext::Values {
    std::vector<std::pair<const void*, std::shared_ptr<const void>>> entries;
};

TaskContext::TaskContext() = default;

TaskContext TaskContext::makeRoot() {
    TaskContext context;
    context.stop_ = std::make_shared<StopNode>();
    return context;
}

TaskContext TaskContext::child() const {
    TaskContext context = *this;
    auto node = std::make_shared<StopNode>();
    if (stop_) node->parentLink.emplace(stop_->source.get_token(), StopForwarder{node->source});
    context.stop_ = std::move(node);
    return context;
}

std::stop_token TaskContext::stopToken() const { return stop_ ? stop_->source.get_token() : std::stop_token(); }

bool TaskContext::stopRequested() const { return stop_ && stop_->source.stop_requested(); }

void TaskContext::requestStop() const {
    if (stop_) stop_->source.request_stop();
}

TaskContext TaskContext::withLane(RemoteRequestLane lane) const {
    TaskContext context = *this;
    context.lane_ = lane;
    return context;
}

TaskContext TaskContext::withLinkCountWanted(bool wanted) const {
    TaskContext context = *this;
    context.linkCountWanted_ = wanted;
    return context;
}

const void* TaskContext::findValue(const void* key) const {
    if (!values_) return nullptr;
    for (const auto& [k, v] : values_->entries)
        if (k == key) return v.get();
    return nullptr;
}

TaskContext TaskContext::withErasedValue(const void* key, std::shared_ptr<const void> value) const {
    auto values = std::make_shared<Values>();
    if (values_)
        for (const auto& entry : values_->entries)
            if (entry.first != key) values->entries.push_back(entry);
    if (value) values->entries.emplace_back(key, std::move(value));
    TaskContext context = *this;
    if (values->entries.empty())
        context.values_.reset();
    else
        context.values_ = std::move(values);
    return context;
}

TaskContext TaskContext::current() { return tCurrent ? *tCurrent : TaskContext(); }

TaskContext::Scope::Scope(TaskContext context) : context_(std::move(context)), previous_(std::exchange(tCurrent, &context_)) {}

TaskContext::Scope::~Scope() { tCurrent = previous_; }

RemoteRequestLane currentRequestLane() { return tCurrent ? tCurrent->lane() : TaskContext().lane(); }

bool linkCountWanted() { return tCurrent && tCurrent->linkCountWanted(); }

}  // namespace zorvik::filekitcore
