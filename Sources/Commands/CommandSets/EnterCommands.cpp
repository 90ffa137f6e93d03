#include "Commands/CommandSets/EnterCommands.h"

#include "Commands/Archives/ArchiveOpening.h"
#include "Commands/CommandSets/CommandSetSupport.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/Deadline.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/LinkResolution.h"

#include <variant>

namespace zorvik::commands::EnterCommands {

namespace {

using filekitcore::FileItem;
using filekitcore::FileKind;
using filekitcore::FSPath;
using filekitcore::LinkResolution;

// What to do with a link entry.
struct Navigate {
    FSPath path;
};
struct Open {
    FSPath path;
};
struct Refuse {
    const char* text;
};
struct Proceed {};
using LinkVerdict = std::variant<Navigate, Open, Refuse, Proceed>;

constexpr const char* noAnswer = "Das Ziel antwortet nicht.";
constexpr const char* brokenAlias = "Der Alias zeigt ins Leere.";
constexpr const char* unmountedTarget = "Das Ziel liegt auf einem nicht verbundenen Datenträger.";
constexpr const char* brokenLink = "Der Verweis zeigt ins Leere.";

// The waits of link resolutions; each holds its thread for at most the time limit.
filekitcore::WorkerPool& resolutionWaiters() {
    static filekitcore::WorkerPool pool("zv-enter-link", 4);
    return pool;
}

LinkVerdict aliasVerdict(const LinkResolution& r) {
    switch (r.kind) {
    case LinkResolution::Kind::directory: return Navigate{r.path};
    case LinkResolution::Kind::file: return Open{r.path};
    case LinkResolution::Kind::broken: return Refuse{brokenAlias};
    case LinkResolution::Kind::timedOut: return Refuse{noAnswer};
    case LinkResolution::Kind::unmountedVolume: return Refuse{unmountedTarget};
    case LinkResolution::Kind::notALink: return Proceed{};
    }
    return Proceed{};
}

LinkVerdict symlinkVerdict(const LinkResolution& r, const FSPath& link) {
    switch (r.kind) {
    case LinkResolution::Kind::directory: return Navigate{link};  // under the link's own path
    case LinkResolution::Kind::timedOut: return Refuse{noAnswer};
    case LinkResolution::Kind::broken:
    case LinkResolution::Kind::unmountedVolume: return Refuse{brokenLink};
    case LinkResolution::Kind::file:
    case LinkResolution::Kind::notALink: return Proceed{};
    }
    return Proceed{};
}

// Blocking; runs on a waiter thread.
LinkVerdict resolveLink(const FileItem& item, const FSPath& path, std::shared_ptr<filekitcore::LinkResolving> resolver,
                        std::shared_ptr<filekitcore::FileSystem> fs, filekitcore::ClockDuration limit,
                        filekitcore::Clock& clock) {
    if (item.kind == FileKind::file) {
        if (!resolver) return Proceed{};
        auto result = filekitcore::withAsyncDeadline(
            limit, [resolver, path](const filekitcore::TaskContext&) { return resolver->resolve(path); }, clock);
        if (result.timedOut()) return Refuse{noAnswer};
        if (!*result.value) return Refuse{brokenAlias};
        return aliasVerdict(**result.value);
    }
    if (!path.isLocal()) {
        // Server links wait on the server's own request deadlines; what cannot be told opens as a file.
        auto kind = fs->resolvedKind(path);
        return kind && *kind == FileKind::directory ? LinkVerdict(Navigate{path}) : LinkVerdict(Proceed{});
    }
    if (resolver) {
        auto result = filekitcore::withAsyncDeadline(
            limit, [resolver, path](const filekitcore::TaskContext&) { return resolver->resolveSymlink(path); }, clock);
        if (result.timedOut()) return Refuse{noAnswer};
        if (!*result.value) return Refuse{brokenLink};
        return symlinkVerdict(**result.value, path);
    }
    auto result = filekitcore::withAsyncDeadline(
        limit, [fs, path](const filekitcore::TaskContext&) { return fs->resolvedKind(path); }, clock);
    if (result.timedOut()) return Refuse{noAnswer};
    if (!*result.value) return Refuse{brokenLink};
    return **result.value == FileKind::directory ? LinkVerdict(Navigate{path}) : LinkVerdict(Proceed{});
}

const FileItem* visibleEntry(const PaneStore& pane, const filekitcore::FileID& id) {
    for (const auto& entry : pane.visibleEntries()) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

// Step 9: the file goes to the opening of its place.
void openFile(WorkspaceStore& store, PaneStore& pane, const FileItem& file, std::function<void()> done) {
    const FSPath path = pane.path(file);
    if (path.isLocal()) {
        ArchiveOpening::openLocalFile(path, pane, {store.services().presenter, store.services().opener},
                                      std::move(done));
        return;
    }
    // Entries inside archives and files on servers open through view copies (an inner archive
    // or a server archive as a further location).
    if (path.endpoint().isArchive()) {
        ArchiveOpening::openArchiveEntry(path, pane, CommandSets::runnerEnvironment(store), std::move(done));
        return;
    }
    if (path.isServer()) {
        ArchiveOpening::openServerFile(path, pane, CommandSets::runnerEnvironment(store), std::move(done));
        return;
    }
    done();
}

// Steps 7 and 8: the item, with or without a target, once no link stands in the way.
void enterItem(WorkspaceStore& store, PaneStore& pane, const std::optional<FileItem>& target,
               std::function<void()> done) {
    if (target) {
        const FileItem* shown = visibleEntry(pane, target->id);
        if (!shown) return done();
        if (target->kind == FileKind::directory) {
            pane.navigate(pane.path(*target));
            return done();
        }
        return openFile(store, pane, *target, std::move(done));
    }
    auto file = pane.enterCursorItem();
    if (!file) return done();
    openFile(store, pane, *file, std::move(done));
}

void act(WorkspaceStore& store, PaneStore& pane, const std::optional<FileItem>& target, const FileItem& item,
         LinkVerdict verdict, std::function<void()> done) {
    if (auto* go = std::get_if<Navigate>(&verdict)) {
        pane.navigate(go->path);
        return done();
    }
    if (auto* open = std::get_if<Open>(&verdict)) {
        if (!store.services().opener) return done();
        return store.services().opener->open(open->path, [done = std::move(done)](bool) { done(); });
    }
    if (auto* refuse = std::get_if<Refuse>(&verdict)) {
        store.post(CommandSets::status(refuse->text, true));
        return done();
    }
    // Proceed only while the item is still the one meant.
    if (target) {
        if (!visibleEntry(pane, item.id)) return done();
    } else {
        auto cursor = pane.cursorItem();
        if (!cursor || cursor->id != item.id) return done();
    }
    enterItem(store, pane, target, std::move(done));
}

}  // namespace

void enter(WorkspaceStore& store, const std::optional<FileItem>& target, std::function<void()> done) {
    std::shared_ptr<PaneStore> pane = store.pane(store.activeSide());
    if (pane->isResolvingLink()) return done();  // a second request while resolving is dropped
    const FSLocation origin = pane->stack().active().pane.location;

    std::optional<FileItem> item = target ? target : pane->cursorItem();
    if (!item) return enterItem(store, *pane, target, std::move(done));

    const auto& services = store.services();
    bool resolves = false;
    FSPath path;
    if (item->kind == FileKind::file || item->kind == FileKind::symlink) {
        path = pane->path(*item);
        resolves = !path.endpoint().isArchive() &&
                   (item->kind == FileKind::symlink || (path.isLocal() && services.linkResolver));
    }
    if (!resolves) return enterItem(store, *pane, target, std::move(done));

    pane->setResolvingLink(true);
    std::weak_ptr<WorkspaceStore> weakStore = store.weak_from_this();
    std::weak_ptr<PaneStore> weakPane = pane;
    auto* main = &store.mainQueue();
    auto* clock = &store.clock();
    resolutionWaiters().submit([=, resolver = services.linkResolver, fs = services.fileSystem,
                                limit = services.linkDeadline, item = *item, done = std::move(done)]() mutable {
        LinkVerdict verdict = resolveLink(item, path, resolver, fs, limit, *clock);
        main->post([=, verdict = std::move(verdict), done = std::move(done)]() mutable {
            auto s = weakStore.lock();
            auto p = weakPane.lock();
            if (p) p->setResolvingLink(false);
            if (!s || !p) return done();
            // A verdict for a pane that is no longer active, or that moved, is dropped.
            if (s->pane(s->activeSide()) != p || !(p->stack().active().pane.location == origin)) return done();
            act(*s, *p, target, item, std::move(verdict), std::move(done));
        });
    });
}

}  // namespace zorvik::commands::EnterCommands
