#pragma once
// The steps of connecting an SMB share into a pane tab that are particular to SMB, for the server
// sessions: the tab's label and recent address, the password loop around the connector (at most
// three questions after rejected passwords), the card a failed result shows, and keeping a typed
// password in the keyring after a fresh login.
//
// Main thread only; every `done` runs there.

#include "AppShell/Connect/SMB/SMBConnector.h"
#include "Commands/ConnectionAttempt.h"
#include "FileKitCore/Remote/RemoteConnection.h"
#include "RemoteFS/Connections/KeychainAccount.h"
#include "RemoteFS/Connections/RecentServerAddresses.h"
#include "RemoteFS/Passwords/PasswordOwner.h"
#include "RemoteFS/Passwords/SavedPasswords.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace zorvik::remotefs {
class ConnectionPromptPresenting;
}

namespace zorvik::appshell {

struct SMBTabConnect {
    // The profile's user (even when empty), host and port, 445 when it names none.
    static filekitcore::RemoteLabel label(const remotefs::SMBProfile& profile);
    // Kind smb; an empty user becomes none; the port as the profile holds it; the place's share.
    static remotefs::RecentServerAddress recentAddress(const remotefs::SMBProfile& profile,
                                                       const std::optional<remotefs::ServerPlace>& place);
    // The profile's host, user, port (445 when none), kind smb.
    static remotefs::KeychainAccount keychainAccount(const remotefs::SMBProfile& profile);

    // The card reason of a failed result; none for `ready`.
    static std::optional<commands::SMBCardReason> cardReason(const SMBConnectResult& result);
    // A silent attempt shows a missing password, a wrong password or a missing share quietly.
    static commands::ConnectionAttempt::Phase failurePhase(const commands::SMBCardReason& reason, bool silent);

    struct Outcome {
        SMBConnectResult result;
        // The password typed into the last question answered, when that answer asked to keep it.
        std::shared_ptr<const filekitcore::SecretBytes> remember;
    };
    // The question shown for a password; none when no panel can be shown.
    using Prompter = std::function<remotefs::ConnectionPromptPresenting*()>;

    // Connects through the connector, asking for the password when none is known or the one used
    // was refused: questions numbered 1 to 3, the fourth refusal ends it. `cancel` ends it with
    // `failed(cancelled)`, also while a question is shown.
    static void connectSMB(std::shared_ptr<SMBConnector> connector, Prompter prompter, const remotefs::SMBProfile& profile,
                           const std::optional<remotefs::ServerPlace>& place, const filekitcore::RemoteLabel& label,
                           const remotefs::PasswordOwner& owner, std::stop_token cancel, std::function<void(Outcome)> done);

    struct SaveHooks {
        // The saved profile of this id now, if it still exists.
        std::function<std::optional<remotefs::SMBProfile>(const filekitcore::Uuid&)> savedProfile;
        // Records the password on the saved profile; false when it is gone or names another account.
        std::function<bool(const filekitcore::Uuid&, const remotefs::KeychainAccount&)> noteSavedPassword;
        // Posts a status line (not a failure, 6 s).
        std::function<void(const std::string&)> postStatus;
    };
    static constexpr const char* keyringFailedText = "Das Passwort ließ sich nicht im Schlüsselbund sichern.";

    // Saves the typed password after a fresh login. A profile that switched saving off during the
    // attempt, or was deleted meanwhile, does not keep it.
    static void saveSMBPassword(remotefs::SavedPasswords& passwords, std::shared_ptr<const filekitcore::SecretBytes> secret,
                                const remotefs::SMBProfile& profile, const remotefs::PasswordOwner& owner, bool savedAtStart,
                                remotefs::LoginAttempt attempt, SaveHooks hooks,
                                std::function<void(remotefs::SaveOutcome)> done = {});
};

}  // namespace zorvik::appshell
