#pragma once
// How the connection manager asks the user: the application's prompt panels implement this.
// Every call comes on the main thread.

#include <functional>
#include <stop_token>

#include "FileKitCore/Remote/RemoteConnection.h"
#include "RemoteFS/Askpass/AskpassPrompt.h"

namespace zorvik::remotefs {

class ConnectionPromptPresenting {
public:
    using Reply = std::function<void(AskpassReply)>;

    virtual ~ConnectionPromptPresenting() = default;

    // Shows one panel for `prompt`, asked while connecting to `label`; `attempt` counts this
    // question within one connect attempt from 1; `savedPasswordRejected` says the password taken
    // from the keyring was just refused. `reply` is called exactly once, on the main thread: with
    // the user's answer, or with a cancel once the user dismissed the panel or `cancel` was
    // requested (the asker no longer needs the answer; the panel then closes).
    virtual void present(const AskpassPrompt& prompt, const filekitcore::RemoteLabel& label, int attempt,
                         bool savedPasswordRejected, std::stop_token cancel, Reply reply) = 0;

    // Tells the user that the server's host key differs from the one on record. Nothing waits.
    virtual void showHostKeyChanged(const filekitcore::HostKeyChange& change,
                                    const filekitcore::RemoteLabel& label) = 0;
};

}  // namespace zorvik::remotefs
