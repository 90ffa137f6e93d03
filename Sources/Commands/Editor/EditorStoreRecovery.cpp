// The editor store's crash copies of unsaved text, and opening recovered or prefilled text over
// a file.

#include "Commands/Editor/EditorStore.h"

#include "Commands/Localization.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/FileSystem.h"

#include <cerrno>

namespace zorvik::commands {

using namespace filekitcore;

// What a restore or a prefilled opening found on disk.
struct EditorStore::CurrentFile {
    std::optional<std::string> text;
    std::optional<FileIdentity> identity;
    bool noAtomicRename = false;
    std::optional<std::uint32_t> login;
};

// MARK: - The queue

bool EditorStore::hasRecoverySnapshot() const {
    if (!isDirty_ || !recovery || !path_ || !format_) return false;
    return !shownLoadID || shownLoadID() == loadID_;
}

void EditorStore::writeRecoverySnapshot() {
    if (hasRecoverySnapshot()) enqueueRecovery({recoveryID_, true, loadID_});
}

void EditorStore::removeRecoverySnapshot() {
    if (!recovery) return;
    enqueueRecovery({recoveryID_, false, 0});
}

void EditorStore::enqueueRecovery(RecoveryJob job) {
    // A write that has not started yet stands for a newer one of the same document too, unless a
    // removal was queued after it: only the last text needs writing, and a large document would
    // otherwise pile up one copy per pause in typing.
    if (job.isWrite) {
        for (auto it = recoveryQueue_.rbegin(); it != recoveryQueue_.rend(); ++it) {
            if (it->id != job.id) continue;
            if (it->isWrite) {
                it->loadID = job.loadID;
                return;
            }
            break;
        }
    }
    recoveryQueue_.push_back(job);
    runRecovery();
}

void EditorStore::runRecovery() {
    while (!recoveryRunning_) {
        if (recoveryQueue_.empty()) {
            for (auto& waiter : std::exchange(recoveryWaiters_, {})) waiter();
            return;
        }
        const RecoveryJob job = recoveryQueue_.front();
        recoveryQueue_.pop_front();
        std::shared_ptr<const EditorRecoverySnapshot> snapshot;
        if (job.isWrite) {
            // The document moved on or became clean meanwhile: its later requests (or removal) follow.
            if (!hasRecoverySnapshot() || loadID_ != job.loadID || recoveryID_ != job.id) continue;
            auto made = std::make_shared<EditorRecoverySnapshot>();
            made->id = recoveryID_;
            made->path = path_->posix();
            if (path_->isServer()) {
                auto name = connectionNameProvider ? connectionNameProvider(path_->endpoint()) : std::nullopt;
                made->connectionName = name.value_or("SFTP");
                if (connectionAccountProvider) {
                    if (auto account = connectionAccountProvider(path_->endpoint())) {
                        made->accountDigest = EditorRecoverySnapshot::digest(*account);
                    }
                }
            }
            made->text = liveText ? liveText() : recoveredText_.value_or(baseText_);
            made->format = *format_;
            made->base = identity_;
            made->written = std::chrono::system_clock::now();
            snapshot = std::move(made);
        }
        recoveryRunning_ = true;
        workers_.submit([weak = weak_from_this(), queue = &mainQueue_, store = *recovery, job,
                         snapshot = std::move(snapshot)]() mutable {
            const bool ok = snapshot ? store.write(*snapshot).has_value() : store.remove(job.id).has_value();
            // The text is let go of here, not on the main thread.
            snapshot.reset();
            queue->post([weak, ok] {
                auto self = weak.lock();
                if (!self) return;
                self->recoveryRunning_ = false;
                if (!ok && self->onNotice) {
                    self->onNotice(localized("Die Sicherung gegen Abstürze lässt sich nicht schreiben."));
                }
                self->runRecovery();
            });
        });
    }
}

void EditorStore::awaitRecoverySettled(std::function<void()> done) {
    if (!recoveryRunning_ && recoveryQueue_.empty()) return done();
    recoveryWaiters_.push_back(std::move(done));
}

// MARK: - Recovered and prefilled text

void EditorStore::readCurrentFile(const FSPath& path, std::shared_ptr<FileSystem> fs,
                                  std::function<void(EditorStore&, CurrentFile, bool stale)> then) {
    const std::int64_t run = ++generation_;
    const std::int64_t loadID = loadID_;
    const std::optional<std::int64_t> shown = shownLoadID ? std::optional(shownLoadID()) : std::nullopt;
    cancelLoad();
    TaskContext context = TaskContext::makeRoot();
    if (!path.isLocal()) context = context.withLane(RemoteRequestLane::job);
    workers_.submit(context, [weak = weak_from_this(), queue = &mainQueue_, logins = logins_, path, fs, context, run,
                              loadID, shown, then = std::move(then)]() mutable {
        CurrentFile current;
        std::optional<std::vector<std::uint8_t>> data;
        auto loaded = EditorSaver(fs).load(path, context);
        if (loaded) {
            data = std::move(loaded->data);
            current.identity = std::move(loaded->identity);
        } else if (loaded.error().errnoValue() == ENOTSUP) {
            if (auto capped = readCapped(*fs, path, sizeLimit + 1, context)) data = std::move(*capped);
        }
        if (data && static_cast<std::int64_t>(data->size()) <= sizeLimit) {
            if (auto decoded = EditorTextCodec::decode(*data)) {
                current.text = std::move(decoded->text);
            } else {
                current.identity = std::nullopt;
            }
        } else {
            current.identity = std::nullopt;
        }
        if (!path.isLocal()) {
            auto caps = fs->capabilities(path, path);
            current.noAtomicRename = caps && !caps->atomicReplace;
        }
        current.login = serverLogin(*fs, path, *logins);
        queue->post([weak, run, loadID, shown, current = std::move(current), then = std::move(then)]() mutable {
            auto self = weak.lock();
            if (!self) return;
            const std::optional<std::int64_t> shownNow =
                self->shownLoadID ? std::optional(self->shownLoadID()) : std::nullopt;
            const bool stale = self->generation_ != run || self->isDirty_ || self->loadID_ != loadID ||
                               (shown && shownNow != shown);
            if (stale && self->state_ == EditorLoadState::loading()) {
                self->write(self->state_, self->settled_, Field::state);
            }
            then(*self, std::move(current), stale);
        });
    });
}

void EditorStore::showDraft(const FSPath& path, std::shared_ptr<FileSystem> fs, Draft draft) {
    write(path_, std::optional(path), Field::path);
    fs_ = std::move(fs);
    tell(Field::fs);
    write(format_, std::optional(draft.format), Field::format);
    write(identity_, std::move(draft.identity), Field::identity);
    write(baseText_, std::move(draft.baseText), Field::baseText);
    write(recoveryID_, draft.recoveryID, Field::recoveryID);
    write(recoveredText_, std::optional(std::move(draft.text)), Field::recoveredText);
    fileLock_ = draft.fileLock;
    connectionLost_ = false;
    applyReadOnly(draft.readOnly);
    write(isDirty_, true, Field::isDirty);
    settled_ = EditorLoadState::ready();
    anchorTabID_ = std::nullopt;
    ++loadID_;
    tell(Field::loadID);
    write(state_, EditorLoadState::ready(), Field::state);
    remember();
}

void EditorStore::restoreRecovered(const EditorRecoverySnapshot& snapshot, const FSPath& path,
                                   std::shared_ptr<FileSystem> fs, std::function<void(bool)> done) {
    readCurrentFile(path, fs, [snapshot, path, fs, done = std::move(done)](EditorStore& store, CurrentFile current,
                                                                          bool stale) {
        if (stale) {
            if (store.onNotice) {
                store.onNotice(localized("Die Wiederherstellung wurde abgebrochen, weil sich der Editor inzwischen "
                                         "geändert hat. Die Sicherung bleibt liegen."));
            }
            return done(false);
        }
        // Keeping the snapshot's base when the file changed since makes the next save ask.
        std::optional<FileIdentity> kept = current.identity;
        if (snapshot.base && (!current.identity || !current.identity->isSameFile(*snapshot.base))) kept = snapshot.base;
        const auto lock = fileLockOf(path, current.noAtomicRename, current.identity ? current.identity : kept, current.login);
        store.showDraft(path, fs,
                        {.format = snapshot.format,
                         .identity = kept,
                         .baseText = current.text.value_or(std::string()),
                         .recoveryID = snapshot.id,
                         .text = snapshot.text,
                         .fileLock = lock,
                         .readOnly = lock});
        done(true);
    });
}

void EditorStore::adoptTabProtection(bool isProtected) {
    applyReadOnly(isProtected ? std::optional(EditorReadOnlyReason::protectedTab) : fileLock_);
    remember();
}

void EditorStore::openPrefilled(const std::string& text, const FSPath& path, std::shared_ptr<FileSystem> fs,
                                const FileIdentity& expecting, const EditorTextFormat& format,
                                std::optional<EditorReadOnlyReason> readOnly, std::function<void(bool)> done) {
    readCurrentFile(path, fs, [text, path, fs, expecting, format, readOnly,
                               done = std::move(done)](EditorStore& store, CurrentFile current, bool stale) {
        if (stale) {
            if (store.onNotice) {
                store.onNotice(localized("Die Mischung wurde nicht geöffnet, weil sich der Editor inzwischen geändert hat."));
            }
            return done(false);
        }
        if (!current.text) {
            if (store.state_ == EditorLoadState::loading()) store.write(store.state_, store.settled_, Field::state);
            if (store.onNotice) {
                store.onNotice(localized("Die Mischung wurde nicht geöffnet: Die Datei lässt sich nicht als Text lesen."));
            }
            return done(false);
        }
        const auto lock = fileLockOf(path, current.noAtomicRename,
                                     current.identity ? current.identity : std::optional(expecting), current.login);
        store.showDraft(path, fs,
                        {.format = format,
                         .identity = expecting,
                         .baseText = std::move(*current.text),
                         .recoveryID = Uuid::random(),
                         .text = text,
                         .fileLock = lock,
                         .readOnly = readOnly ? readOnly : lock});
        store.writeRecoverySnapshot();
        done(true);
    });
}

}  // namespace zorvik::commands
