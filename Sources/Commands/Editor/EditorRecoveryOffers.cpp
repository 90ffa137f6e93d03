// The questions that bring crash copies back, one after another.

#include "Commands/Editor/EditorRecoveryOffers.h"

#include "Commands/Localization.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Remote/RemoteConnection.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace zorvik::commands {

using filekitcore::FSEndpoint;
using filekitcore::FSPath;
using filekitcore::Uuid;

namespace {

constexpr const char* unreadableFolder = "Die Sicherungen gegen Abstürze lassen sich nicht lesen.";
constexpr const char* notDiscarded = "Die Sicherung lässt sich nicht verwerfen.";

// Runs `step` for each item in order, each once the one before has called its continuation,
// then `done`.
template <class T>
void inSequence(std::shared_ptr<const std::vector<T>> items, std::size_t index,
                std::function<void(const T&, std::function<void()>)> step, std::function<void()> done) {
    if (index >= items->size()) return done();
    const T& item = (*items)[index];
    step(item, [items, index, step, done = std::move(done)]() mutable {
        inSequence(std::move(items), index + 1, std::move(step), std::move(done));
    });
}

// An answer that is taken once; a second call is ignored.
template <class T>
std::function<void(T)> once(std::function<void(T)> answer) {
    auto slot = std::make_shared<std::function<void(T)>>(std::move(answer));
    return [slot](T value) {
        if (auto taken = std::exchange(*slot, nullptr)) taken(std::move(value));
    };
}

}  // namespace

std::shared_ptr<EditorRecoveryOffers> EditorRecoveryOffers::make(EditorRecoveryStore store,
                                                                 std::shared_ptr<WorkspaceStore> workspace,
                                                                 std::shared_ptr<EditorRecoveryAsking> asker) {
    return std::make_shared<EditorRecoveryOffers>(std::move(store), std::move(workspace), std::move(asker));
}

EditorRecoveryOffers::EditorRecoveryOffers(EditorRecoveryStore store, std::shared_ptr<WorkspaceStore> workspace,
                                           std::shared_ptr<EditorRecoveryAsking> asker)
    : store_(std::move(store)), workspace_(std::move(workspace)), asker_(std::move(asker)) {}

void EditorRecoveryOffers::report(const char* sentence) {
    if (onFailure) onFailure(localized(sentence));
}

std::optional<std::vector<PendingRecovery>> EditorRecoveryOffers::readPending() {
    auto listed = store_.pending();
    if (!listed) {
        report(unreadableFolder);
        return std::nullopt;
    }
    return std::move(*listed);
}

bool EditorRecoveryOffers::isOpenDocument(const Uuid& id) const {
    const auto& editor = workspace_->editor();
    return editor && editor->recoveryID() == id;
}

void EditorRecoveryOffers::offerAtStart(std::function<void()> done) {
    auto copies = std::make_shared<const std::vector<PendingRecovery>>(pending());
    std::weak_ptr<EditorRecoveryOffers> weak = weak_from_this();
    inSequence<PendingRecovery>(
        copies, 0,
        [weak](const PendingRecovery& copy, std::function<void()> next) {
            if (auto self = weak.lock()) self->offer(copy, std::nullopt, std::move(next));
        },
        [weak, done = std::move(done)]() mutable {
            auto self = weak.lock();
            if (!self) return;
            // A damaged list that cannot be read is the same folder that was just reported.
            auto damaged = self->store_.damaged();
            auto files = std::make_shared<const std::vector<DamagedRecovery>>(
                damaged ? std::move(*damaged) : std::vector<DamagedRecovery>{});
            inSequence<DamagedRecovery>(
                files, 0,
                [weak](const DamagedRecovery& file, std::function<void()> next) {
                    if (auto self = weak.lock()) self->offerDamaged(file, std::move(next));
                },
                std::move(done));
        });
}

void EditorRecoveryOffers::offerOnConnect(const filekitcore::RemoteLabel& label, const FSEndpoint& endpoint,
                                          std::shared_ptr<filekitcore::FileSystem> fileSystem,
                                          std::function<void()> done) {
    offerOnConnect(label.hostText(), label.accountText(), endpoint, std::move(fileSystem), std::move(done));
}

void EditorRecoveryOffers::offerOnConnect(const std::string& serverName, const std::optional<std::string>& account,
                                          const FSEndpoint& endpoint,
                                          std::shared_ptr<filekitcore::FileSystem> fileSystem,
                                          std::function<void()> done) {
    const std::optional<std::string> digest =
        account ? std::optional(EditorRecoverySnapshot::digest(*account)) : std::nullopt;
    std::vector<PendingRecovery> matching;
    for (auto& copy : pending()) {
        if (copy.head.connectionName != serverName) continue;
        if (copy.head.accountDigest && copy.head.accountDigest != digest) continue;
        matching.push_back(std::move(copy));
    }
    auto copies = std::make_shared<const std::vector<PendingRecovery>>(std::move(matching));
    std::weak_ptr<EditorRecoveryOffers> weak = weak_from_this();
    const Connection connection{endpoint, std::move(fileSystem)};
    inSequence<PendingRecovery>(
        copies, 0,
        [weak, connection](const PendingRecovery& copy, std::function<void()> next) {
            if (auto self = weak.lock()) self->offer(copy, connection, std::move(next));
        },
        std::move(done));
}

void EditorRecoveryOffers::offer(const PendingRecovery& copy, std::optional<Connection> connection,
                                 std::function<void()> done) {
    const Uuid id = copy.head.id;
    if (!inFlight_.insert(id).second) return done();  // asked about in another pass right now
    if (isOpenDocument(id)) {
        inFlight_.erase(id);
        return done();
    }
    std::weak_ptr<EditorRecoveryOffers> weak = weak_from_this();
    asker_->askRecovery(copy.head, once<RecoveryChoice>([weak, id, connection = std::move(connection),
                                                          done = std::move(done)](RecoveryChoice choice) mutable {
                            auto self = weak.lock();
                            if (!self) return;
                            // While the user answered, the editor may have taken the copy, or
                            // someone else may have removed it.
                            auto finish = [weak, id, done = std::move(done)] {
                                if (auto self = weak.lock()) self->inFlight_.erase(id);
                                done();
                            };
                            if (self->isOpenDocument(id)) return finish();
                            auto listed = self->readPending();
                            if (!listed) return finish();
                            const auto found = std::ranges::find_if(
                                *listed, [&](const PendingRecovery& c) { return c.head.id == id; });
                            if (found == listed->end()) return finish();
                            self->carryOut(*found, connection, choice, std::move(finish));
                        }));
}

void EditorRecoveryOffers::carryOut(const PendingRecovery& copy, const std::optional<Connection>& connection,
                                    RecoveryChoice choice, std::function<void()> done) {
    const EditorRecoverySnapshot& head = copy.head;
    switch (choice) {
        case RecoveryChoice::restore:
            if (!head.isServer()) {
                // The panes' file system: it routes local paths (and every other endpoint).
                return restore(copy, FSPath(FSEndpoint::local(), head.path), workspace_->services().fileSystem,
                               std::move(done));
            }
            if (connection) return restore(copy, FSPath(connection->first, head.path), connection->second, std::move(done));
            if (connectServer) connectServer(head);
            return done();
        case RecoveryChoice::discard:
            if (!store_.remove(head.id)) report(notDiscarded);
            return done();
        case RecoveryChoice::later:
            return done();
    }
    done();
}

void EditorRecoveryOffers::restore(const PendingRecovery& copy, const FSPath& path,
                                   std::shared_ptr<filekitcore::FileSystem> fileSystem, std::function<void()> done) {
    auto snapshot = store_.load(copy);
    if (snapshot) return workspace_->restoreRecoveredEditor(*snapshot, path, std::move(fileSystem), std::move(done));
    // The file changed since it was listed. Gone: as if it had been removed before the answer.
    // Now unreadable: it is put to the user as every copy that cannot be read is.
    if (snapshot.error().operation == EditorRecoveryError::Operation::read && snapshot.error().code == ENOENT)
        return done();
    constexpr std::string_view suffix = ".json";
    const auto fileID = Uuid::parse(std::string_view(copy.fileName).substr(0, copy.fileName.size() - suffix.size()));
    auto damaged = store_.damaged();
    if (!fileID || !damaged) return done();
    const auto file = std::ranges::find_if(*damaged, [&](const DamagedRecovery& d) { return d.id == *fileID; });
    if (file == damaged->end()) return done();
    // The copy's own id is in flight already while its file bears the same name.
    if (*fileID == copy.head.id) return askDamaged(*file, std::move(done));
    offerDamaged(*file, std::move(done));
}

void EditorRecoveryOffers::offerDamaged(const DamagedRecovery& file, std::function<void()> done) {
    if (!inFlight_.insert(file.id).second) return done();
    std::weak_ptr<EditorRecoveryOffers> weak = weak_from_this();
    askDamaged(file, [weak, id = file.id, done = std::move(done)] {
        if (auto self = weak.lock()) self->inFlight_.erase(id);
        done();
    });
}

void EditorRecoveryOffers::askDamaged(const DamagedRecovery& file, std::function<void()> done) {
    std::weak_ptr<EditorRecoveryOffers> weak = weak_from_this();
    asker_->askDamagedRecovery(file, once<RecoveryChoice>([weak, id = file.id, done = std::move(done)](RecoveryChoice choice) {
                                   auto self = weak.lock();
                                   if (!self) return;
                                   if (choice == RecoveryChoice::discard && !self->store_.remove(id))
                                       self->report(notDiscarded);
                                   done();
                               }));
}

}  // namespace zorvik::commands
