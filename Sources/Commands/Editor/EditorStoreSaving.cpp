// The editor store's saving: the save chain and its runs, the reports and copies, taking over
// the version on disk or a merge of it, and leaving or discarding unsaved text.

#include "Commands/Editor/EditorStore.h"

#include "Commands/Editor/LineMerge.h"
#include "Commands/Editor/SaveOutcomeText.h"
#include "Commands/Localization.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/FileSystem.h"

namespace zorvik::commands {

using namespace filekitcore;

namespace {

std::string nameOf(const FSPath& path) { return path.lastComponent().value_or(path.posix()); }

TaskContext saveContext(const FSPath& path) {
    auto context = TaskContext::makeRoot();
    return path.isLocal() ? context : context.withLane(RemoteRequestLane::job);
}

std::set<SaveRefusalAction> only(SaveRefusalAction action) { return {action}; }

}  // namespace

// What one save run keeps for itself.
struct EditorStore::SaveRun {
    std::function<void(bool)> done;
    std::string name;
    std::string text;
    std::vector<std::uint8_t> data;
    FSPath path;
    std::shared_ptr<FileSystem> fs;
    EditorTextFormat format;
    std::int64_t startLoadID = 0;
    std::optional<FileIdentity> startIdentity;  // set before the first attempt
    std::optional<FileIdentity> expected;
    bool hardLinkSplitConfirmed = false;

    void finish(bool saved) {
        if (auto d = std::exchange(done, nullptr)) d(saved);
    }
};

std::optional<std::string> EditorStore::message(const SaveOutcome& outcome, const std::string& name, bool isLocal) {
    return SaveOutcomeText::message(outcome, name, isLocal);
}

std::string EditorStore::shownName() const { return path_ ? nameOf(*path_) : std::string(); }

// MARK: - The save chain

void EditorStore::enqueueSave(Step step) {
    saveSteps_.push_back(std::move(step));
    if (saveRunning_) return;
    saveRunning_ = true;
    // Runs the steps one after another; a step's `next` may come at once or later.
    // The runner holds itself only weakly; the step that runs keeps it through its `next`, so it
    // goes once the queue is empty.
    auto runNext = std::make_shared<std::function<void()>>();
    *runNext = [weak = weak_from_this(), weakRunner = std::weak_ptr<std::function<void()>>(runNext)] {
        auto self = weak.lock();
        auto runner = weakRunner.lock();
        if (!self || !runner) return;
        if (self->saveSteps_.empty()) {
            self->saveRunning_ = false;
            return;
        }
        Step next = std::move(self->saveSteps_.front());
        self->saveSteps_.pop_front();
        auto called = std::make_shared<bool>(false);
        next([runner, called] {
            if (std::exchange(*called, true)) return;
            (*runner)();
        });
    };
    (*runNext)();
}

void EditorStore::save(std::function<void()> done) {
    save([done = std::move(done)](bool) {
        if (done) done();
    });
}

void EditorStore::save(std::function<void(bool)> done) {
    if (!done) done = [](bool) {};
    if (awaitingDecision_) return done(false);
    enqueueSave([weak = weak_from_this(), done = std::move(done)](std::function<void()> next) mutable {
        auto self = weak.lock();
        if (!self) {
            done(false);
            return next();
        }
        self->performSave([done = std::move(done), next = std::move(next)](bool saved) {
            done(saved);
            next();
        });
    });
}

// MARK: - One save run

void EditorStore::performSave(std::function<void(bool)> done) {
    if (!isDirty_) return done(true);
    if (state_ != EditorLoadState::ready() || !path_ || !fs_ || !format_) return done(false);
    auto run = std::make_shared<SaveRun>();
    run->done = std::move(done);
    run->name = nameOf(*path_);
    run->path = *path_;
    run->fs = fs_;
    run->format = *format_;
    auto makeData = [&] {
        run->text = liveText ? liveText() : baseText_;
        run->data = EditorTextCodec::encode(run->text, run->format);
    };
    auto offerCopy = [weak = weak_from_this(), run](SaveRefusalAction action) {
        auto self = weak.lock();
        if (!self || action != SaveRefusalAction::saveCopy) return run->finish(false);
        self->saveCopyOnce(run->data, run->path, run->fs, [run](bool) { run->finish(false); });
    };
    if (readOnly_ && *readOnly_ != EditorReadOnlyReason::disconnected) {
        makeData();
        return report(refusal(*readOnly_), run->name, only(SaveRefusalAction::saveCopy), offerCopy);
    }
    if (shownLoadID && shownLoadID() != loadID_) {
        return report(Refusals::failed(localized("Der Editor zeigt noch eine andere Datei. Nichts wurde gesichert.")),
                      run->name, {}, [run](SaveRefusalAction) { run->finish(false); });
    }
    run->startLoadID = loadID_;
    makeData();
    if (!identity_) {
        return report(Refusals::noAtomicRename(), run->name, only(SaveRefusalAction::saveCopy), offerCopy);
    }
    run->startIdentity = *identity_;
    run->expected = run->startIdentity;
    attempt(run);
}

void EditorStore::attempt(std::shared_ptr<SaveRun> run) {
    if (readOnly_ && *readOnly_ != EditorReadOnlyReason::disconnected) {
        return report(Refusals::failed(localized("Der Tab ist inzwischen schreibgeschützt. Nichts wurde gesichert.")),
                      run->name, only(SaveRefusalAction::saveCopy),
                      [weak = weak_from_this(), run](SaveRefusalAction action) {
                          auto self = weak.lock();
                          if (!self || action != SaveRefusalAction::saveCopy) return run->finish(false);
                          self->saveCopyOnce(run->data, run->path, run->fs, [run](bool) { run->finish(false); });
                      });
    }
    std::optional<FileOwnership> recreatingLike;
    if (!run->expected) recreatingLike = run->startIdentity->ownership;
    auto saver = std::make_shared<EditorSaver>(run->fs, leftovers_);
    const TaskContext context = saveContext(run->path);
    workers_.submit(context, [weak = weak_from_this(), queue = &mainQueue_, saver, run, recreatingLike, context] {
        SaveOutcome outcome =
            saver->save(run->data, run->path, run->expected, run->hardLinkSplitConfirmed, recreatingLike, context);
        queue->post([weak, run, outcome = std::move(outcome)]() mutable {
            auto self = weak.lock();
            if (!self) return run->finish(false);
            switch (outcome.kind) {
                case SaveOutcome::Kind::saved: return self->onSaved(run, std::move(*outcome.identity));
                case SaveOutcome::Kind::conflict: return self->conflictDialogue(run, std::move(outcome.current));
                case SaveOutcome::Kind::refused: break;
            }
            if (outcome.refusal.kind == SaveRefusal::Kind::needsHardLinkConfirmation && !run->hardLinkSplitConfirmed) {
                auto prompter = self->prompter.lock();
                if (!prompter) return run->finish(false);
                self->awaitingDecision_ = true;
                prompter->confirmHardLinkSplit(run->name, [weak, run](bool split) {
                    auto self = weak.lock();
                    if (!self) return run->finish(false);
                    self->awaitingDecision_ = false;
                    if (!split) return run->finish(false);
                    run->hardLinkSplitConfirmed = true;
                    self->attempt(run);
                });
                return;
            }
            self->report(outcome.refusal, run->name, SaveRefusalActions::everything(),
                         [weak, run](SaveRefusalAction action) {
                             auto self = weak.lock();
                             if (!self) return run->finish(false);
                             switch (action) {
                                 case SaveRefusalAction::retry: return self->attempt(run);
                                 case SaveRefusalAction::saveCopy:
                                     return self->saveCopyOnce(run->data, run->path, run->fs,
                                                               [run](bool) { run->finish(false); });
                                 case SaveRefusalAction::reconnectAndSave: {
                                     if (!run->path.isServer() || !self->reconnect) return run->finish(false);
                                     self->awaitingDecision_ = true;
                                     self->reconnect(run->path.endpoint(), [weak, run](bool connected) {
                                         auto self = weak.lock();
                                         if (!self) return run->finish(false);
                                         self->awaitingDecision_ = false;
                                         if (!connected) return run->finish(false);
                                         self->attempt(run);
                                     });
                                     return;
                                 }
                                 case SaveRefusalAction::none: return run->finish(false);
                             }
                         });
        });
    });
}

void EditorStore::onSaved(std::shared_ptr<SaveRun> run, FileIdentity newIdentity) {
    auto record = [weak = weak_from_this(), run, newIdentity = std::move(newIdentity)] {
        auto self = weak.lock();
        if (!self) return run->finish(true);
        if (self->path_ != run->path || self->loadID_ != run->startLoadID) return run->finish(true);
        if (self->connectionLost_) {
            self->connectionLost_ = false;
            self->applyReadOnly(self->readOnlyIfConnected_);
        }
        self->write(self->identity_, std::optional(newIdentity), Field::identity);
        self->write(self->baseText_, run->text, Field::baseText);
        self->remember();
        const std::string current = self->liveText ? self->liveText() : run->text;
        // Byte equality of the UTF-8 texts: the text typed during the save stays unsaved.
        if (current == run->text) {
            self->write(self->isDirty_, false, Field::isDirty);
            if (self->markSaved) self->markSaved();
            self->removeRecoverySnapshot();
        } else {
            self->writeRecoverySnapshot();
        }
        run->finish(true);
    };
    if (run->path.isServer()) return discardViewCopies(run->path, run->fs, std::move(record));
    record();
}

void EditorStore::discardViewCopies(const FSPath& path, std::shared_ptr<FileSystem> fs, std::function<void()> done) {
    if (!onServerFileSaved_) return done();
    onServerFileSaved_(path, [weak = weak_from_this(), path, fs, done = std::move(done)]() mutable {
        auto self = weak.lock();
        if (!self) return done();
        // The link's target may be cached under its own path; resolving asks the server.
        self->workers_.submit(saveContext(path), [weak, queue = &self->mainQueue_, path, fs,
                                                  done = std::move(done)]() mutable {
            auto resolved = fs->resolvedPath(path);
            queue->post([weak, path, resolved = std::move(resolved), done = std::move(done)]() mutable {
                auto self = weak.lock();
                if (!self || !resolved || *resolved == path || !self->onServerFileSaved_) return done();
                self->onServerFileSaved_(*resolved, std::move(done));
            });
        });
    });
}

void EditorStore::conflictDialogue(std::shared_ptr<SaveRun> run, std::optional<LoadedFile> current) {
    auto prompter = this->prompter.lock();
    if (!prompter) return run->finish(false);
    awaitingDecision_ = true;
    auto shared = std::make_shared<std::optional<LoadedFile>>(std::move(current));
    prompter->showConflict(run->text, shared->has_value() ? &**shared : nullptr, run->format,
                           [weak = weak_from_this(), run, shared](ConflictDecision decision) {
        auto self = weak.lock();
        if (!self) return run->finish(false);
        self->awaitingDecision_ = false;
        switch (decision.kind) {
            case ConflictDecision::Kind::saveMine:
                run->expected = shared->has_value() ? std::optional((*shared)->identity) : std::nullopt;
                return self->attempt(run);
            case ConflictDecision::Kind::takeTheirs: {
                if (!shared->has_value()) return run->finish(false);
                auto prompter = self->prompter.lock();
                if (!prompter) return run->finish(false);
                self->awaitingDecision_ = true;
                prompter->confirmTakeTheirs(run->name, [weak, run, shared](bool take) {
                    auto self = weak.lock();
                    if (!self) return run->finish(false);
                    self->awaitingDecision_ = false;
                    if (!take) return run->finish(false);
                    self->adopt(**shared, run->name, [run] { run->finish(false); });
                });
                return;
            }
            case ConflictDecision::Kind::saveMineAsCopy:
                return self->saveCopyOnce(run->data, run->path, run->fs, [weak, run, shared](bool copied) {
                    auto self = weak.lock();
                    if (!self || copied) return run->finish(false);
                    self->conflictDialogue(run, *shared);
                });
            case ConflictDecision::Kind::merged:
                if (self->adoptMerge(decision.merged, run->text, *shared, run->name)) return run->finish(false);
                return self->conflictDialogue(run, *shared);
            case ConflictDecision::Kind::cancel: return run->finish(false);
        }
    });
}

// MARK: - Reports and copies

void EditorStore::report(const SaveRefusal& refusal, const std::string& name, std::set<SaveRefusalAction> offering,
                         std::function<void(SaveRefusalAction)> answer) {
    auto prompter = this->prompter.lock();
    if (!prompter) return answer(SaveRefusalAction::none);
    awaitingDecision_ = true;
    prompter->report(refusal, name, offering,
                     [weak = weak_from_this(), offering, answer = std::move(answer)](SaveRefusalAction action) {
                         auto self = weak.lock();
                         if (self) self->awaitingDecision_ = false;
                         // An action the user was not offered is never acted on.
                         answer(offering.contains(action) ? action : SaveRefusalAction::none);
                     });
}

void EditorStore::saveCopyOnce(std::vector<std::uint8_t> data, FSPath path, std::shared_ptr<FileSystem> fs,
                               std::function<void(bool)> done) {
    FSPath folder = path.isLocal() ? path.parent().value_or(path)
                                   : (localCopyFolder ? localCopyFolder() : FSPath::local("/"));
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::move(data));
    // A folder the user cannot write to is no place to offer: the copy starts in one they can.
    std::function<bool(const FSPath&)> mayWrite = path.isLocal() ? mayWriteIn : nullptr;
    const std::optional<FSPath> fallback =
        mayWrite && writableCopyFolder ? std::optional<FSPath>(writableCopyFolder()) : std::nullopt;
    // Probing names asks the file system: on a worker.
    workers_.submit(saveContext(folder), [weak = weak_from_this(), queue = &mainQueue_, bytes, path, fs, folder,
                                          mayWrite = std::move(mayWrite), fallback,
                                          done = std::move(done)]() mutable {
        if (mayWrite && fallback && !mayWrite(folder)) folder = *fallback;
        std::shared_ptr<FileSystem> probing = fs;
        const std::string name = EditorSaver::freeCopyName(path, 1000, [&](const std::string& candidate) {
            return probing->stat(folder.appending(candidate)).has_value();
        });
        FSPath suggested = folder.appending(name);
        queue->post([weak, bytes, path, fs, suggested = std::move(suggested), done = std::move(done)]() mutable {
            auto self = weak.lock();
            if (!self) return done(false);
            self->askCopyDestination(bytes, path, fs, suggested, std::move(done));
        });
    });
}

void EditorStore::askCopyDestination(std::shared_ptr<std::vector<std::uint8_t>> data, FSPath path,
                                     std::shared_ptr<FileSystem> fs, FSPath suggested, std::function<void(bool)> done) {
    auto prompter = this->prompter.lock();
    if (!prompter) return done(false);
    awaitingDecision_ = true;
    prompter->chooseCopyDestination(suggested, [weak = weak_from_this(), data, path, fs, suggested,
                                                done = std::move(done)](std::optional<FSPath> chosen) mutable {
        auto self = weak.lock();
        if (!self) return done(false);
        self->awaitingDecision_ = false;
        if (!chosen) return done(false);
        const std::string shown = nameOf(*chosen);
        std::optional<FSPath> like;
        if (chosen->endpoint() == path.endpoint()) like = path;
        auto saver = std::make_shared<EditorSaver>(fs, self->leftovers_);
        self->workers_.submit(saveContext(*chosen), [weak, queue = &self->mainQueue_, saver, data, path, fs, suggested,
                                                     chosen = *chosen, like, shown, done = std::move(done)]() mutable {
            SaveOutcome outcome = saver->saveCopy(*data, chosen, like);
            queue->post([weak, data, path, fs, suggested, shown, outcome = std::move(outcome),
                         done = std::move(done)]() mutable {
                auto self = weak.lock();
                if (!self) return done(false);
                if (outcome.kind == SaveOutcome::Kind::saved) {
                    if (self->onNotice) self->onNotice(localized(LocalizationValue("Kopie gesichert als %@.", {shown})));
                    return done(true);
                }
                const SaveRefusal refusal = outcome.kind == SaveOutcome::Kind::conflict
                                                ? Refusals::failed(localized("Die Datei gibt es schon."))
                                                : outcome.refusal;
                self->report(refusal, shown, {SaveRefusalAction::retry, SaveRefusalAction::saveCopy},
                             [weak, data, path, fs, suggested, done = std::move(done)](SaveRefusalAction action) mutable {
                                 auto self = weak.lock();
                                 if (!self || action == SaveRefusalAction::none) return done(false);
                                 self->askCopyDestination(data, path, fs, suggested, std::move(done));
                             });
            });
        });
    });
}

// MARK: - Taking over the other version and merging

namespace {

// The lock of a version taken over from disk.
std::optional<EditorReadOnlyReason> takenOverLock(std::optional<EditorReadOnlyReason> previous, const FSPath& path,
                                                  const FileOwnership& o, std::optional<std::uint32_t> login) {
    if (previous == EditorReadOnlyReason::noAtomicRename) return previous;
    if (path.isLocal()) {
        if (o.replaceAccess) {
            return o.replaceAccess->isAllowed() ? std::nullopt : std::optional(EditorReadOnlyReason::notWritable);
        }
        const SaveUser user = SaveUser::current();
        const std::vector<std::uint32_t> groups(user.groups.begin(), user.groups.end());
        return o.allowsWriting(user.uid, groups) ? std::nullopt : std::optional(EditorReadOnlyReason::notWritable);
    }
    if ((o.permissions & 0222) == 0) return EditorReadOnlyReason::notWritable;
    if (!login || *login == 0) return std::nullopt;
    const std::uint16_t bits = *login == o.uid ? 0200 : 0022;
    return (o.permissions & bits) != 0 ? std::nullopt : std::optional(EditorReadOnlyReason::notWritable);
}

}  // namespace

void EditorStore::adopt(LoadedFile file, const std::string& name, std::function<void()> done) {
    if (!path_ || !fs_) return done();
    const FSPath keptPath = *path_;
    const std::shared_ptr<FileSystem> keptFS = fs_;
    auto decoded = EditorTextCodec::decode(file.data);
    if (!decoded) {
        return report(Refusals::failed(localized("Die Datei auf der Platte lässt sich nicht als Text öffnen.")), name, {},
                      [done = std::move(done)](SaveRefusalAction) { done(); });
    }
    const std::int64_t generation = generation_;
    const std::int64_t loadID = loadID_;
    const std::optional<std::string> viewText = liveText ? std::optional(liveText()) : std::nullopt;
    workers_.submit(saveContext(keptPath), [weak = weak_from_this(), queue = &mainQueue_, logins = logins_, keptPath,
                                            keptFS, file = std::move(file), decoded = std::move(*decoded), generation,
                                            loadID, viewText, done = std::move(done)]() mutable {
        const auto login = serverLogin(*keptFS, keptPath, *logins);
        queue->post([weak, keptPath, keptFS, file = std::move(file), decoded = std::move(decoded), generation, loadID,
                     viewText, login, done = std::move(done)]() mutable {
            auto self = weak.lock();
            if (!self) return done();
            auto notice = [&](const char* text) {
                if (self->onNotice) self->onNotice(localized(text));
                done();
            };
            if (self->path_ != keptPath || self->generation_ != generation || self->loadID_ != loadID) {
                return notice("Die andere Fassung wurde nicht übernommen, weil sich der Editor inzwischen geändert hat.");
            }
            const std::optional<std::string> nowText =
                self->liveText ? std::optional(self->liveText()) : std::nullopt;
            if (nowText != viewText) {
                return notice(
                    "Die andere Fassung wurde nicht übernommen, weil sich der Text im Editor inzwischen geändert hat.");
            }
            self->write(self->isDirty_, false, Field::isDirty);
            if (self->markSaved) self->markSaved();
            ++self->generation_;
            self->cancelLoad();
            self->write(self->path_, std::optional(keptPath), Field::path);
            self->write(self->cardEntry_, std::optional<FSPath>(), Field::cardEntry);
            self->fs_ = keptFS;
            self->tell(Field::fs);
            self->write(self->format_, std::optional(decoded.format), Field::format);
            self->write(self->identity_, std::optional(file.identity), Field::identity);
            self->write(self->baseText_, std::move(decoded.text), Field::baseText);
            self->write(self->recoveredText_, std::optional<std::string>(), Field::recoveredText);
            self->fileLock_ = takenOverLock(self->fileLock_, keptPath, file.identity.ownership, login);
            self->connectionLost_ = false;
            std::optional<EditorReadOnlyReason> reason = self->readOnlyIfConnected_;
            if (reason == EditorReadOnlyReason::notWritable) reason = std::nullopt;
            self->applyReadOnly(reason ? reason : self->fileLock_);
            self->settled_ = EditorLoadState::ready();
            ++self->loadID_;
            self->tell(Field::loadID);
            self->write(self->state_, EditorLoadState::ready(), Field::state);
            self->remember();
            self->removeRecoverySnapshot();
            done();
        });
    });
}

bool EditorStore::adoptMerge(const std::string& merged, const std::string& mine, const std::optional<LoadedFile>& current,
                             const std::string& name) {
    if (!current || !format_) return false;
    auto refuse = [&](const char* text) {
        report(Refusals::failed(localized(text)), name, {}, [](SaveRefusalAction) {});
        return false;
    };
    auto decoded = EditorTextCodec::decode(current->data);
    if (!decoded || !LineMerge::canMerge(decoded->format, *format_)) {
        return refuse("Die Mischung ist nicht möglich: Kodierung oder BOM der beiden Fassungen sind verschieden.");
    }
    if (readOnly_) return refuse("Der Editor ist gerade nur lesbar. Die Mischung wurde nicht übernommen.");
    const std::string viewText = liveText ? liveText() : mine;
    if (viewText != mine || !replaceText) {
        return refuse("Der Text im Editor hat sich verändert. Die Mischung wurde nicht übernommen.");
    }
    const std::pair<std::optional<FileIdentity>, std::string> before{identity_, baseText_};
    const std::pair<std::optional<FileIdentity>, std::string> after{current->identity, decoded->text};
    replaceText(merged);
    if (!liveText || liveText() != merged) {
        return refuse("Der Text im Editor ließ sich nicht ersetzen. Die Mischung wurde nicht übernommen.");
    }
    write(identity_, after.first, Field::identity);
    write(baseText_, after.second, Field::baseText);
    remember();
    if (registerMergeUndo) {
        auto apply = [weak = weak_from_this()](const std::pair<std::optional<FileIdentity>, std::string>& to) {
            auto self = weak.lock();
            if (!self) return;
            self->write(self->identity_, to.first, Field::identity);
            self->write(self->baseText_, to.second, Field::baseText);
            self->remember();
        };
        registerMergeUndo([apply, before] { apply(before); }, [apply, after] { apply(after); });
    }
    writeRecoverySnapshot();
    return true;
}

// MARK: - Leaving and discarding

void EditorStore::decideLeaving(EditorExitWay, std::function<void(bool)> answer) {
    if (!isDirty_) return answer(true);
    if (askingToLeave_) return answer(false);
    if (awaitingDecision_) {
        if (auto p = prompter.lock()) p->cancelOpenComparison();
    }
    // The question waits for the saves before it; it is a step of the chain itself only while
    // it waits, so that the save it may ask for can run.
    enqueueSave([weak = weak_from_this(), answer = std::move(answer)](std::function<void()> next) mutable {
        next();
        auto self = weak.lock();
        if (!self) return answer(false);
        if (!self->isDirty_) return answer(true);
        if (self->askingToLeave_) return answer(false);
        self->askingToLeave_ = true;
        auto prompter = self->prompter.lock();
        auto decided = [weak, answer = std::move(answer)](DirtyChoice choice) mutable {
            auto self = weak.lock();
            if (!self) return answer(false);
            self->awaitingDecision_ = false;
            switch (choice) {
                case DirtyChoice::save:
                    return self->save([weak, answer = std::move(answer)](bool saved) mutable {
                        auto self = weak.lock();
                        if (!self) return answer(false);
                        self->askingToLeave_ = false;
                        answer(saved && !self->isDirty_);
                    });
                case DirtyChoice::discard:
                    self->discardChanges();
                    self->askingToLeave_ = false;
                    return answer(true);
                case DirtyChoice::cancel:
                    self->askingToLeave_ = false;
                    return answer(false);
            }
        };
        if (!prompter) return decided(DirtyChoice::cancel);
        self->awaitingDecision_ = true;
        prompter->askUnsaved(self->shownName(), std::move(decided));
    });
}

void EditorStore::confirmLeaving(EditorExitWay way, std::function<void(bool)> answer) {
    decideLeaving(way, [weak = weak_from_this(), way, answer = std::move(answer)](bool mayLeave) {
        auto self = weak.lock();
        if (self && mayLeave &&
            (way == EditorExitWay::closeWindow || way == EditorExitWay::quit || way == EditorExitWay::updaterRestart)) {
            self->isTearingDown_ = true;
            self->applyReadOnly(self->readOnlyIfConnected_);
        }
        answer(mayLeave);
    });
}

void EditorStore::discardChanges() {
    write(isDirty_, false, Field::isDirty);
    if (markSaved) markSaved();
    write(recoveredText_, std::optional<std::string>(), Field::recoveredText);
    removeRecoverySnapshot();
    ++loadID_;
    tell(Field::loadID);
    remember();
}

}  // namespace zorvik::commands
