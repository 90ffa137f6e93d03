// The pane's archive locations: entering a local archive, the chain of files behind an archive,
// leaving an archive whose file is gone or changed, reopening archive tabs after a restart and
// the notes of archive rows.

#include "ArchiveFS/Library/ArchiveError.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "Commands/ArchiveBook.h"
#include "Commands/Archives/ArchiveNameText.h"
#include "Commands/Archives/ArchiveOpenResult.h"
#include "Commands/Archives/ArchiveOpening.h"
#include "Commands/ByteSizeTexts.h"
#include "Commands/Localization.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Pane/PaneStoreTask.h"
#include "Commands/Workspace/WorkspaceSnapshot.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

#include <cerrno>
#include <unistd.h>

namespace zorvik::commands {

using filekitcore::AnyError;
using filekitcore::ArchiveID;
using filekitcore::FSEndpoint;
using filekitcore::FSPath;

namespace {

constexpr std::size_t maxChainLinks = 16;

struct Registration {
    filekitcore::FSResult<ArchiveID> id;
    int accessErrno = 0;  // errno of a failed read-access check after a failed registration
};

Registration registerLocal(ArchiveRegistry& registry, const FSPath& file) {
    Registration r{registry.registerArchive(file, file.posix(), std::nullopt)};
    if (!r.id && ::access(file.posix().c_str(), R_OK) != 0) r.accessErrno = errno;
    return r;
}

ArchiveOpenResult failureResult(const Registration& r, const FSPath& file) {
    const auto* error = r.id.error().as<archivefs::ArchiveError>();
    if (!error) return ArchiveOpenResult::failed(EIO);
    if (auto refusal = ArchiveOpening::refusal(*error, file.lastComponent().value_or(std::string())))
        return ArchiveOpenResult::refused(*refusal);
    if (error->kind == archivefs::ArchiveError::Kind::nestingTooDeep) return ArchiveOpenResult::failed(ELOOP);
    if (r.accessErrno != 0) return ArchiveOpenResult::failed(r.accessErrno);
    return ArchiveOpenResult::failed(EIO);
}

bool isGoneErrno(std::optional<std::int32_t> e) { return e && (*e == ENOENT || *e == ENOTDIR); }

}  // namespace

template <class R>
void PaneStore::afterArchiveWork(std::function<R()> work, std::function<void(PaneStore&, R)> passed,
                                 std::function<void(PaneStore&, R)> moved) {
    const Uuid tab = stack_.active().id;
    const FSLocation location = pane().location;
    TaskHandle task = newTask();
    config_.archiveWorkers->submit(task->context, [work = std::move(work), passed = std::move(passed),
                                                   moved = std::move(moved), tab, location,
                                                   &queue = *config_.mainQueue, weak = weak_from_this()]() mutable {
        R result = work();
        pane_detail::postToStore(queue, weak, [result = std::move(result), passed = std::move(passed),
                                               moved = std::move(moved), tab, location](PaneStore& store) mutable {
            if (store.stillActive(tab, location)) {
                passed(store, std::move(result));
            } else if (moved) {
                moved(store, std::move(result));
            }
        });
    });
}

bool PaneStore::stillActive(const Uuid& tab, const FSLocation& location) const {
    return stack_.active().id == tab && pane().location == location;
}

std::unordered_set<ArchiveID> PaneStore::referencedArchives() const {
    std::unordered_set<ArchiveID> out;
    auto note = [&](const FSLocation& location) {
        if (auto* id = location.path.endpoint().archiveID()) out.insert(*id);
    };
    for (const auto& tab : stack_.tabs) {
        note(tab.pane.location);
        for (const auto& entry : tab.pane.history.back) note(entry.location);
        for (const auto& entry : tab.pane.history.forward) note(entry.location);
    }
    return out;
}

// MARK: Entering

void PaneStore::openArchive(const FSPath& file, bool enter, std::function<void(ArchiveOpenResult)> done) {
    if (!file.isLocal()) return done(ArchiveOpenResult::failed(ENOTSUP));
    if (!config_.archives || !config_.archives->registry()) return done(ArchiveOpenResult::failed(ENOTSUP));
    registerForOpening(file, enter, false, std::move(done));
}

void PaneStore::registerForOpening(const FSPath& file, bool enter, bool retried,
                                   std::function<void(ArchiveOpenResult)> done) {
    auto registry = config_.archives->registry();
    afterArchiveWork<Registration>(
        [registry, file] { return registerLocal(*registry, file); },
        [file, enter, retried, done](PaneStore& store, Registration r) {
            if (!r.id) return done(failureResult(r, file));
            auto& book = *store.config_.archives;
            const ArchiveID id = *r.id;
            book.beginOpening(id);
            book.noteOrigin(id, file, std::nullopt);
            auto arrive = [id, enter, done](PaneStore& store) {
                if (enter) store.navigate(FSPath(FSEndpoint::archive(id), {}, true));
                store.config_.archives->endOpening(id);
                done(ArchiveOpenResult::opened(id));
            };
            if (retried) return arrive(store);
            auto registry = book.registry();
            store.afterArchiveWork<bool>(
                [registry, id] { return registry->info(id).has_value(); },
                [file, enter, id, done, arrive](PaneStore& store, bool known) {
                    if (known) return arrive(store);
                    // The registry let the archive go meanwhile: once more.
                    store.config_.archives->endOpening(id);
                    store.registerForOpening(file, enter, true, done);
                },
                [id, done](PaneStore& store, bool) {
                    store.config_.archives->endOpening(id);
                    store.config_.archives->sweep();
                    done(ArchiveOpenResult::failed(ECANCELED));
                });
        },
        [file, done](PaneStore& store, Registration r) {
            if (!r.id) return done(failureResult(r, file));
            // Known to the book only so that the sweep releases it again.
            store.config_.archives->noteOrigin(*r.id, file, std::nullopt);
            store.config_.archives->sweep();
            done(ArchiveOpenResult::failed(ECANCELED));
        });
}

// MARK: Origins

std::vector<FSPath> PaneStore::archiveOriginChain(const FSPath& path) const {
    std::vector<FSPath> chain;
    FSPath current = path;
    while (current.isArchive() && chain.size() < maxChainLinks) {
        auto origin = archiveOrigin(current);
        if (!origin) break;
        chain.push_back(*origin);
        current = *origin;
    }
    return chain;
}

std::optional<FSPath> PaneStore::outermostArchiveOrigin(const FSPath& path) const {
    auto chain = archiveOriginChain(path);
    if (chain.empty() || chain.back().isArchive()) return std::nullopt;
    return chain.back();
}

std::optional<ArchiveStatus> PaneStore::archiveStatus() const {
    auto* id = pane().location.path.endpoint().archiveID();
    if (!id || !config_.archives) return std::nullopt;
    return config_.archives->status(*id);
}

void PaneStore::cancelArchiveIndexing() {
    auto* id = pane().location.path.endpoint().archiveID();
    if (!id || !config_.archives) return;
    config_.archiveWorkers->submit([registry = config_.archives->registry(), id = *id] {
        if (registry) registry->cancelIndexRun(id);
    });
}

// MARK: Changed and vanished archive files

void PaneStore::archiveFileChanged() {
    auto* id = pane().location.path.endpoint().archiveID();
    if (!id || !config_.archives || !config_.archives->origin(*id)) return;
    const ArchiveID archive = *id;
    const Uuid tab = stack_.active().id;
    const FSLocation location = pane().location;
    leaveArchiveIfFileIsGone([weak = weak_from_this(), archive, tab, location](bool left) {
        auto store = weak.lock();
        if (left || !store || !store->stillActive(tab, location)) return;
        auto registry = store->config_.archives->registry();
        store->afterArchiveWork<bool>(
            [registry, archive] {
                registry->abortRun(archive, archivefs::ArchiveError::fileChanged());
                return true;
            },
            [archive](PaneStore& s, bool) { s.config_.archives->markChanged(archive); }, {});
    });
}

void PaneStore::leaveArchiveIfFileIsGone(std::function<void(bool)> left) {
    auto report = [left](bool value) {
        if (left) left(value);
    };
    auto* id = pane().location.path.endpoint().archiveID();
    if (!id || !config_.archives) return report(false);
    auto origin = config_.archives->origin(*id);
    if (!origin) return report(false);
    const ArchiveID archive = *id;
    auto fileSystem = config_.fileSystem;
    afterArchiveWork<bool>(
        [fileSystem, file = *origin] {
            auto stat = fileSystem->stat(file);
            return !stat && isGoneErrno(stat.error().errnoValue());
        },
        [archive, file = *origin, report](PaneStore& store, bool gone) {
            if (!gone) return report(false);
            auto registry = store.config_.archives->registry();
            store.afterArchiveWork<bool>(
                [registry, archive] {
                    registry->cancelIndexRun(archive);
                    return true;
                },
                [archive, file, report](PaneStore& s, bool) {
                    s.leaveToFolderOf(file, archive);
                    report(true);
                },
                [report](PaneStore&, bool) { report(false); });
        },
        [report](PaneStore&, bool) { report(false); });
}

bool PaneStore::leaveArchiveIfFileIsMissingNow() {
    const FSLocation& location = pane().location;
    auto* id = location.path.endpoint().archiveID();
    if (!id || location.isVirtual() || !config_.archives) return false;
    auto origin = config_.archives->origin(*id);
    if (!origin || !origin->isLocal()) return false;
    if (::access(origin->posix().c_str(), F_OK) == 0 || !isGoneErrno(errno)) return false;
    leaveToFolderOf(*origin, *id);
    return true;
}

void PaneStore::leaveToFolderOf(const FSPath& file, const ArchiveID& id) {
    const ArchiveID archive = id;  // the navigation below may drop the last reference to `id`
    auto parent = file.parent();
    auto name = file.lastComponent();
    if (parent && name) navigate(*parent, *name);
    config_.archives->drop(archive);
}

// MARK: Restart

void PaneStore::reopenArchiveAfterRestart(const Uuid& tab, const ArchiveLocationSnapshot& archive) {
    const FSPath file(FSEndpoint::local(), archive.archiveFile);
    auto folder = file.parent();
    if (!folder || !config_.archives || !config_.archives->registry()) return;
    auto stillInFolder = [tab, folder = *folder](PaneStore& store) {
        auto index = store.tabIndex(tab);
        if (!index) return false;
        const FSLocation& location = store.stack_.tabs[*index].pane.location;
        return location.path == folder && !location.isVirtual();
    };
    if (!stillInFolder(*this)) return;
    // The restored tab need not be the active one: the check is whether it still stands in the folder.
    auto registry = config_.archives->registry();
    TaskHandle task = newTask();
    config_.archiveWorkers->submit(task->context, [registry, file, inside = archive.inside, tab, stillInFolder,
                                                   &queue = *config_.mainQueue, weak = weak_from_this()] {
        auto registered = registry->registerArchive(file, file.posix(), std::nullopt);
        if (!registered) return;
        pane_detail::postToStore(queue, weak, [id = *registered, file, inside, tab, stillInFolder](PaneStore& store) {
            auto& book = *store.config_.archives;
            book.beginOpening(id);
            book.noteOrigin(id, file, std::nullopt);
            if (stillInFolder(store)) store.relocateTab(tab, FSPath(FSEndpoint::archive(id), inside, true), std::nullopt);
            book.endOpening(id);
            book.sweep();
        });
    });
}

// MARK: Row notes

std::vector<RowSnapshot> PaneStore::annotatedRows(std::vector<RowSnapshot> rows) const {
    auto* id = pane().location.path.endpoint().archiveID();
    if (!id || !config_.archives) return rows;
    auto registry = config_.archives->registry();
    if (!registry) return rows;
    for (auto& row : rows) {
        const auto* item = row.id.itemID();
        if (!item) continue;
        auto note = registry->note(*item, *id);
        if (!note) continue;
        RowArchiveNote out;
        out.isEncrypted = note->isEncrypted;
        out.isUnsafeName = note->isUnsafeName;
        if (note->compressedSize) {
            out.sizeTooltip = localized(
                {"Entpackte Größe. Komprimiert: %@", {config_.formatter->byteSizeTexts().text(*note->compressedSize)}});
        }
        if (note->isUnsafeName)
            out.markTexts.push_back(localized({"Unsicherer Name: %@", {displayName(note->rawName.value_or(""))}}));
        if (note->hasNameConflict) out.markTexts.push_back(localized("Namenskonflikt"));
        if (note->versions >= 2) {
            out.markTexts.push_back(
                localized({"%lld Fassungen im Archiv, die letzte gilt", {std::to_string(note->versions)}}));
        }
        row.extras().archive = std::move(out);
    }
    return rows;
}

}  // namespace zorvik::commands
