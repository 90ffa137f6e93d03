// The pane's road for archives that are staged as local copies before they open: server archives
// and archives inside archives. One staging runs per pane; a newer one supersedes it. The run id
// in the staging place decides which run may still show progress and open its result.

#include "ArchiveFS/Library/ArchiveError.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "Commands/ArchiveBook.h"
#include "Commands/Archives/ArchiveOpenResult.h"
#include "Commands/Archives/ArchiveOpening.h"
#include "Commands/Archives/ArchivePasswordGate.h"
#include "Commands/Archives/ArchiveTransferTexts.h"
#include "Commands/Archives/WindowArchiveStage.h"
#include "Commands/Localization.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Pane/PaneStoreTask.h"
#include "Commands/RemoteView/RemoteViewCache.h"
#include "Commands/RemoteView/RemoteViewText.h"
#include "Commands/SummaryText.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/FileSystem.h"

#include <cerrno>

namespace zorvik::commands {

using filekitcore::AnyError;
using filekitcore::ArchiveID;
using filekitcore::FSEndpoint;
using filekitcore::FSPath;

struct PaneStore::StagingTask {
    filekitcore::TaskContext context = filekitcore::TaskContext::makeRoot();
};

namespace pane_staging {

ServerArchiveOpenResult registrationFailure(const AnyError& error, const FSPath& file) {
    const auto* archiveError = error.as<archivefs::ArchiveError>();
    if (!archiveError) return ServerArchiveOpenResult::failed(EIO);
    if (auto refusal = ArchiveOpening::refusal(*archiveError, file.lastComponent().value_or("")))
        return ServerArchiveOpenResult::refused(*refusal, {});
    if (archiveError->kind == archivefs::ArchiveError::Kind::nestingTooDeep) return ServerArchiveOpenResult::failed(ELOOP);
    return ServerArchiveOpenResult::failed(EIO);
}

}  // namespace pane_staging

using pane_staging::registrationFailure;

std::string PaneStore::stagingFailure(const AnyError& error, const std::string& name) {
    if (const auto* stage = error.as<ArchiveStageError>()) {
        switch (stage->kind) {
        case ArchiveStageError::Kind::tooLarge:
            return ArchiveStageText::tooLarge(name, SummaryText::bytes(stage->size), SummaryText::bytes(stage->limit));
        case ArchiveStageError::Kind::innerTooLarge:
            return ArchiveStageText::innerTooLarge(name, SummaryText::bytes(stage->size),
                                                   SummaryText::bytes(stage->limit));
        case ArchiveStageError::Kind::unavailable:
            return RemoteViewText::unavailable();
        case ArchiveStageError::Kind::beyondEstimate:
            return ArchiveStageText::beyondEstimate(name);
        case ArchiveStageError::Kind::inUse:
            return RemoteViewText::stageInUse(name);
        }
    }
    return RemoteViewText::message(error, name);
}

void PaneStore::setArchiveStaging(std::optional<ArchiveStagingStatus> status) {
    if (archiveStaging_ == status) return;
    archiveStaging_ = std::move(status);
    changes_.notify(Change::archiveStaging);
}

void PaneStore::noteStagingProgress(const Uuid& run, const std::string& name, std::optional<double> fraction) {
    if (!archiveStagingPlace_ || !(archiveStagingPlace_->run == run)) return;
    if (archiveStaging_ && archiveStaging_->fraction && fraction && *archiveStaging_->fraction > *fraction) return;
    setArchiveStaging(ArchiveStagingStatus{name, fraction});
}

void PaneStore::openServerArchive(const FSPath& file, std::vector<std::string> inside,
                                  std::function<void(ServerArchiveOpenResult)> done) {
    const auto* connection = file.endpoint().sftpID();
    auto stage = config_.archives ? config_.archives->stage() : nullptr;
    if (!connection || !stage) return done(ServerArchiveOpenResult::failed(ENOTSUP));
    StagingLoad load = [stage, file, connection = *connection](auto progress, std::stop_token stop, auto loaded) {
        stage->load(file, connection, {}, std::move(progress), std::move(stop),
                    [loaded = std::move(loaded)](filekitcore::FSResult<std::string> url) {
                        if (!url) return loaded(std::unexpected(url.error()));
                        loaded(std::pair{*url, false});
                    });
    };
    openThroughStage(file, std::move(inside), std::nullopt, {}, std::move(load), std::move(done));
}

void PaneStore::openInnerArchive(const FSPath& file, std::optional<std::string> outerToken,
                                 std::function<void(const ArchiveID&, bool)> noteOuterStamp,
                                 std::function<void(ServerArchiveOpenResult)> done) {
    const auto* parent = file.endpoint().archiveID();
    auto stage = config_.archives ? config_.archives->stage() : nullptr;
    if (!parent || !stage) return done(ServerArchiveOpenResult::failed(ENOTSUP));
    StagingLoad load = [stage, file, outerToken](auto progress, std::stop_token stop, auto loaded) {
        stage->loadInner(file, outerToken, std::move(progress), std::move(stop),
                         [loaded = std::move(loaded)](filekitcore::FSResult<ArchiveStage::InnerCopy> copy) {
                             if (!copy) return loaded(std::unexpected(copy.error()));
                             loaded(std::pair{copy->url, copy->current});
                         });
    };
    openThroughStage(file, {}, *parent, std::move(noteOuterStamp), std::move(load), std::move(done));
}

void PaneStore::openThroughStage(const FSPath& file, std::vector<std::string> inside, std::optional<ArchiveID> parent,
                                 std::function<void(const ArchiveID&, bool)> noteOuterStamp, StagingLoad load,
                                 std::function<void(ServerArchiveOpenResult)> done) {
    auto stage = config_.archives ? config_.archives->stage() : nullptr;
    if (!stage) return done(ServerArchiveOpenResult::failed(ENOTSUP));
    if (archiveStagingTask_) archiveStagingTask_->context.requestStop();

    const Uuid run = Uuid::random();
    const Uuid tab = stack_.active().id;
    const FSLocation location = pane().location;
    const std::string name = file.lastComponent().value_or(file.posix());
    archiveStagingPlace_ = StagingPlace{run, tab, location};
    setArchiveStaging(ArchiveStagingStatus{name, std::nullopt});
    auto task = std::make_shared<StagingTask>();
    archiveStagingTask_ = task;

    auto weak = weak_from_this();
    // The display and the task belong to the newest run; an older one leaves them alone.
    auto finish = [weak, task, done = std::move(done)](ServerArchiveOpenResult result) {
        if (auto store = weak.lock(); store && store->archiveStagingTask_ == task) {
            store->setArchiveStaging(std::nullopt);
            store->archiveStagingTask_ = nullptr;
        }
        done(std::move(result));
    };
    auto progress = [weak, run, name, &queue = *config_.mainQueue](std::int64_t doneBytes, std::int64_t total) {
        std::optional<double> fraction;
        if (total > 0) fraction = std::min(static_cast<double>(doneBytes) / static_cast<double>(total), 1.0);
        pane_detail::postToStore(queue, weak, [run, name, fraction](PaneStore& store) {
            store.noteStagingProgress(run, name, fraction);
        });
    };
    load(std::move(progress), task->context.stopToken(),
         [weak, stage, task, run, tab, location, file, name, inside = std::move(inside), parent,
          noteOuterStamp = std::move(noteOuterStamp),
          finish](std::expected<std::pair<std::string, bool>, AnyError> loaded) mutable {
             auto store = weak.lock();
             if (store && store->archiveStagingPlace_ && store->archiveStagingPlace_->run == run &&
                 (!loaded || task->context.stopRequested())) {
                 store->archiveStagingPlace_.reset();
             }
             if (!loaded) {
                 if (!loaded.error().isCancellation() && !task->context.stopRequested() && stage->report)
                     stage->report(stagingFailure(loaded.error(), name));
                 return finish(ServerArchiveOpenResult::ended());
             }
             const std::string url = loaded->first;
             if (!store || task->context.stopRequested() || !store->archiveStagingPlace_ ||
                 !(store->archiveStagingPlace_->run == run)) {
                 return stage->discard(url, [finish] { finish(ServerArchiveOpenResult::ended()); });
             }
             store->archiveStagingPlace_.reset();
             store->setArchiveStaging(std::nullopt);
             store->registerStaged(file, url, loaded->second, std::move(inside), parent, false, tab, location,
                                   std::move(noteOuterStamp),
                                   [stage, url, finish](ServerArchiveOpenResult result) {
                                       if (auto* opened = std::get_if<ServerArchiveOpenResult::Opened>(&result.value)) {
                                           stage->adopt(url, opened->id);
                                           return finish(result);
                                       }
                                       if (auto* refused = std::get_if<ServerArchiveOpenResult::Refused>(&result.value))
                                           return finish(ServerArchiveOpenResult::refused(refused->refusal, url));
                                       const auto* failed = std::get_if<ServerArchiveOpenResult::Failed>(&result.value);
                                       const std::int32_t e = failed ? failed->errnoValue : EIO;
                                       stage->discard(url, [finish, e] {
                                           finish(e == ECANCELED ? ServerArchiveOpenResult::ended()
                                                                 : ServerArchiveOpenResult::failed(e));
                                       });
                                   });
         });
}

void PaneStore::registerStaged(const FSPath& file, const std::string& url, bool current,
                               std::vector<std::string> inside, std::optional<ArchiveID> parent, bool retried,
                               const Uuid& tab, const FSLocation& location,
                               std::function<void(const ArchiveID&, bool)> noteOuterStamp,
                               std::function<void(ServerArchiveOpenResult)> done) {
    auto registry = config_.archives->registry();
    if (!registry) return done(ServerArchiveOpenResult::failed(EIO));
    struct Registered {
        filekitcore::FSResult<ArchiveID> id;
        bool known = false;
    };
    auto weak = weak_from_this();
    config_.archiveWorkers->submit([registry, file, url, parent, retried, weak, &queue = *config_.mainQueue,
                                    inside = std::move(inside), current, tab, location,
                                    noteOuterStamp = std::move(noteOuterStamp), done = std::move(done)]() mutable {
        Registered r{registry->registerArchive(file, url, parent)};
        if (r.id && !retried) r.known = registry->info(*r.id).has_value();
        queue.post([weak, registry, r = std::move(r), file, url, parent, retried, inside = std::move(inside), current, tab,
                    location, noteOuterStamp = std::move(noteOuterStamp), done = std::move(done)]() mutable {
            auto store = weak.lock();
            if (!r.id) return done(registrationFailure(r.id.error(), file));
            if (!store) {
                // Nobody is left to show it: the registry lets it go again.
                filekitcore::WorkerPool::general().submit([registry, id = *r.id] { registry->release(id); });
                return done(ServerArchiveOpenResult::ended());
            }
            auto& book = *store->config_.archives;
            const ArchiveID id = *r.id;
            book.beginOpening(id);
            book.noteOrigin(id, file, parent);
            if (!retried && !r.known) {
                book.endOpening(id);
                return store->registerStaged(file, url, current, std::move(inside), parent, true, tab, location,
                                             std::move(noteOuterStamp), std::move(done));
            }
            if (noteOuterStamp) noteOuterStamp(id, current);
            const FSPath root(FSEndpoint::archive(id), {}, true);
            auto arrive = [id, tab, location, done](PaneStore& store, FSPath target) {
                auto& book = *store.config_.archives;
                if (store.stillActive(tab, location)) {
                    store.navigate(target);
                    book.endOpening(id);
                    return done(ServerArchiveOpenResult::opened(id));
                }
                book.endOpening(id);
                book.sweep();
                done(ServerArchiveOpenResult::failed(ECANCELED));
            };
            if (inside.empty()) return arrive(*store, root);
            const FSPath wanted(FSEndpoint::archive(id), inside, true);
            auto fileSystem = store->config_.fileSystem;
            store->config_.archiveWorkers->submit([fileSystem, wanted, root, weak, arrive,
                                                   &queue = *store->config_.mainQueue] {
                auto item = fileSystem->stat(wanted);
                const FSPath target = item && item->kind == filekitcore::FileKind::directory ? wanted : root;
                queue.post([weak, arrive, target] {
                    if (auto s = weak.lock()) return arrive(*s, target);
                });
            });
        });
    });
}

void PaneStore::reloadServerArchive(std::function<void()> done) {
    auto finish = [done] {
        if (done) done();
    };
    const FSLocation& location = pane().location;
    const auto* id = location.path.endpoint().archiveID();
    if (!id || location.isVirtual() || !config_.archives) return finish();
    auto outer = outermostArchiveOrigin(location.path);
    if (!outer || !outer->isServer()) return finish();
    auto origin = config_.archives->origin(*id);
    std::vector<std::string> inside = origin && *origin == *outer ? location.path.components() : std::vector<std::string>();
    auto stage = config_.archives->stage();
    openServerArchive(*outer, std::move(inside), [stage, finish](ServerArchiveOpenResult result) {
        if (auto* refused = std::get_if<ServerArchiveOpenResult::Refused>(&result.value); refused && stage)
            return stage->discard(refused->stage, finish);
        finish();
    });
}

}  // namespace zorvik::commands
