#pragma once
// The running instance's side of its socket: accepts one request per connection on a thread of
// its own and hands the URLs of each accepted request to the handler. Qt-free.
//
// A peer of another user (SO_PEERCRED), a frame over the size limit, bad JSON, another version
// and a frame not complete within the read deadline are refused with the byte 0; an accepted
// request gets 1 once the handler has taken it. Nothing from a request is run here.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zorvik::platform {

class InstanceListener {
public:
    // Runs on the listener's thread; answers whether the request is taken.
    using Handler = std::function<bool(std::vector<std::string> urls)>;

    struct Options {
        std::chrono::milliseconds readDeadline{2000};
        // The only user whose requests are taken; the effective user when none.
        std::optional<uid_t> peerUid;
    };

    // Binds `socket` (a name left by a dead holder is removed first: only the holder of the
    // instance lock may call this) and starts listening. Errors are errno values.
    static std::expected<std::unique_ptr<InstanceListener>, int> start(const std::filesystem::path& socket,
                                                                       Handler handler, Options options);
    static std::expected<std::unique_ptr<InstanceListener>, int> start(const std::filesystem::path& socket,
                                                                       Handler handler) {
        return start(socket, std::move(handler), Options{});
    }

    // Stops the thread and removes the socket's name while it is still ours.
    ~InstanceListener();
    InstanceListener(const InstanceListener&) = delete;
    InstanceListener& operator=(const InstanceListener&) = delete;

    const std::filesystem::path& socketPath() const;

private:
    struct State;
    explicit InstanceListener(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace zorvik::platform
