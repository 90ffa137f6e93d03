#pragma once
// The application's end of the password-prompt relay: a private folder with a unix stream
// socket, one accept thread and one thread per relay connection. A connection is served only when
// it comes from the shipped relay program of this user, started under the very ssh registered
// for the question's token; its question is classified, admitted and handed to the handler on a
// worker, and the answer is written back.
//
// The handler's stop token is requested when the relay goes away or the bridge closes.

#include "FileKitCore/Concurrency/Clock.h"
#include "RemoteFS/Askpass/AskpassPrompt.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace zorvik::remotefs {

using AskpassHandler = std::function<AskpassReply(const AskpassRequest&, std::stop_token)>;

// How the connection manager holds the bridge.
class AskpassBridging {
public:
    virtual ~AskpassBridging() = default;
    virtual const std::string& socketPath() const = 0;
    virtual void registerToken(const std::string& token, std::int32_t sshPID, bool unattended) = 0;
    virtual void unregister(const std::string& token) = 0;
    virtual void close() = 0;
};

class AskpassBridge final : public AskpassBridging {
public:
    struct Options {
        std::chrono::milliseconds receiveTimeout{5000};  // the whole request must arrive in time
        filekitcore::Clock* clock = &filekitcore::ContinuousClock::shared();  // the registration wait
    };

    // Makes the private folder in `directory`, the listening socket and the accept thread; never
    // fails: setupErrno() tells whether the bridge works.
    AskpassBridge(const std::string& directory, const std::string& helper, AskpassHandler handler);
    AskpassBridge(const std::string& directory, const std::string& helper, AskpassHandler handler, Options options);
    ~AskpassBridge() override;
    AskpassBridge(const AskpassBridge&) = delete;
    AskpassBridge& operator=(const AskpassBridge&) = delete;

    const std::string& socketPath() const override { return socketPath_; }
    std::optional<int> setupErrno() const { return setupErrno_; }
    const std::string& directoryPath() const { return directoryPath_; }

    // 64 lower-case hexadecimal digits from the system's random source.
    static std::string makeToken();

    void registerToken(const std::string& token, std::int32_t sshPID, bool unattended) override;
    void unregister(const std::string& token) override;
    // Forgets every registration, stops the questions being answered, ends the accept thread and
    // removes the socket and its folder. Later calls do nothing.
    void close() override;

    struct Shared;

private:
    std::string socketPath_;
    std::string directoryPath_;
    std::optional<int> setupErrno_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace zorvik::remotefs
