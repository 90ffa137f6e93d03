// The quick view of the window: it follows the workspace's quick-view side and the source pane,
// turns each change into one run (debounce on the quick view's clock, the outcome planned on a
// worker, a loading card for slow runs, the outcome applied), and presents a plan: its loads run
// on a worker under the run's task context, and every step back on the main thread first checks
// that its run is still the current one.

#include "PaneUI/Window/DualPaneViewController.h"

#include "Commands/ArchiveBook.h"
#include "Commands/CommandServices.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/PreviewContentTypes.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/OneShot.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/FileSystem.h"
#include "Highlighting/Catalog/GrammarCatalog.h"
#include "PaneUI/PaneView/PaneChrome.h"
#include "PaneUI/PathBar/VolumeEntry.h"
#include "PaneUI/Preview/PreviewDocumentLoad.h"
#include "PaneUI/Preview/PreviewPlayerView.h"
#include "PaneUI/Preview/PreviewView.h"
#include "PaneUI/QuickView/PreviewBody.h"
#include "PaneUI/QuickView/PreviewRepresentation.h"
#include "PaneUI/QuickView/QuickLookCoordinator.h"
#include "PaneUI/QuickView/QuickViewState.h"
#include "Preview/ContentTypes.h"
#include "Preview/HexPager.h"
#include "Preview/PreviewLimits.h"

#include <QMediaPlayer>
#include <QThread>

#include <unistd.h>

#include <cassert>

namespace zorvik::paneui {

namespace Rep = zorvik::paneui::PreviewRepresentation;

using commands::PaneSide;
using commands::WorkspaceStore;
using filekitcore::AnyError;
using filekitcore::FSPath;
using filekitcore::TaskContext;
using preview::NoPreviewReason;
using preview::PreviewLimits;
using preview::PreviewPlan;
using Representation = PreviewHeadRepresentation;

namespace {

using Weak = std::weak_ptr<DualPaneViewController*>;

DualPaneViewController* alive(const Weak& weak) {
    auto self = weak.lock();
    return self ? *self : nullptr;
}

const preview::ContentTypes& contentTypes() { return commands::PreviewContentTypes::system(); }

// The head's inputs for a plan and the plan it is displayed as, with what the quick view
// recorded of the entry.
Rep::HeadInputs headInputs(const QuickViewState& q, const PreviewPlan& plan, PreviewPlan displayed) {
    Rep::HeadInputs head;
    head.plan = plan;
    head.displayed = std::move(displayed);
    head.entryName = q.entryName;
    head.linkTarget = q.linkTarget;
    head.entryByteCount = q.entryByteCount;
    head.tableFailed = q.tableFailure.has_value();
    return head;
}

std::optional<DelimitedStart> tableStart(const QuickViewState& state) {
    if (state.tableFailure) return std::nullopt;
    return state.delimitedAsTable ? DelimitedStart::table : DelimitedStart::text;
}

PreviewPlan unreadable(std::int32_t code) {
    return PreviewPlan::none(NoPreviewReason{NoPreviewReason::Unreadable{code}});
}

std::string lastComponentOf(const std::string& url) {
    const auto slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

// Runs `work` on the pool under `context`, then `back` on the main thread. Whatever `back` holds
// is released on the main thread, never on the worker.
void onWorker(WorkspaceStore& workspace, const TaskContext& context, std::function<void()> work,
              std::function<void()> back) {
    filekitcore::MainQueue* main = &workspace.mainQueue();
    workspace.workers().submit(context, [work = std::move(work), back = std::move(back), main]() mutable {
        work();
        main->post(std::move(back));
    });
}

}  // namespace

// One presentation of a plan: fixed at its start, filled by the loads.
struct DualPaneViewController::QuickViewPresentation {
    PreviewPlan plan;
    int run = 0;
    PaneSide side = PaneSide::left;
    Representation representation = Representation::none;
    preview::TextInterpretation interpretation = preview::TextInterpretation::latin1();
    std::shared_ptr<filekitcore::FileSystem> fs;
    std::optional<FSPath> readPath;
    std::optional<std::int64_t> reportedSize;
    std::optional<std::string> url;
    TaskContext context;
    std::optional<PreviewTextLoaderSeam> seam;
    PreviewBody body;
    // Written on the worker.
    std::optional<preview::LoadedText> slice;
    std::optional<AnyError> failure;
    std::optional<preview::DelimitedParseFailure> tableFailure;
    // The text of the first slice once it is on screen.
    std::optional<std::string> sliceText;

    bool cancelled() const {
        return context.stopRequested() || (failure && failure->isCancellation());
    }
};

// --- Wiring -------------------------------------------------------------------------------------

void DualPaneViewController::wireQuickView() {
    quickView_ = std::make_unique<QuickViewState>();
    quickViewSelf_ = std::make_shared<DualPaneViewController*>(this);
    const Weak weak = quickViewSelf_;
    for (const PaneSide side : {PaneSide::left, PaneSide::right}) {
        PreviewView& view = pane(side).previewView();
        view.setHighlighter(previewHighlighter(side));
        view.setOnRetry([weak] {
            if (auto* self = alive(weak)) self->schedulePreviewUpdate();
        });
    }
    workspace_->onCancelViewDownloads = [weak](const std::optional<filekitcore::FSEndpoint>& endpoint) {
        if (auto* self = alive(weak)) self->cancelViewDownloads(endpoint);
    };
    mirrorQuickView();
    observeQuickView();
}

void DualPaneViewController::unwireQuickView() {
    quickViewObservation_.cancel();
    sourceCursorObservation_.cancel();
    if (quickView_) cancelPreviewWork();
    quickViewSelf_.reset();
    workspace_->onCancelViewDownloads = nullptr;
}

void DualPaneViewController::observeQuickView() {
    const Weak weak = quickViewSelf_;
    filekitcore::MainQueue* main = &workspace_->mainQueue();
    quickViewObservation_ = workspace_->observe([weak, main](WorkspaceStore::Change change) {
        if (change != WorkspaceStore::Change::quickViewSide) return;
        main->post([weak] {
            if (auto* self = alive(weak)) self->mirrorQuickView();
        });
    });
}

void DualPaneViewController::observeSourceCursor(int token) {
    commands::PaneStore* source = workspace_->quickViewSource();
    if (source == nullptr) {
        sourceCursorObservation_.cancel();
        return;
    }
    const Weak weak = quickViewSelf_;
    filekitcore::MainQueue* main = &workspace_->mainQueue();
    sourceCursorObservation_ = source->observe([weak, main, token](commands::PaneStore::Change change) {
        if (change != commands::PaneStore::Change::stack) return;
        main->post([weak, token] {
            auto* self = alive(weak);
            if (self == nullptr || token != self->quickView_->cursorObservation) return;
            self->schedulePreviewUpdate();
            const int next = ++self->quickView_->cursorObservation;
            self->observeSourceCursor(next);
        });
    });
}

// --- The state ----------------------------------------------------------------------------------

bool DualPaneViewController::quickViewIsActive() const { return workspace_->quickViewSide().has_value(); }

PreviewHeadRepresentation DualPaneViewController::currentQuickViewRepresentation() const {
    const QuickViewState& q = *quickView_;
    if (!q.plan) return Representation::none;
    return Rep::representation(*q.plan, q.forced, tableStart(q), contentTypes());
}

WindowMenuHost::PreviewRepresentation DualPaneViewController::currentPreviewRepresentation() const {
    switch (currentQuickViewRepresentation()) {
        case Representation::text: return PreviewRepresentation::text;
        case Representation::hex: return PreviewRepresentation::hex;
        case Representation::quickLook: return PreviewRepresentation::quickLook;
        case Representation::table: return PreviewRepresentation::table;
        case Representation::none: break;
    }
    return PreviewRepresentation::none;
}

void DualPaneViewController::mirrorQuickView() {
    QuickViewState& q = *quickView_;
    const std::optional<PaneSide> newSide = workspace_->quickViewSide();
    const std::optional<PaneSide> oldSide = q.side;
    if (newSide == oldSide) return;
    q.side = newSide;
    leftPane_->setContentMode(desiredContentMode(PaneSide::left));
    rightPane_->setContentMode(desiredContentMode(PaneSide::right));
    if (!newSide) {
        cancelPreviewWork();
        ++q.generation;
        q.plan.reset();
        q.forced.reset();
        q.readPath.reset();
        q.entryName.reset();
        q.linkTarget.reset();
        q.entryTypeText.reset();
        q.entryByteCount.reset();
        q.remoteSize.reset();
        q.archiveCopy.reset();
        q.archiveCard.reset();
        ++q.cursorObservation;
        sourceCursorObservation_.cancel();
        if (oldSide) pane(*oldSide).onPreviewRepresentationChange = nullptr;
        returnFocusFromPreview(oldSide);
        return;
    }
    if (oldSide) pane(*oldSide).onPreviewRepresentationChange = nullptr;
    const Weak weak = quickViewSelf_;
    pane(*newSide).onPreviewRepresentationChange = [weak](Representation representation) {
        if (auto* self = alive(weak)) self->setPreviewRepresentation(representation);
    };
    // Grammars the user added since the quick view was last open are found.
    if (!oldSide) {
        grammarCatalog_->invalidateUserGrammars();
        ++userGrammarInvalidations_;
    }
    const int token = ++q.cursorObservation;
    if (workspace_->quickViewSource() != nullptr) {
        observeSourceCursor(token);
    } else {
        sourceCursorObservation_.cancel();
    }
    schedulePreviewUpdate();
}

void DualPaneViewController::returnFocusFromPreview(std::optional<PaneSide> side) {
    if (side && *side == workspace_->activeSide()) workspace_->setActiveSide(commands::otherSide(*side));
}

void DualPaneViewController::cancelPreviewWork() {
    QuickViewState& q = *quickView_;
    if (q.task) {
        q.task->cancel();
        q.task.reset();
        ++q.cancelCount;
    }
    q.hintTask.cancel();
    q.hintTask = {};
}

// --- A run ----------------------------------------------------------------------------------------

void DualPaneViewController::schedulePreviewUpdate() {
    QuickViewState& q = *quickView_;
    if (!q.side) return;
    const PaneSide side = *q.side;
    cancelPreviewWork();
    q.forced.reset();
    q.tableFailure.reset();
    const int run = ++q.generation;
    filekitcore::Clock* clock = q.clock;
    std::shared_ptr<filekitcore::FileSystem> fs = workspace_->services().fileSystem;

    std::optional<PreviewRequest> request;
    if (commands::PaneStore* source = workspace_->quickViewSource()) {
        const auto& state = source->pane();
        if (state.cursor && !state.cursor->isParent()) {
            if (auto item = state.cursorItem()) request = PreviewRequest{state.path(*item), *item, false};
        }
    }

    if (q.archiveCopy && (!request || q.archiveCopy->path != request->path)) q.archiveCopy.reset();
    if (q.archiveCopy && ::access(q.archiveCopy->url.c_str(), F_OK) != 0) q.archiveCopy.reset();
    std::optional<std::string> copyURL;
    if (q.archiveCopy) copyURL = q.archiveCopy->url;

    PreviewCopier copier = q.remoteCopier ? q.remoteCopier : QuickViewOutcome::cacheCopier(*workspace_);
    ArchiveFollows follows;
    if (auto archives = workspace_->services().archives) {
        filekitcore::MainQueue* main = &workspace_->mainQueue();
        // The book answers on the main thread; the outcome waits for it on its worker.
        follows = [archives, main](const FSPath& path, std::optional<std::int64_t> size) {
            auto answer = std::make_shared<filekitcore::OneShot<bool>>();
            main->post([archives, path, size, answer] {
                archives->followsInPanes(path, size, [answer](bool follows) { answer->resume(follows); });
            });
            return answer->wait(TaskContext::current().stopToken()).value_or(false);
        };
    }

    q.loadingEndpoint = request ? std::optional(request->path.endpoint()) : std::nullopt;

    const std::optional<FSPath> requestPath = request ? std::optional(request->path) : std::nullopt;
    if (requestPath != q.lastRequestPath) {
        PreviewView& view = pane(side).previewView();
        if (PreviewPlayerView* player = view.playerView()) {
            if (QMediaPlayer* media = player->avPlayerView().player()) media->pause();
            ++view.playbackPauseCountForTesting;
        }
    }
    q.lastRequestPath = requestPath;

    QuickViewTask task;
    task.number = run;
    const Weak weak = quickViewSelf_;
    const TaskContext context = task.context;
    task.debounce = filekitcore::MainQueueDelay::schedule(
        *clock, PreviewLimits::debounce, workspace_->mainQueue(),
        [weak, run, request, copyURL, fs, copier, follows, side, context] {
            auto* self = alive(weak);
            if (self == nullptr || context.stopRequested()) return;
            self->startLoadingHint(run);
            auto result = std::make_shared<PreviewOutcome>();
            PreviewOutcome* out = result.get();
            onWorker(
                *self->workspace_, context,
                [out, request, copyURL, fs, copier, follows] {
                    std::optional<PreviewRequest> asked = request;
                    if (copyURL && request) asked = QuickViewOutcome::requestForCopy(*copyURL, *request);
                    *out = QuickViewOutcome::outcome(asked, *fs, copier, follows, contentTypes());
                },
                [weak, run, result, request, side, context] {
                    auto* self = alive(weak);
                    if (self == nullptr || context.stopRequested()) return;
                    self->applyOutcome(std::move(*result), request ? std::optional(request->path) : std::nullopt, run,
                                       side);
                });
        });
    q.task = std::move(task);
}

void DualPaneViewController::startLoadingHint(int run) {
    QuickViewState& q = *quickView_;
    const Weak weak = quickViewSelf_;
    q.hintTask = filekitcore::MainQueueDelay::schedule(*q.clock, PreviewLimits::loadingHintDelay,
                                                       workspace_->mainQueue(), [weak, run] {
                                                           auto* self = alive(weak);
                                                           if (self == nullptr) return;
                                                           QuickViewState& state = *self->quickView_;
                                                           if (run != state.generation || !state.side) return;
                                                           self->pane(*state.side).showPreviewLoading();
                                                           ++state.loadingHintCount;
                                                       });
}

void DualPaneViewController::applyOutcome(PreviewOutcome outcome, std::optional<FSPath> of, int run, PaneSide side) {
    QuickViewState& q = *quickView_;
    if (run != q.generation) return;
    const bool inArchive = outcome.plan == PreviewPlan::none(NoPreviewReason{NoPreviewReason::InArchive{}});
    q.archiveCard = inArchive ? of : std::nullopt;
    q.readPath = outcome.readPath;
    q.entryName = outcome.entryName;
    q.linkTarget = outcome.linkTarget;
    q.entryTypeText = outcome.typeDescription;
    q.entryByteCount = outcome.byteCount;
    q.remoteSize = outcome.remoteSize;
    const auto* folder = std::get_if<preview::FolderInfo>(&outcome.plan.value);
    if (folder == nullptr || !outcome.readPath) {
        q.plan = outcome.plan;
        present(outcome.plan, run, pane(side));
        return;
    }
    const Weak weak = quickViewSelf_;
    pane(side).chrome().availableVolumes(
        [weak, run, side, info = *folder, readPath = *outcome.readPath](std::vector<VolumeEntry> volumes) {
            auto* self = alive(weak);
            if (self == nullptr) return;
            const PreviewPlan plan{info.withVolumeName(Rep::volumeName(readPath, volumes))};
            if (run != self->quickView_->generation) return;
            self->quickView_->plan = plan;
            self->present(plan, run, self->pane(side));
        });
}

void DualPaneViewController::cancelViewDownloads(const std::optional<filekitcore::FSEndpoint>& endpoint) {
    if (quickLook_) quickLook_->cancelRemoteLoad(endpoint);
    QuickViewState& q = *quickView_;
    if (!q.task) return;
    if (!q.loadingEndpoint || q.loadingEndpoint->isLocal()) return;
    if (endpoint && *endpoint != *q.loadingEndpoint) return;
    cancelPreviewWork();
    q.loadingEndpoint.reset();
}

// --- Representation -------------------------------------------------------------------------------

void DualPaneViewController::setPreviewRepresentation(PreviewHeadRepresentation representation) {
    assert(QThread::currentThread() == thread());
    QuickViewState& q = *quickView_;
    if (!q.side || !q.plan) return;
    if (Rep::representation(*q.plan, representation, tableStart(q), contentTypes()) != representation) return;
    if (representation == currentQuickViewRepresentation()) return;
    q.forced = representation;
    presentAgain(*q.plan, *q.side);
}

void DualPaneViewController::presentAgain(const PreviewPlan& plan, PaneSide side) {
    QuickViewState& q = *quickView_;
    cancelPreviewWork();
    q.loadingEndpoint.reset();
    const int run = ++q.generation;
    QuickViewTask task;
    task.number = run;
    const Weak weak = quickViewSelf_;
    workspace_->mainQueue().post([weak, plan, run, side, context = task.context] {
        auto* self = alive(weak);
        if (self == nullptr || context.stopRequested()) return;
        self->present(plan, run, self->pane(side));
    });
    q.task = std::move(task);
}

// --- Presenting -----------------------------------------------------------------------------------

void DualPaneViewController::present(const PreviewPlan& plan, int run, PaneViewController& pane) {
    QuickViewState& q = *quickView_;
    auto p = std::make_shared<QuickViewPresentation>();
    p->plan = plan;
    p->run = run;
    p->side = pane.side();
    p->representation = Rep::representation(plan, q.forced, tableStart(q), contentTypes());
    p->interpretation = Rep::interpretation(plan, contentTypes());
    p->fs = workspace_->services().fileSystem;
    p->readPath = q.readPath;
    p->reportedSize = q.remoteSize;
    p->url = Rep::url(plan);
    p->context = q.task ? q.task->context : TaskContext::makeRoot();
    p->seam = q.textLoaderSeam;
    const Weak weak = quickViewSelf_;
    QuickViewPresentation* raw = p.get();
    auto back = [weak, p] {
        if (auto* self = alive(weak)) self->presentLoaded(p);
    };

    switch (p->representation) {
        case Representation::hex:
            if (!p->url) return presentLoaded(p);
            // The pager is opened and its first page read here, off the main thread.
            onWorker(
                *workspace_, p->context,
                [raw] {
                    auto pager = preview::HexPager::open(*raw->url, PreviewLimits::maxBytes, raw->reportedSize);
                    if (!pager) {
                        raw->failure = filekitcore::PosixError(pager.error().code != 0 ? pager.error().code : EIO);
                        return;
                    }
                    if ((*pager)->byteCount() > 0) {
                        if (auto first = (*pager)->loadPage(0); !first) {
                            raw->failure = filekitcore::PosixError(first.error().code != 0 ? first.error().code : EIO);
                            return;
                        }
                    }
                    raw->body.pager = std::move(*pager);
                },
                std::move(back));
            return;
        case Representation::quickLook:
        case Representation::none: return presentDocument(p);
        case Representation::text:
        case Representation::table: break;
    }

    if (!p->readPath) return presentLoaded(p);
    const auto* text = std::get_if<PreviewPlan::Text>(&plan.value);
    const bool firstSlice = p->representation == Representation::text && text != nullptr &&
                            text->verdict == filekitcore::TextEncodingVerdict::utf8 && q.entryByteCount &&
                            *q.entryByteCount > PreviewLimits::progressiveTextBytes &&
                            !pane.isPreviewShowingText(text->url);
    if (!firstSlice) return presentWholeText(p);
    onWorker(
        *workspace_, p->context,
        [raw] {
            if (raw->seam && raw->seam->head) {
                raw->slice = raw->seam->head(*raw->readPath);
                return;
            }
            auto head = preview::TextLoader::loadHead(
                *raw->readPath, *raw->fs, preview::TextInterpretation::verdict(filekitcore::TextEncodingVerdict::utf8),
                PreviewLimits::firstTextSliceBytes);
            // A failed slice is no failure: the whole text follows as for a small file.
            if (head && *head) raw->slice = std::move(**head);
        },
        [weak, p] {
            auto* self = alive(weak);
            if (self == nullptr || p->cancelled() || p->run != self->quickView_->generation) return;
            if (p->slice) self->showFirstSlice(*p, *p->slice);
            self->presentWholeText(p);
        });
}

void DualPaneViewController::presentWholeText(const std::shared_ptr<QuickViewPresentation>& p) {
    const Weak weak = quickViewSelf_;
    QuickViewPresentation* raw = p.get();
    const std::string extension = p->url ? Rep::extension(*p->url).value_or(std::string()) : std::string();
    onWorker(
        *workspace_, p->context,
        [raw, extension] {
            auto loaded = raw->seam && raw->seam->full
                              ? raw->seam->full(*raw->readPath)
                              : preview::TextLoader::load(*raw->readPath, *raw->fs, raw->interpretation,
                                                          PreviewLimits::maxBytes, raw->reportedSize);
            if (!loaded) {
                raw->failure = loaded.error();
                return;
            }
            if (raw->representation == Representation::table && raw->url) {
                auto table = QuickViewPresenting::makeTable(*loaded, extension, QuickViewPresenting::maxTableRows);
                if (table) {
                    raw->body.table = std::move(*table);
                } else {
                    raw->tableFailure = table.error();
                }
            }
            raw->body.loaded = std::move(*loaded);
        },
        [weak, p] {
            if (auto* self = alive(weak)) self->presentLoaded(p);
        });
}

void DualPaneViewController::presentDocument(const std::shared_ptr<QuickViewPresentation>& p) {
    const auto* quickLook = std::get_if<PreviewPlan::QuickLook>(&p->plan.value);
    // Folders and plans without a preview load nothing.
    if (quickLook == nullptr) return presentLoaded(p);
    const Weak weak = quickViewSelf_;
    QuickViewPresentation* raw = p.get();
    PreviewView& view = pane(p->side).previewView();
    const std::string url = quickLook->url;

    // The disk facts of the document route: the lock test and a locked document, on the worker.
    auto prepare = [this, weak, raw, url](const std::shared_ptr<QuickViewPresentation>& presentation) {
        const bool openLocked = !pane(presentation->side).previewView().holdsFallbackCard(url);
        onWorker(
            *workspace_, presentation->context,
            [raw, url, openLocked] {
                raw->body.document =
                    std::make_shared<PreviewDocumentLoad>(PreviewDocumentLoad::prepare(url, raw->body.pdf, openLocked));
            },
            [weak, presentation] {
                if (auto* self = alive(weak)) self->presentLoaded(presentation);
            });
    };
    if (!p->readPath || !Rep::isPDF(url, contentTypes())) return prepare(p);

    auto loadPDF = [raw](std::optional<preview::PDFStamp> previous) {
        auto load = preview::PDFLoader::load(*raw->readPath, *raw->fs, previous, PreviewLimits::maxPDFBytes);
        raw->body.pdf.reset();
        if (load) {
            raw->body.pdf = std::move(*load);
        } else if (load.error().isCancellation()) {
            raw->failure = load.error();
        }
    };
    onWorker(
        *workspace_, p->context, [loadPDF, previous = view.pdfStampForReload(url)] { loadPDF(previous); },
        [this, weak, p, url, loadPDF, prepare] {
            auto* self = alive(weak);
            if (self == nullptr || p->cancelled() || p->run != quickView_->generation) return;
            // The view dropped the document meanwhile: read it once more, without the stamp.
            if (p->body.pdf && p->body.pdf->isUnchanged() && !pane(p->side).previewView().pdfStampForReload(url)) {
                onWorker(
                    *workspace_, p->context, [loadPDF] { loadPDF(std::nullopt); },
                    [weak, p, prepare] {
                        auto* self = alive(weak);
                        if (self == nullptr || p->cancelled() || p->run != self->quickView_->generation) return;
                        prepare(p);
                    });
                return;
            }
            prepare(p);
        });
}

void DualPaneViewController::presentLoaded(const std::shared_ptr<QuickViewPresentation>& p) {
    QuickViewState& q = *quickView_;
    // Cancelled work ends silently; a newer run owns the pane.
    if (p->cancelled() || p->run != q.generation) return;
    if (p->failure) {
        p->plan = unreadable(QuickViewPresenting::unreadableErrno(*p->failure));
        p->body = PreviewBody{};
    }
    if (p->tableFailure) q.tableFailure = p->tableFailure;

    if (p->sliceText && p->body.loaded && p->body.loaded->text.starts_with(*p->sliceText)) {
        q.plan = p->plan;
        const auto details = QuickViewPresenting::details(p->plan, Representation::text, p->body, q, contentTypes());
        if (const auto* text = std::get_if<PreviewPlan::Text>(&p->plan.value)) {
            std::optional<highlighting::HighlightRequest> highlight;
            if (p->interpretation != preview::TextInterpretation::latin1()) {
                highlight = highlighting::HighlightRequest::copying(p->body.loaded->text, p->body.loaded->byteCount,
                                                                   lastComponentOf(text->url));
            }
            const Weak weak = quickViewSelf_;
            // The view takes the text over; the details were made from it already.
            pane(p->side).previewView().appendTextInSlices(
                std::move(p->body.loaded->text), static_cast<std::int64_t>(p->sliceText->size()), text->url,
                std::move(highlight),
                [weak, run = p->run, side = p->side, details] {
                    auto* self = alive(weak);
                    if (self == nullptr || run != self->quickView_->generation) return;
                    self->pane(side).setPreviewDetails(details);
                    self->pane(side).updateChrome();
                });
        }
        q.task.reset();
        return;
    }
    showOutcome(*p);
}

void DualPaneViewController::showFirstSlice(QuickViewPresentation& p, const preview::LoadedText& slice) {
    QuickViewState& q = *quickView_;
    PaneViewController& target = pane(p.side);
    PreviewView& view = target.previewView();
    q.hintTask.cancel();
    q.hintTask = {};
    const std::string& url = std::get<PreviewPlan::Text>(p.plan.value).url;

    Rep::HeadInputs head = headInputs(q, p.plan, Rep::displayPlan(p.plan, Representation::text));
    head.loadedTextBytes = slice.byteCount;
    target.setPreviewHeadModel(Rep::headModel(head, contentTypes(), target.store().formatter()));
    target.applyPreviewHead();

    const bool focusInside = view.focusSitsInside();
    view.hideFind();
    view.dropPDFMemo(url);
    view.showText(slice, url, false);
    if (focusInside) target.focus();
    if (target.previewHeadModel().representation != Representation::text) {
        PreviewHeadModel model = target.previewHeadModel();
        model.representation = Representation::text;
        target.setPreviewHeadModel(std::move(model));
        target.applyPreviewHead();
    }

    preview::PreviewDetails::Text text;
    text.encoding = filekitcore::TextEncodingVerdict::utf8;
    text.bytes = q.entryByteCount.value_or(slice.byteCount);
    preview::PreviewDetails details{text, std::nullopt, true};
    target.setPreviewDetails(details);
    target.updateChrome();

    ++q.loadCount;
    p.sliceText = slice.text;
}

void DualPaneViewController::showOutcome(QuickViewPresentation& p) {
    QuickViewState& q = *quickView_;
    PaneViewController& target = pane(p.side);
    PreviewView& view = target.previewView();
    q.plan = p.plan;
    Representation representation = Rep::representation(p.plan, q.forced, tableStart(q), contentTypes());
    if (representation == Representation::table && !p.body.table) representation = Representation::text;
    q.hintTask.cancel();
    q.hintTask = {};
    const PreviewPlan displayed = Rep::displayPlan(p.plan, representation);
    if (representation != Representation::table) p.body.table.reset();

    Rep::HeadInputs head = headInputs(q, p.plan, displayed);
    head.tableShown = p.body.table.has_value();
    if (p.body.loaded) head.loadedTextBytes = p.body.loaded->byteCount;
    if (p.body.pager) head.pagerBytes = p.body.pager->byteCount();
    target.setPreviewHeadModel(Rep::headModel(head, contentTypes(), target.store().formatter()));
    target.applyPreviewHead();

    const bool focusInside = view.focusSitsInside();
    view.hideFind();
    view.dropPDFMemo(Rep::url(displayed).value_or(std::string()));
    if (const auto* quickLook = std::get_if<PreviewPlan::QuickLook>(&displayed.value)) {
        PreviewDocumentLoad load;
        if (p.body.document) {
            load = std::move(*p.body.document);
        } else {
            load.pdf = p.body.pdf;
        }
        view.showQuickLook(quickLook->url, std::move(load));
    } else if (const auto* text = std::get_if<PreviewPlan::Text>(&displayed.value)) {
        if (p.body.table) {
            view.showTable(*p.body.table, text->url);
        } else if (p.body.loaded) {
            view.showText(*p.body.loaded, text->url, p.interpretation != preview::TextInterpretation::latin1());
        } else {
            view.hideFind();
            view.showState(PreviewStateModel::loading());
        }
    } else if (std::holds_alternative<PreviewPlan::Hex>(displayed.value)) {
        if (p.body.pager) {
            view.showHex(p.body.pager);
        } else {
            view.hideFind();
            view.showState(PreviewStateModel::loading());
        }
    } else {
        view.showState(PreviewStateModel::make(displayed, target.store().formatter()));
    }
    if (focusInside) target.focus();
    if (target.previewHeadModel().representation != representation) {
        PreviewHeadModel model = target.previewHeadModel();
        model.representation = representation;
        target.setPreviewHeadModel(std::move(model));
        target.applyPreviewHead();
    }

    auto details = QuickViewPresenting::details(p.plan, representation, p.body, q, contentTypes());
    if (representation != Representation::table && q.tableFailure) {
        if (const auto* text = std::get_if<PreviewPlan::Text>(&p.plan.value);
            text != nullptr && Rep::isDelimited(text->url, contentTypes())) {
            details.tableFallback = q.tableFailure;
            details.loadingRest = false;
        }
    }
    target.setPreviewDetails(details);
    target.updateChrome();

    if (!p.sliceText) ++q.loadCount;
    q.task.reset();
}

}  // namespace zorvik::paneui
