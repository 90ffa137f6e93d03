#include "RemoteFS/Connections/ProcessGroups.h"

#include "RemoteFS/Transport/ChildProcess.h"

#include <fmt/format.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace zorvik::remotefs {

namespace {

// True when /proc/<pid>/stat names this process as the parent and `pid` as its own group.
// A zombie (exited, not reaped) still counts: its id cannot be taken by anyone else.
bool isOurGroupLeader(std::int32_t pid) {
    std::ifstream file(fmt::format("/proc/{}/stat", pid));
    std::string stat;
    if (!file || !std::getline(file, stat)) return false;
    // "pid (comm) state ppid pgrp …"; the command may hold spaces and parentheses.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    long parent = 0, group = 0;
    if (!(rest >> state >> parent >> group)) return false;
    return parent == ::getpid() && group == pid;
}

}  // namespace

void ProcessGroups::insert(std::int32_t pid) {
    std::lock_guard guard(lock_);
    pids_.insert(pid);
}

void ProcessGroups::remove(std::int32_t pid) {
    std::lock_guard guard(lock_);
    pids_.erase(pid);
}

bool ProcessGroups::contains(std::int32_t pid) const {
    std::lock_guard guard(lock_);
    return pids_.contains(pid);
}

std::vector<std::int32_t> ProcessGroups::snapshot() const {
    std::lock_guard guard(lock_);
    return {pids_.begin(), pids_.end()};
}

void ProcessGroups::killRemaining(const SignalGroup& signalGroup) const {
    for (const std::int32_t group : snapshot()) signalGroup(group, SIGKILL);
}

bool ProcessGroups::signalOwnGroup(std::int32_t group, std::int32_t signal) {
    if (group <= 0 || !isOurGroupLeader(group)) return false;
    return ::kill(-group, signal) == 0;
}

TrackedSSHG::TrackedSSHG(std::shared_ptr<SSHGProcess> inner, std::shared_ptr<ProcessGroups> groups)
    : inner_(std::move(inner)), groups_(std::move(groups)) {}

SSHConfigResolver::Launch TrackedSSHG::tracking(SSHConfigResolver::Launch launch, std::shared_ptr<ProcessGroups> groups) {
    return [launch = std::move(launch), groups = std::move(groups)](
               const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment)
               -> std::expected<std::shared_ptr<SSHGProcess>, ChildProcessError> {
        auto process = launch(arguments, environment);
        if (!process) return std::unexpected(process.error());
        groups->insert((*process)->processID());
        return std::make_shared<TrackedSSHG>(std::move(*process), groups);
    };
}

SSHGOutput TrackedSSHG::collect() {
    SSHGOutput output = inner_->collect();
    groups_->remove(inner_->processID());
    return output;
}

}  // namespace zorvik::remotefs
