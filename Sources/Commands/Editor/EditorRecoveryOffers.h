#pragma once
// Brings crash copies of unsaved text back: once after start for every copy, and whenever a
// server connection comes up for the copies of files on that server under that account. Each
// copy is put to the user on its own ("Wiederherstellen", "Verwerfen", "Später"); restoring goes
// through the workspace, discarding removes the copy, later leaves it for the next time. Copies
// that cannot be read any more are offered for discarding after the others. A copy's text is
// read from its file only when the user restores it; a copy that can no longer be read by then
// is offered for discarding like the others that cannot.
//
// Main thread only. The questions' answers come back as callbacks; after each answer the open
// editor and the folder are checked again before anything is done. Passes may overlap; a copy
// that is being asked about is not asked about a second time meanwhile (`inFlight`).

#include "Commands/Editor/EditorRecoveryStore.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace zorvik::filekitcore {
class FileSystem;
struct RemoteLabel;
}  // namespace zorvik::filekitcore

namespace zorvik::commands {

class WorkspaceStore;

class EditorRecoveryOffers : public std::enable_shared_from_this<EditorRecoveryOffers> {
public:
    using Connection = std::pair<filekitcore::FSEndpoint, std::shared_ptr<filekitcore::FileSystem>>;

    static std::shared_ptr<EditorRecoveryOffers> make(EditorRecoveryStore store, std::shared_ptr<WorkspaceStore> workspace,
                                                      std::shared_ptr<EditorRecoveryAsking> asker);

    // Asked to connect the server of a copy the user wants restored while that server is not
    // connected; the copy stays and is offered again once the connection is up.
    std::function<void(const EditorRecoverySnapshot&)> connectServer;
    // Takes a German sentence when the folder cannot be read or a copy cannot be discarded.
    std::function<void(const std::string&)> onFailure;

    // The copies being asked about right now.
    const std::set<filekitcore::Uuid>& inFlight() const { return inFlight_; }

    // Every readable copy in the folder's order, then every damaged one. `done` runs once all
    // questions of the pass are answered and carried out.
    void offerAtStart(std::function<void()> done);
    // The copies of files on the server `label.hostText()` under `label.accountText()`.
    void offerOnConnect(const filekitcore::RemoteLabel& label, const filekitcore::FSEndpoint& endpoint,
                        std::shared_ptr<filekitcore::FileSystem> fileSystem, std::function<void()> done);
    // A copy matches when its connection name is `serverName` and it names no account, or the
    // digest of `account`; a copy that names an account needs one.
    void offerOnConnect(const std::string& serverName, const std::optional<std::string>& account,
                        const filekitcore::FSEndpoint& endpoint, std::shared_ptr<filekitcore::FileSystem> fileSystem,
                        std::function<void()> done);

    EditorRecoveryOffers(EditorRecoveryStore store, std::shared_ptr<WorkspaceStore> workspace,
                         std::shared_ptr<EditorRecoveryAsking> asker);

private:
    EditorRecoveryStore store_;
    std::shared_ptr<WorkspaceStore> workspace_;
    std::shared_ptr<EditorRecoveryAsking> asker_;
    std::set<filekitcore::Uuid> inFlight_;

    // The readable copies; a folder that cannot be read is reported and gives none.
    std::optional<std::vector<PendingRecovery>> readPending();
    std::vector<PendingRecovery> pending() { return readPending().value_or(std::vector<PendingRecovery>{}); }
    bool isOpenDocument(const filekitcore::Uuid& id) const;
    void report(const char* sentence);
    void offer(const PendingRecovery& copy, std::optional<Connection> connection, std::function<void()> done);
    void carryOut(const PendingRecovery& copy, const std::optional<Connection>& connection, RecoveryChoice choice,
                  std::function<void()> done);
    void restore(const PendingRecovery& copy, const filekitcore::FSPath& path,
                 std::shared_ptr<filekitcore::FileSystem> fileSystem, std::function<void()> done);
    void offerDamaged(const DamagedRecovery& file, std::function<void()> done);
    void askDamaged(const DamagedRecovery& file, std::function<void()> done);
};

}  // namespace zorvik::commands
