// The editor store's state, its bindings and following the cursor, and the loads that following
// starts.

#include "Commands/Editor/EditorStore.h"

#include "Commands/ArchiveBook.h"
#include "Commands/Archives/ArchiveTransferTexts.h"
#include "Commands/Localization.h"
#include "Commands/Pane/PaneStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/HugePages.h"
#include "FileKitCore/Text/EntryNameRules.h"
#include "Platform/XdgFolders.h"

#include <unistd.h>

#include <cerrno>

namespace zorvik::commands {

using namespace filekitcore;

namespace {

std::string unreadableText() { return localized("Die Datei lässt sich nicht lesen."); }
std::string linkGoneText() { return localized("Das Ziel des Verweises gibt es nicht mehr."); }
std::string folderText() { return localized("Ordner lassen sich nicht im Editor öffnen."); }
std::string viewInArchiveText() { return localized("Im Archiv mit F3 ansehen"); }

std::optional<EditorReadOnlyReason> tabProtection(const PaneStore& pane) {
    const TabState& tab = pane.stack().active();
    if (tab.userWriteProtected || tab.pane.location.path.isArchive()) return EditorReadOnlyReason::protectedTab;
    return std::nullopt;
}

// Runs the callbacks once, however often it is asked.
struct Once {
    std::function<void()> fn;
    void operator()() {
        if (auto f = std::exchange(fn, nullptr)) f();
    }
};

}  // namespace

// One load: its stop state and the requests that wait for it to end.
struct EditorStore::LoadTask {
    TaskContext context;
    std::vector<std::function<void()>> waiting;
    bool ended = false;

    void whenEnded(std::function<void()> fn) {
        if (!fn) return;
        if (ended) return fn();
        waiting.push_back(std::move(fn));
    }
    void end() {
        if (ended) return;
        ended = true;
        for (auto& fn : std::exchange(waiting, {})) fn();
    }
};

// MARK: - Login cache

std::optional<std::uint32_t> EditorStore::LoginCache::known(const FSEndpoint& endpoint) const {
    std::lock_guard lock(mutex_);
    for (const auto& [e, uid] : uids_) {
        if (e == endpoint) return uid;
    }
    return std::nullopt;
}

void EditorStore::LoginCache::store(const FSEndpoint& endpoint, std::uint32_t uid) {
    std::lock_guard lock(mutex_);
    for (auto& [e, known] : uids_) {
        if (e == endpoint) {
            known = uid;
            return;
        }
    }
    uids_.emplace_back(endpoint, uid);
}

void EditorStore::LoginCache::forget(const FSEndpoint& endpoint) {
    std::lock_guard lock(mutex_);
    std::erase_if(uids_, [&](const auto& entry) { return entry.first == endpoint; });
}

// MARK: - Creation and observation

std::shared_ptr<EditorStore> EditorStore::make(std::shared_ptr<SaveLeftovers> leftovers, MainQueue& mainQueue,
                                               WorkerPool& workers) {
    return std::shared_ptr<EditorStore>(new EditorStore(std::move(leftovers), mainQueue, workers));
}

EditorStore::EditorStore(std::shared_ptr<SaveLeftovers> leftovers, MainQueue& mainQueue, WorkerPool& workers)
    : mainQueue_(mainQueue), workers_(workers), leftovers_(std::move(leftovers)) {
    localCopyFolder = [] { return FSPath::local(platform::downloadsFolder().string()); };
    mayWriteIn = [](const FSPath& folder) { return ::access(folder.posix().c_str(), W_OK | X_OK) == 0; };
    writableCopyFolder = [] {
        const auto folders = platform::XdgFolders::fromEnvironment();
        return FSPath::local(folders ? folders->home.string() : std::string("/"));
    };
}

EditorStore::~EditorStore() {
    *alive_ = false;
    if (loadTask_) loadTask_->context.requestStop();
}

Subscription EditorStore::observe(std::function<void(Field)> changed) { return observers_.subscribe(std::move(changed)); }

void EditorStore::onMain(std::function<void(EditorStore&)> body) {
    mainQueue_.post([weak = weak_from_this(), body = std::move(body)] {
        if (auto self = weak.lock()) body(*self);
    });
}

std::vector<std::int64_t> EditorStore::bindingIDs() const {
    std::vector<std::int64_t> ids;
    for (const auto& [id, binding] : bindings_) ids.push_back(id);
    return ids;
}

// MARK: - Read-only rule, settling and bindings

void EditorStore::applyReadOnly(std::optional<EditorReadOnlyReason> reason) {
    readOnlyIfConnected_ = reason;
    std::optional<EditorReadOnlyReason> effective = reason;
    if (isTearingDown_) {
        effective = EditorReadOnlyReason::closing;
    } else if (connectionLost_) {
        effective = reason == EditorReadOnlyReason::protectedTab ? EditorReadOnlyReason::protectedTab
                                                                 : EditorReadOnlyReason::disconnected;
    }
    write(readOnly_, effective, Field::readOnly);
}

void EditorStore::settle(EditorLoadState state, std::optional<FSPath> entry) {
    write(recoveredText_, std::optional<std::string>(), Field::recoveredText);
    write(path_, std::optional<FSPath>(), Field::path);
    write(cardEntry_, std::move(entry), Field::cardEntry);
    fs_ = nullptr;
    tell(Field::fs);
    write(format_, std::optional<EditorTextFormat>(), Field::format);
    write(identity_, std::optional<FileIdentity>(), Field::identity);
    fileLock_ = std::nullopt;
    readOnlyIfConnected_ = std::nullopt;
    connectionLost_ = false;
    write(baseText_, std::string(), Field::baseText);
    write(readOnly_, std::optional<EditorReadOnlyReason>(), Field::readOnly);
    // The handle is dropped without cancelling: a load that settles ends its own task.
    loadTask_ = nullptr;
    loadingPath_ = std::nullopt;
    settled_ = state;
    ++loadID_;
    tell(Field::loadID);
    write(state_, std::move(state), Field::state);
}

void EditorStore::remember() {
    if (!path_ || !fs_ || !format_) return;
    bindings_[loadID_] = Binding{*path_, fs_, *format_, identity_, filekitcore::copiedIntoHugePages(baseText_),
                                 readOnlyIfConnected_, fileLock_, recoveryID_};
    std::erase_if(bindings_, [&](const auto& entry) { return entry.first <= loadID_ - 4; });
}

void EditorStore::cancelLoad() {
    if (auto task = std::exchange(loadTask_, nullptr)) {
        task->context.requestStop();
        task->end();
    }
    loadingPath_ = std::nullopt;
}

void EditorStore::restore(const Binding& binding, std::int64_t loadID) {
    ++generation_;
    cancelLoad();
    write(path_, std::optional(binding.path), Field::path);
    fs_ = binding.fs;
    tell(Field::fs);
    write(format_, std::optional(binding.format), Field::format);
    write(identity_, binding.identity, Field::identity);
    write(baseText_, binding.baseText, Field::baseText);
    fileLock_ = binding.fileLock;
    applyReadOnly(binding.readOnly);
    write(recoveryID_, binding.recoveryID, Field::recoveryID);
    write(recoveredText_, std::optional<std::string>(), Field::recoveredText);
    settled_ = EditorLoadState::ready();
    write(loadID_, loadID, Field::loadID);
    write(state_, EditorLoadState::ready(), Field::state);
}

void EditorStore::setDirty(bool dirty) {
    if (dirty && shownLoadID) {
        const std::int64_t shown = shownLoadID();
        if (shown != loadID_) {
            auto it = bindings_.find(shown);
            if (it != bindings_.end()) {
                const Binding binding = it->second;
                restore(binding, shown);
            }
        }
    }
    write(isDirty_, dirty, Field::isDirty);
}

void EditorStore::clearRecoveredText() { write(recoveredText_, std::optional<std::string>(), Field::recoveredText); }

// MARK: - Following

EditorStore::ReadTarget EditorStore::readTarget(const FileItem& item, const FSPath& entry) {
    if (EntryNameRules::isInternalName(item.name)) {
        return {localized("Interne Dateien von Zorvik öffnet der Editor nicht.")};
    }
    switch (item.kind) {
        case FileKind::directory: return {folderText()};
        // A link is read at its target. The load resolves it on its worker: resolving here, on
        // the main thread, would freeze the window on a hung network mount.
        case FileKind::symlink: return {entry};
        case FileKind::other: return {localized("Dieser Eintrag ist keine Datei.")};
        case FileKind::file: break;
    }
    return {entry};
}

void EditorStore::follow(const std::optional<FileItem>& item, PaneStore& pane, std::function<void()> done) {
    if (!done) done = [] {};
    const std::optional<EditorReadOnlyReason> protection = tabProtection(pane);
    const std::optional<FSPath> entry = item ? std::optional(pane.path(*item)) : std::nullopt;

    // The file on show: stop a load of another entry and take up the tab's protection.
    if (entry && entry == path_ && settled_ == EditorLoadState::ready()) {
        if (loadTask_) {
            ++generation_;
            cancelLoad();
            write(state_, EditorLoadState::ready(), Field::state);
        }
        applyReadOnly(protection ? protection : fileLock_);
        return done();
    }
    if (followHold_.kind == FollowHold::Kind::always) return done();
    if (followHold_.kind == FollowHold::Kind::untilCursorLeaves) {
        if (followHold_.entry == entry) return done();
        followHold_ = FollowHold::none();
    }
    if (entry && entry == loadingPath_) return done();

    if (isDirty_) {
        if (askingToLeave_) return done();
        const EditorExitWay way = anchorTabID_ && *anchorTabID_ != pane.activeTabID() ? EditorExitWay::tabSwitch
                                                                                      : EditorExitWay::cursorMove;
        std::weak_ptr<PaneStore> weakPane = pane.shared_from_this();
        decideLeaving(way, [weak = weak_from_this(), weakPane, item, entry, protection,
                            done = std::move(done)](bool mayLeave) mutable {
            auto self = weak.lock();
            auto pane = weakPane.lock();
            if (!self || !pane) return done();
            if (!mayLeave) return self->putSourceBack(*pane, std::move(done));
            if (entry && entry == self->path_ && self->settled_ == EditorLoadState::ready()) return done();
            self->followOn(item, *pane, protection, std::move(done));
        });
        return;
    }
    followOn(item, pane, protection, std::move(done));
}

void EditorStore::followOn(const std::optional<FileItem>& item, PaneStore& pane,
                           std::optional<EditorReadOnlyReason> protection, std::function<void()> done) {
    const std::int64_t run = ++generation_;
    cancelLoad();
    if (!item) {
        settle(EditorLoadState::empty(localized("Keine Datei unter dem Cursor.")), std::nullopt);
        return done();
    }
    const FSPath entry = pane.path(*item);
    if (!entry.isArchive()) return followTarget(*item, entry, pane, protection, run, std::move(done));

    if (item->kind == FileKind::directory) return followTarget(*item, entry, pane, protection, run, std::move(done));
    if (item->kind != FileKind::file) {
        settle(EditorLoadState::empty(viewInArchiveText()), entry);
        return done();
    }
    const std::shared_ptr<ArchiveBook> book = pane.archives();
    if (!book) {
        settle(EditorLoadState::empty(viewInArchiveText()), entry);
        return done();
    }
    std::weak_ptr<PaneStore> weakPane = pane.shared_from_this();
    auto finish = std::make_shared<Once>(Once{std::move(done)});
    book->followsInPanes(entry, item->logicalSize, [weak = weak_from_this(), weakPane, book, item = *item, entry,
                                                    protection, run, finish](bool follows) {
        // The book may answer on any thread: the answer is taken on the main thread.
        auto self = weak.lock();
        if (!self) return (*finish)();
        self->onMain([weakPane, book, item, entry, protection, run, finish, follows](EditorStore& store) {
            auto pane = weakPane.lock();
            if (store.generation_ != run || !pane) return (*finish)();
            if (!follows) {
                store.settle(EditorLoadState::empty(viewInArchiveText()), entry);
                return (*finish)();
            }
            const ArchiveID archive = *entry.endpoint().archiveID();
            book->verifyServerFile(archive, [weak = store.weak_from_this(), weakPane, book, item, entry, protection, run,
                                             finish, archive](std::optional<ArchiveServerCheckError> problem) {
                auto self = weak.lock();
                if (!self) return (*finish)();
                self->onMain([weakPane, book, item, entry, protection, run, finish, archive,
                              problem](EditorStore& store) {
                    auto pane = weakPane.lock();
                    if (store.generation_ != run || !pane) return (*finish)();
                    if (problem) {
                        std::string text;
                        switch (problem->kind) {
                            case ArchiveServerCheckError::Kind::unreachable: {
                                auto origin = book->origin(archive);
                                std::string name = origin ? origin->lastComponent().value_or("") : "";
                                text = ArchiveStageText::unreachable(name, problem->errnoValue);
                                break;
                            }
                            case ArchiveServerCheckError::Kind::outerChanged:
                                text = ArchivePasswordText::changed(problem->name);
                                break;
                            case ArchiveServerCheckError::Kind::changed:
                                text = localized("Archiv auf dem Server geändert");
                                break;
                        }
                        store.settle(EditorLoadState::empty(std::move(text)), entry);
                        return (*finish)();
                    }
                    store.followTarget(item, entry, *pane, protection, run, [finish] { (*finish)(); });
                });
            });
        });
    });
}

void EditorStore::followTarget(const FileItem& item, const FSPath& entry, PaneStore& pane,
                               std::optional<EditorReadOnlyReason> protection, std::int64_t run,
                               std::function<void()> done) {
    const ReadTarget target = readTarget(item, entry);
    if (const std::string* text = target.message()) {
        settle(EditorLoadState::empty(*text), entry);
        return done();
    }
    loadingPath_ = entry;
    loadAnchorTab_ = pane.activeTabID();
    write(state_, EditorLoadState::loading(), Field::state);
    auto task = std::make_shared<LoadTask>();
    task->context = TaskContext::makeRoot().withLane(entry.isLocal() ? RemoteRequestLane::interactive
                                                                     : RemoteRequestLane::job);
    task->whenEnded(std::move(done));
    loadTask_ = task;
    load(entry, *target.path(), item, pane.sharedFileSystem(), protection, run, task);
}

// MARK: - Putting the cursor back

void EditorStore::putSourceBack(PaneStore& pane, std::function<void()> done) {
    if (!path_ || !path_->parent() || !path_->lastComponent()) return done();
    followHold_ = FollowHold::always();
    const FSPath shown = *path_;
    auto release = [weak = weak_from_this(), done = std::move(done)] {
        if (auto self = weak.lock()) self->followHold_ = FollowHold::none();
        done();
    };
    auto lookUp = [shown](PaneStore& p) -> std::optional<FileItem> {
        for (const FileItem& item : p.visibleEntries()) {
            if (p.path(item) == shown) return item;
        }
        return std::nullopt;
    };
    std::weak_ptr<PaneStore> weakPane = pane.shared_from_this();
    auto inActiveTab = [weakPane, shown, lookUp, release]() mutable {
        auto pane = weakPane.lock();
        if (!pane) return release();
        if (auto found = lookUp(*pane)) {
            pane->setCursor(CursorRow::item(pane->pane().key(*found)));
            return release();
        }
        const FSLocation& location = pane->pane().location;
        if (location.isVirtual() || location.path == *shown.parent()) return release();
        pane->navigate(*shown.parent(), *shown.lastComponent());
        pane->awaitListingSettled([weakPane, lookUp, release]() mutable {
            if (auto pane = weakPane.lock()) {
                if (auto found = lookUp(*pane)) pane->setCursor(CursorRow::item(pane->pane().key(*found)));
            }
            release();
        });
    };
    if (anchorTabID_) {
        const auto& tabs = pane.stack().tabs;
        std::optional<std::size_t> position;
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            if (tabs[i].id == *anchorTabID_) position = i;
        }
        if (!position) return release();
        if (*position != pane.stack().activeTab) {
            pane.selectTab(*position);
            pane.awaitListingSettled(std::move(inActiveTab));
            return;
        }
    }
    inActiveTab();
}

// MARK: - Loading

std::expected<std::vector<std::uint8_t>, AnyError> EditorStore::readCapped(FileSystem& fs, const FSPath& path,
                                                                         std::int64_t cap, const TaskContext& context) {
    std::vector<std::uint8_t> data;
    BlockStream stream = fs.readContents(path);
    const auto limit = static_cast<std::size_t>(cap);
    while (data.size() < limit) {
        if (context.stopRequested()) return std::unexpected(AnyError(CancellationError()));
        auto next = stream.next(context.stopToken());
        if (!next) return std::unexpected(next.error());
        if (!next->has_value()) break;
        const Block& chunk = **next;
        const std::size_t take = std::min(chunk.size(), limit - data.size());
        data.insert(data.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(take));
    }
    if (context.stopRequested()) return std::unexpected(AnyError(CancellationError()));
    return data;
}

std::optional<std::uint32_t> EditorStore::serverLogin(FileSystem& fs, const FSPath& path, LoginCache& cache) {
    if (!path.isServer()) return std::nullopt;
    if (auto known = cache.known(path.endpoint())) return known;
    auto start = fs.resolvedPath(FSPath(path.endpoint(), "."));
    if (!start) return std::nullopt;
    auto owner = fs.ownership(*start);
    if (!owner) return std::nullopt;
    if (owner->kind && *owner->kind != FileKind::directory) return std::nullopt;
    cache.store(path.endpoint(), owner->uid);
    return owner->uid;
}

EditorStore::LoadOutcome EditorStore::readForEditor(const std::shared_ptr<FileSystem>& fs, const FSPath& entry,
                                                    const FSPath& given, FileKind itemKind, LoginCache& cache,
                                                    const TaskContext& context) {
    TaskContext::Scope scope(context);
    auto message = [](std::string text) {
        LoadOutcome o;
        o.kind = LoadOutcome::Kind::message;
        o.text = std::move(text);
        return o;
    };
    auto cancelled = [] {
        LoadOutcome o;
        o.kind = LoadOutcome::Kind::cancelled;
        return o;
    };
    auto refused = [](EditorLoadRefusal r) {
        LoadOutcome o;
        o.kind = LoadOutcome::Kind::refused;
        o.refusal = r;
        return o;
    };

    FSPath target = given;
    if (itemKind == FileKind::symlink && !entry.isArchive()) {
        auto resolved = fs->resolvedPath(given);
        if (resolved) {
            target = *resolved;
        } else if (entry.isServer()) {
            return message(unreadableText());
        }
        // A local link that cannot be resolved stays the link: its look below tells why.
    }
    if (context.stopRequested()) return cancelled();

    auto look = fs->stat(target);
    if (!look) {
        const bool gone = itemKind == FileKind::symlink && look.error().errnoValue() == ENOENT;
        return message(gone ? linkGoneText() : unreadableText());
    }
    if (context.stopRequested()) return cancelled();
    switch (look->kind) {
        case FileKind::directory: return message(folderText());
        case FileKind::symlink: return message(itemKind == FileKind::symlink ? linkGoneText() : unreadableText());
        case FileKind::other: return message(unreadableText());
        case FileKind::file: break;
    }
    if (look->logicalSize > sizeLimit) return refused(EditorLoadRefusal::tooLarge(look->logicalSize));

    auto fromFailure = [&](const AnyError& failure) {
        if (auto r = failure.as<EditorLoadRefusal>()) return refused(*r);
        if (failure.isCancellation()) return cancelled();
        if (failure.errnoValue() == ETIMEDOUT) return refused(EditorLoadRefusal::unresponsive());
        LoadOutcome o;
        o.kind = LoadOutcome::Kind::unreadable;
        return o;
    };
    std::vector<std::uint8_t> data;
    std::optional<FileIdentity> identity;
    auto loaded = EditorSaver(fs).load(entry, context);
    if (loaded) {
        data = std::move(loaded->data);
        identity = std::move(loaded->identity);
    } else if (loaded.error().errnoValue() == ENOTSUP) {
        // Without the normal read there is no identity: later changes of the file go unseen.
        auto capped = readCapped(*fs, target, sizeLimit + 1, context);
        if (!capped) return fromFailure(capped.error());
        data = std::move(*capped);
    } else {
        return fromFailure(loaded.error());
    }
    if (context.stopRequested()) return cancelled();
    if (static_cast<std::int64_t>(data.size()) > sizeLimit) {
        return refused(EditorLoadRefusal::tooLarge(static_cast<std::int64_t>(data.size())));
    }
    auto decoded = EditorTextCodec::decode(data);
    if (!decoded) return refused(decoded.error());

    LoadOutcome o;
    o.kind = LoadOutcome::Kind::loaded;
    o.text = std::move(decoded->text);
    o.format = decoded->format;
    o.identity = std::move(identity);
    if (!entry.isLocal()) {
        auto caps = fs->capabilities(entry, entry);
        o.noAtomicRename = caps && !caps->atomicReplace;
    }
    o.login = serverLogin(*fs, entry, cache);
    return o;
}

void EditorStore::load(const FSPath& entry, const FSPath& target, const FileItem& item, std::shared_ptr<FileSystem> fs,
                       std::optional<EditorReadOnlyReason> protection, std::int64_t run, std::shared_ptr<LoadTask> task) {
    workers_.submit(task->context, [weak = weak_from_this(), queue = &mainQueue_, alive = alive_, fs, entry, target,
                                    kind = item.kind, logins = logins_, protection, run, task]() mutable {
        LoadOutcome outcome = readForEditor(fs, entry, target, kind, *logins, task->context);
        queue->post([weak, fs, entry, protection, run, task, outcome = std::move(outcome)]() mutable {
            auto self = weak.lock();
            if (!self) return task->end();
            self->finishLoad(entry, fs, protection, run, task, std::move(outcome));
        });
    });
}

void EditorStore::finishLoad(const FSPath& entry, std::shared_ptr<FileSystem> fs,
                             std::optional<EditorReadOnlyReason> protection, std::int64_t run,
                             const std::shared_ptr<LoadTask>& task, LoadOutcome outcome) {
    struct EndTask {
        const std::shared_ptr<LoadTask>& task;
        ~EndTask() { task->end(); }
    } ending{task};
    if (run != generation_ || task->context.stopRequested()) return abandon(run);
    auto finishWith = [&](EditorLoadState state) {
        if (isDirty_) return abandon(run);
        settle(std::move(state), loadingPath_);
    };
    switch (outcome.kind) {
        case LoadOutcome::Kind::message: return finishWith(EditorLoadState::empty(outcome.text));
        case LoadOutcome::Kind::refused: return finishWith(EditorLoadState::refused(*outcome.refusal));
        case LoadOutcome::Kind::unreadable: return finishWith(EditorLoadState::empty(unreadableText()));
        case LoadOutcome::Kind::cancelled: return abandon(run);
        case LoadOutcome::Kind::loaded: break;
    }
    if (isDirty_) return abandon(run);
    write(path_, std::optional(entry), Field::path);
    write(cardEntry_, std::optional<FSPath>(), Field::cardEntry);
    fs_ = std::move(fs);
    tell(Field::fs);
    write(format_, std::optional(outcome.format), Field::format);
    write(identity_, outcome.identity, Field::identity);
    write(baseText_, std::move(outcome.text), Field::baseText);
    write(recoveredText_, std::optional<std::string>(), Field::recoveredText);
    fileLock_ = fileLockOf(entry, outcome.noAtomicRename, outcome.identity, outcome.login);
    connectionLost_ = false;
    applyReadOnly(protection ? protection : fileLock_);
    settled_ = EditorLoadState::ready();
    ++loadID_;
    tell(Field::loadID);
    write(state_, EditorLoadState::ready(), Field::state);
    remember();
    anchorTabID_ = loadAnchorTab_;
    loadTask_ = nullptr;
    loadingPath_ = std::nullopt;
}

void EditorStore::abandon(std::int64_t run) {
    if (run != generation_) return;
    write(state_, settled_, Field::state);
    loadTask_ = nullptr;
    loadingPath_ = std::nullopt;
}

std::optional<EditorReadOnlyReason> EditorStore::fileLockOf(const FSPath& entry, bool noAtomicRename,
                                                            const std::optional<FileIdentity>& identity,
                                                            std::optional<std::uint32_t> login) {
    if (noAtomicRename) return EditorReadOnlyReason::noAtomicRename;
    if (!identity) return std::nullopt;
    const FileOwnership& owner = identity->ownership;
    if (entry.isLocal()) {
        if (owner.replaceAccess) {
            return owner.replaceAccess->isAllowed() ? std::nullopt : std::optional(EditorReadOnlyReason::notWritable);
        }
        const SaveUser user = SaveUser::current();
        const std::vector<std::uint32_t> groups(user.groups.begin(), user.groups.end());
        if (owner.allowsWriting(user.uid, groups)) return std::nullopt;
        return EditorReadOnlyReason::notWritable;
    }
    if ((owner.permissions & 0222) == 0) return EditorReadOnlyReason::notWritable;
    if (!login || *login == 0) return std::nullopt;
    // The login's groups are not known on a server: any group write bit counts.
    const std::uint16_t bits = owner.uid == *login ? 0200 : 0022;
    return (owner.permissions & bits) != 0 ? std::nullopt : std::optional(EditorReadOnlyReason::notWritable);
}

// MARK: - Connections

void EditorStore::connectionChanged(const FSEndpoint& endpoint, bool connected) {
    if (!connected) logins_->forget(endpoint);
    if (path_ && path_->isServer() && path_->endpoint() == endpoint && connectionLost_ == connected) {
        connectionLost_ = !connected;
        applyReadOnly(readOnlyIfConnected_);
    }
}

SaveRefusal EditorStore::refusal(EditorReadOnlyReason reason) {
    switch (reason) {
        case EditorReadOnlyReason::protectedTab:
            return Refusals::failed(localized("Der Tab ist schreibgeschützt. Nichts wurde gesichert."));
        case EditorReadOnlyReason::notWritable: return Refusals::notWritable();
        case EditorReadOnlyReason::noAtomicRename: return Refusals::noAtomicRename();
        case EditorReadOnlyReason::disconnected: return Refusals::disconnected();
        case EditorReadOnlyReason::closing:
            return Refusals::failed(localized("Der Editor wird geschlossen. Nichts wurde gesichert."));
    }
    return Refusals::failed({});
}

}  // namespace zorvik::commands
