#include "AppShell/Lifecycle/SingleInstance.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "Platform/InstanceSocket/InstanceClient.h"
#include "Platform/InstanceSocket/InstanceFrame.h"
#include "Platform/InstanceSocket/InstanceListener.h"
#include "Platform/Log.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <thread>

namespace zorvik::appshell {

namespace {

const platform::Log singleInstanceLog("quintaris.zorvik.app", "instance");

bool hasScheme(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = text[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return false;
    }
    return true;
}

// "." and ".." folded away without touching the disk.
std::string lexicallyNormal(const std::string& path) {
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    if (normal.size() > 1 && normal.ends_with('/')) normal.pop_back();
    return normal;
}

}  // namespace

void InstanceInbox::push(std::vector<std::string> urls) {
    std::unique_lock lock(mutex_);
    if (!sink_) return held_.push_back(std::move(urls));
    auto sink = sink_;
    lock.unlock();
    sink(std::move(urls));
}

void InstanceInbox::setSink(Sink sink) {
    std::vector<std::vector<std::string>> held;
    {
        std::lock_guard lock(mutex_);
        sink_ = sink;
        held.swap(held_);
    }
    for (auto& urls : held) sink(std::move(urls));
}

SingleInstance::Holder::Holder() = default;
SingleInstance::Holder::Holder(Holder&&) noexcept = default;
SingleInstance::Holder& SingleInstance::Holder::operator=(Holder&&) noexcept = default;
SingleInstance::Holder::~Holder() = default;

std::vector<std::string> SingleInstance::urlsFromArguments(const std::vector<std::string>& arguments,
                                                           const std::string& workingDirectory) {
    // Options of the toolkit that take the next argument as their value.
    static const std::vector<std::string_view> valued{"-platform", "-platformpluginpath", "-platformtheme", "-plugin",
                                                      "-display", "-geometry", "-qwindowgeometry", "-qwindowicon",
                                                      "-qwindowtitle", "-style", "-stylesheet", "-session"};
    std::vector<std::string> urls;
    bool skipNext = false;
    for (const auto& argument : arguments) {
        if (std::exchange(skipNext, false)) continue;
        if (argument.starts_with('-')) {
            skipNext = std::ranges::find(valued, argument) != valued.end();
            continue;
        }
        if (argument.empty()) continue;
        if (!argument.starts_with('/') && hasScheme(argument)) {
            urls.push_back(argument);
            continue;
        }
        const std::string path =
            lexicallyNormal(argument.starts_with('/') ? argument : workingDirectory + "/" + argument);
        struct stat info {};
        const bool folder = ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        urls.push_back(platform::fileURL(path, folder));
    }
    return urls;
}

InstanceHandOff::Environment SingleInstance::liveEnvironment(const std::filesystem::path& folder) {
    InstanceHandOff::Environment environment;
    environment.clock = &filekitcore::ContinuousClock::shared();
    environment.peers = [folder] { return platform::InstanceElection::isHeld(folder); };
    environment.open = [folder](const std::vector<std::string>& urls) -> std::optional<int> {
        const auto frame = platform::encodeInstanceRequest(urls);
        if (!frame) return EMSGSIZE;
        const auto socket = folder / "instance.sock";
        const auto until = std::chrono::steady_clock::now() + InstanceHandOff::handOffDeadline;
        for (;;) {
            const auto sent = platform::sendInstanceRequest(socket, *frame);
            if (sent) return std::nullopt;
            const bool notYetListening = sent.error() == ENOENT || sent.error() == ECONNREFUSED;
            // The holder binds its socket right after it took the lock: give it that moment.
            if (!notYetListening || !platform::InstanceElection::isHeld(folder) ||
                std::chrono::steady_clock::now() >= until)
                return sent.error();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    return environment;
}

std::variant<int, SingleInstance::Holder> SingleInstance::decide(std::vector<std::string> urls,
                                                                 const platform::EnvLookup& env) {
    Holder holder;
    holder.requests.push_back(std::move(urls));
    const auto folder = platform::instanceFolder(env);
    if (!folder) {
        singleInstanceLog.error("Kein privater Laufzeitordner (POSIX {}): ohne Einzelinstanz gestartet",
                          platform::Public(folder.error()));
        return holder;
    }
    // Each round ends with this process holding the lock, or handing over, or finding the holder
    // gone while its requests were undelivered, which starts the next round.
    for (int round = 0; round < 16; ++round) {
        auto election = platform::InstanceElection::elect(*folder);
        if (election) {
            holder.election.emplace(std::move(*election));
            auto inbox = holder.inbox;
            auto listener = platform::InstanceListener::start(*folder / "instance.sock", [inbox](auto urls) {
                inbox->push(std::move(urls));
                return true;
            });
            if (listener)
                holder.listener = std::move(*listener);
            else
                singleInstanceLog.error("Instanz-Socket nicht geöffnet (POSIX {})", platform::Public(listener.error()));
            return holder;
        }
        if (election.error() != EWOULDBLOCK) {
            singleInstanceLog.error("Instanzsperre nicht prüfbar (POSIX {}): ohne Einzelinstanz gestartet",
                              platform::Public(election.error()));
            return holder;
        }
        InstanceHandOff handOff(liveEnvironment(*folder));
        for (auto& request : holder.requests)
            if (!request.empty()) handOff.receive(std::move(request));
        auto outcome = handOff.run();
        if (outcome.exitStatus) return *outcome.exitStatus;
        holder.requests = std::move(outcome.undelivered);
    }
    singleInstanceLog.error("Keine Einigung mit anderen Instanzen: ohne Einzelinstanz gestartet");
    return holder;
}

}  // namespace zorvik::appshell
