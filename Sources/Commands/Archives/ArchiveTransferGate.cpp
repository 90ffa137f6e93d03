#include "Commands/Archives/ArchiveTransferGate.h"

#include "ArchiveFS/Index/ArchiveIndex.h"
#include "ArchiveFS/Index/ArchiveIndexBuilder.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "Commands/ArchiveBook.h"
#include "Commands/Archives/ArchivePasswordGate.h"
#include "Commands/Archives/ArchiveTransferTexts.h"
#include "Commands/CommandServices.h"
#include "Commands/Jobs/RunnerTasks.h"
#include "Commands/Localization.h"
#include "Commands/SummaryText.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileOps/Planning/Planner.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>

namespace zorvik::commands::ArchiveTransferGate {

using filekitcore::ArchiveID;
using filekitcore::FSPath;
using filekitcore::TaskContext;
using fileops::ArchiveTransferBudget;
using fileops::ArchiveTransferPlan;

namespace {

using runner_detail::offMain;
using runner_detail::whileAlive;

void postFailure(RunnerWorkspace& store, const std::string& text) {
    store.post(TransientStatus{text, true, TransientStatus::defaultDuration});
}

std::string originName(ArchiveBook& book, const ArchiveID& id) {
    auto origin = book.origin(id);
    return origin ? origin->lastComponent().value_or("") : "";
}

// Runs the server checks of the archives one after another; `done` with the first failure.
void checkServers(const RunnerEnvironment& env, std::shared_ptr<ArchiveBook> book, std::vector<ArchiveID> ids,
                  std::size_t next, std::function<void(std::optional<std::pair<ArchiveID, ArchiveServerCheckError>>)> done) {
    if (next >= ids.size()) return done(std::nullopt);
    const ArchiveID id = ids[next];
    book->verifyServerFile(id, whileAlive<std::optional<ArchiveServerCheckError>>(
                                   env, [env, book, ids = std::move(ids), next, done = std::move(done)](
                                            RunnerWorkspace&, std::optional<ArchiveServerCheckError> error) mutable {
                                       if (error) return done(std::pair{ids[next], *error});
                                       checkServers(env, std::move(book), std::move(ids), next + 1, std::move(done));
                                   }));
}

// What planning on a worker gives back: a refusal text, or the context and the kept ratio question.
struct Planned {
    std::optional<std::string> refusal;
    ArchiveTransferContext context;
    std::optional<std::pair<std::int64_t, std::optional<std::int64_t>>> ratio;
};

Planned planAll(archivefs::ArchiveRegistry& registry, const std::vector<ArchiveID>& ids,
                const std::vector<FSPath>& sources, bool expandFolders) {
    Planned out;
    const std::string unreadable = localized("Das Archiv lässt sich nicht lesen. Nichts wurde kopiert.");
    std::vector<std::int64_t> counts(ArchiveTransferPlan::allSkipReasons.size(), 0);
    std::optional<ArchiveTransferBudget> budget;
    for (const auto& id : ids) {
        auto index = registry.index(id, archivefs::ArchiveIndexBuilder::PartialPolicy::standard());
        if (!index || !*index) return {unreadable, {}, {}};
        auto info = registry.info(id);
        if (!info) return {unreadable, {}, {}};
        std::vector<std::vector<std::string>> selection;
        for (const auto& s : sources)
            if (s.isArchive() && *s.endpoint().archiveID() == id) selection.push_back(s.components());
        const auto limits = registry.effectiveLimits(id);
        const auto outer = registry.outermost(id);
        const std::int64_t outerSize = outer ? outer->second.sizeAtOpen : info->sizeAtOpen;
        auto plan = ArchiveTransferPlan::make(**index, selection, info->format, limits, info->sizeAtOpen, expandFolders);
        if (!plan) {
            if (plan.error().kind == ArchiveTransferPlan::Block::Kind::indexIncomplete)
                return {localized("Das Archiv wird noch gelesen. Nichts wurde kopiert."), {}, {}};
            return {ArchiveTransferText::tooManyEntries(plan.error().limit), {}, {}};
        }
        auto& context = out.context;
        for (const auto& skipped : plan->skipped()) {
            context.excluded.insert({filekitcore::FSEndpoint::archive(id), fileops::ArchiveSourceKey::bytesOf(skipped.path)});
            context.skipped.emplace_back(id, skipped);
        }
        context.snapshots.push_back({id, *info, *index});
        context.planned.emplace_back(id, plan->entries());
        std::set<std::string> examined;
        auto examine = [&](const std::vector<std::string>& path) {
            if (path.empty() || !examined.insert(archivefs::ArchiveIndex::key(path)).second) return;
            bool folder = false, other = false;
            for (const auto* e : (*index)->entriesAt(path))
                (e->kind == archivefs::ArchiveEntryKind::directory ? folder : other) = true;
            if (folder && other) context.twinFolders.emplace_back(id, path);
        };
        for (const auto& path : selection) examine(path);
        for (const auto& e : plan->entries())
            if (e.kind == archivefs::ArchiveEntryKind::directory) examine(e.path);
        context.skippedCount += plan->skippedTotal();
        for (const auto& [reason, count] : plan->skippedByReason()) counts[static_cast<std::size_t>(reason)] += count;
        if (plan->budget().ratioWarning && !out.ratio)
            out.ratio = std::pair{plan->budget().declaredBytes, plan->budget().compressedBytes};
        if (outerSize < info->sizeAtOpen) {
            const auto& entries = plan->entries();
            auto againstOuter = ArchiveTransferBudget::estimate(entries, limits, outerSize, info->format);
            if (againstOuter.ratioWarning && !out.ratio)
                out.ratio = std::pair{againstOuter.declaredBytes, againstOuter.compressedBytes};
        }
        budget = budget ? budget->merged(plan->budget()) : plan->budget();
    }
    if (budget) out.context.budget = *budget;
    if (out.context.skippedCount > 0) out.context.skippedNote = ArchiveTransferText::skipped(counts);
    return out;
}

class Prepare : public std::enable_shared_from_this<Prepare> {
public:
    RunnerEnvironment env;
    std::vector<FSPath> sources;
    bool expandFolders = true;
    std::function<void(ArchiveTransferOutcome)> done;

    void start(RunnerWorkspace& store) {
        std::vector<FSPath> inArchives;
        for (const auto& s : sources)
            if (s.isArchive()) inArchives.push_back(s);
        if (inArchives.empty()) return done(ArchiveTransferOutcome::notFromAnArchive());
        sources = std::move(inArchives);
        for (const auto& s : sources) {
            const ArchiveID id = *s.endpoint().archiveID();
            if (std::ranges::find(ids_, id) == ids_.end()) ids_.push_back(id);
        }
        book_ = store.services().archives;
        auto registry = book_ && book_->registry() ? book_->registry()->archiveRegistry() : nullptr;
        if (!registry) {
            postFailure(store, localized("Das Archiv lässt sich nicht lesen. Nichts wurde kopiert."));
            return done(ArchiveTransferOutcome::stop());
        }
        registry_ = std::move(registry);
        checkServers(env, book_, ids_, 0,
                     [self = shared_from_this()](std::optional<std::pair<ArchiveID, ArchiveServerCheckError>> failed) {
                         self->checked(std::move(failed));
                     });
    }

private:
    std::vector<ArchiveID> ids_;
    std::shared_ptr<ArchiveBook> book_;
    std::shared_ptr<archivefs::ArchiveRegistry> registry_;
    ArchiveTransferContext context_;

    void checked(std::optional<std::pair<ArchiveID, ArchiveServerCheckError>> failed) {
        auto store = env.store.lock();
        if (!store) return;
        if (failed) {
            postFailure(*store, ArchivePasswordGate::serverCheckText(failed->second, originName(*book_, failed->first)));
            return done(ArchiveTransferOutcome::stop());
        }
        offMain(
            env, TaskContext::current(),
            [registry = registry_, ids = ids_, sources = sources, expand = expandFolders] {
                return planAll(*registry, ids, sources, expand);
            },
            [self = shared_from_this()](RunnerWorkspace& s, Planned planned) { self->planned(s, std::move(planned)); });
    }

    void planned(RunnerWorkspace& store, Planned planned) {
        if (planned.refusal) {
            postFailure(store, *planned.refusal);
            return done(ArchiveTransferOutcome::stop());
        }
        context_ = std::move(planned.context);
        if (std::ranges::all_of(sources, [&](const FSPath& s) { return fileops::Planner::isExcluded(s, context_.excluded); })) {
            postFailure(store, localized("Nichts herauszukopieren: Die Auswahl hat nur unsichere oder nicht kopierbare "
                                         "Einträge."));
            return done(ArchiveTransferOutcome::stop());
        }
        if (!planned.ratio) return unlock(0);
        ConfirmRequest request;
        request.title = localized("Das Archiv entpackt zu ungewöhnlich viel Daten");
        request.message = ArchiveTransferText::ratioMessage(
            SummaryText::bytes(planned.ratio->first),
            planned.ratio->second ? SummaryText::bytes(*planned.ratio->second) : std::string("?"));
        request.proceedTitle = localized("Herauskopieren");
        store.services().presenter->confirm(request, whileAlive<bool>(env, [self = shared_from_this()](RunnerWorkspace&, bool go) {
                                                if (!go) return self->done(ArchiveTransferOutcome::stop());
                                                self->unlock(0);
                                            }));
    }

    void unlock(std::size_t next) {
        if (next >= context_.planned.size()) return done(ArchiveTransferOutcome::proceed(std::move(context_)));
        const auto& [id, entries] = context_.planned[next];
        ArchivePasswordGate::unlock(env, id, entries, ArchivePasswordPurpose::extract,
                                    [self = shared_from_this(), next](bool ok) {
                                        if (!ok) return self->done(ArchiveTransferOutcome::stop());
                                        self->unlock(next + 1);
                                    });
    }
};

// Asks the presenter on the main thread and waits for the answer on the calling worker; a stop
// of the calling work counts as no.
fileops::ArchiveExtraction::Confirm beyondEstimateQuestion(filekitcore::MainQueue* main, std::weak_ptr<DialogPresenter> presenter) {
    return [main, presenter](const std::string& name, std::int64_t bytes) {
        struct Answer {
            std::mutex mutex;
            std::condition_variable cv;
            std::optional<bool> value;
            void set(bool v) {
                std::lock_guard lock(mutex);
                if (!value) value = v;
                cv.notify_all();
            }
        };
        auto answer = std::make_shared<Answer>();
        ConfirmRequest request;
        request.title = ArchiveTransferText::beyondEstimateTitle(name);
        request.message = ArchiveTransferText::beyondEstimateMessage(SummaryText::bytes(bytes));
        request.proceedTitle = localized("Weiter");
        main->post([presenter, request, answer] {
            auto shown = presenter.lock();
            if (!shown) return answer->set(false);
            shown->confirm(request, [answer](bool go) { answer->set(go); });
        });
        std::stop_callback onStop(TaskContext::current().stopToken(), [answer] { answer->set(false); });
        std::unique_lock lock(answer->mutex);
        answer->cv.wait(lock, [&] { return answer->value.has_value(); });
        return *answer->value;
    };
}

}  // namespace

void prepare(const RunnerEnvironment& env, std::vector<FSPath> sources, bool expandFolders,
             std::function<void(ArchiveTransferOutcome)> done) {
    auto store = env.store.lock();
    if (!store) return;
    auto call = std::make_shared<Prepare>();
    call->env = env;
    call->sources = std::move(sources);
    call->expandFolders = expandFolders;
    call->done = std::move(done);
    call->start(*store);
}

void extraction(const RunnerEnvironment& env, ArchiveTransferContext context, bool isRestore,
                std::function<void(ExtractionResult)> done) {
    auto store = env.store.lock();
    if (!store) return;
    auto book = store->services().archives;
    auto registry = book && book->registry() ? book->registry()->archiveRegistry() : nullptr;
    if (!registry) return done(std::unexpected(filekitcore::AnyError(filekitcore::WriteError::posix(ENOENT, FSPath()))));
    std::vector<ArchiveID> ids;
    for (const auto& snapshot : context.snapshots) ids.push_back(snapshot.id);
    checkServers(env, book, ids, 0,
                 [env, book, registry, context = std::move(context), isRestore, done = std::move(done)](
                     std::optional<std::pair<ArchiveID, ArchiveServerCheckError>> failed) mutable {
                     auto store = env.store.lock();
                     if (!store) return;
                     if (failed) {
                         const std::string name = originName(*book, book->outermost(failed->first));
                         postFailure(*store, ArchivePasswordGate::serverCheckText(failed->second, name));
                         return done(std::unexpected(filekitcore::AnyError(ArchiveServerCheckFailed())));
                     }
                     auto confirm = beyondEstimateQuestion(env.main, store->services().presenter);
                     offMain(
                         env, TaskContext::current(),
                         [registry, snapshots = context.snapshots, reserve = context.budget.reserveBytes(), isRestore,
                          confirm = std::move(confirm)]() mutable -> ExtractionResult {
                             return fileops::ArchiveExtraction::make(*registry, snapshots, reserve, isRestore,
                                                                     std::move(confirm));
                         },
                         [done = std::move(done)](RunnerWorkspace&, ExtractionResult result) { done(std::move(result)); });
                 });
}

}  // namespace zorvik::commands::ArchiveTransferGate
