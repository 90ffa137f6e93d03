#pragma once
// One running instance per user session. Before any GUI exists, the process takes the instance
// lock in the private runtime folder; the holder stays and listens on the instance socket beside
// it, every other process hands its requests over and ends. When the holder dies during a
// hand-off, the election runs again, so that exactly one process stays. Qt-free.

#include "AppShell/Lifecycle/InstanceHandOff.h"
#include "Platform/Environment.h"
#include "Platform/InstanceSocket/InstanceElection.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zorvik::platform {
class InstanceListener;
}  // namespace zorvik::platform

namespace zorvik::appshell {

// Requests that reach the running instance over its socket, on the listener's thread: held until
// a sink is set, then handed to it (in order of arrival).
class InstanceInbox {
public:
    using Sink = std::function<void(std::vector<std::string> urls)>;
    void push(std::vector<std::string> urls);
    void setSink(Sink sink);

private:
    std::mutex mutex_;
    Sink sink_;
    std::vector<std::vector<std::string>> held_;
};

struct SingleInstance {
    // What the staying process keeps for its whole life.
    struct Holder {
        std::optional<platform::InstanceElection> election;  // none when the runtime folder is unusable
        std::unique_ptr<platform::InstanceListener> listener;
        std::shared_ptr<InstanceInbox> inbox = std::make_shared<InstanceInbox>();
        // This process's own requests: its arguments, or what a failed hand-off kept.
        std::vector<std::vector<std::string>> requests;
        Holder();
        Holder(Holder&&) noexcept;
        Holder& operator=(Holder&&) noexcept;
        ~Holder();
    };

    // The exit status of a process that handed over, or what the staying process keeps.
    static std::variant<int, Holder> decide(std::vector<std::string> urls,
                                            const platform::EnvLookup& env = platform::systemEnvironment());

    // The socket road to the holder in `folder`: a request sent while nobody listens yet is tried
    // again while the lock is held, within the hand-off's deadline.
    static InstanceHandOff::Environment liveEnvironment(const std::filesystem::path& folder);

    // `zorvik [path|URL …]`: URLs as they are, paths made absolute against `workingDirectory` and
    // turned into file URLs (a folder's ends in "/"); options (beginning with "-") are skipped, and
    // so is the value of a toolkit option that takes one ("-platform offscreen").
    static std::vector<std::string> urlsFromArguments(const std::vector<std::string>& arguments,
                                                      const std::string& workingDirectory);
};

}  // namespace zorvik::appshell
