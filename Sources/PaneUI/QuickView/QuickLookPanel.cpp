#include "PaneUI/QuickView/QuickLookPanel.h"

#include "Commands/Keymap/KeyChord.h"
#include "Commands/Keymap/Keymap.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Pane/Rows/RowFormatter.h"
#include "Commands/PreviewContentTypes.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/FileSystem.h"
#include "PaneUI/Keys/KeyTranslator.h"
#include "PaneUI/Preview/PreviewDetailsText.h"
#include "PaneUI/Preview/PreviewDocumentLoad.h"
#include "PaneUI/Preview/PreviewHeadView.h"
#include "PaneUI/Preview/PreviewView.h"
#include "PaneUI/QuickView/PreviewBody.h"
#include "PaneUI/QuickView/PreviewOutcome.h"
#include "PaneUI/QuickView/PreviewRepresentation.h"
#include "PaneUI/QuickView/QuickLookCoordinator.h"
#include "PaneUI/QuickView/QuickViewState.h"
#include "PaneUI/StatusLine/StatusLineView.h"
#include "PaneUI/Widgets/WindowPlacement.h"
#include "Preview/HexPager.h"
#include "Preview/PDFLoader.h"
#include "Preview/PreviewLimits.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cassert>

namespace zorvik::paneui {

namespace Rep = zorvik::paneui::PreviewRepresentation;

using commands::KeyKind;
using filekitcore::FSPath;
using preview::PreviewLimits;
using preview::PreviewPlan;
using Representation = PreviewHeadRepresentation;

namespace quick_look_panel {

const preview::ContentTypes& contentTypes() { return commands::PreviewContentTypes::system(); }

}  // namespace quick_look_panel


// One load of a panel item: planned and read on a worker, shown on the main thread.
struct QuickLookPanel::Load {
    int number = 0;
    std::string item;
    std::optional<Representation> forced;
    filekitcore::TaskContext context = filekitcore::TaskContext::makeRoot();
    // Written on the worker.
    PreviewPlan plan = PreviewPlan::none(preview::NoPreviewReason{preview::NoPreviewReason::NoEntry{}});
    Representation representation = Representation::none;
    // What the head and the status line tell of the entry.
    std::optional<std::string> entryName;
    std::optional<FSPath> linkTarget;
    std::optional<std::string> typeDescription;
    std::optional<std::int64_t> byteCount;
    bool highlightable = false;
    std::optional<preview::LoadedText> text;
    std::shared_ptr<preview::HexPager> pager;
    std::shared_ptr<PreviewDocumentLoad> document;
};

QuickLookPanel::QuickLookPanel(std::shared_ptr<commands::WorkspaceStore> workspace, QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Tool), workspace_(std::move(workspace)), self_(std::make_shared<QuickLookPanel*>(this)) {
    setObjectName("zorv.quicklook.panel");
    setWindowTitle(QStringLiteral("Schnellansicht"));
    resize(initialWidth, initialHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    head_ = new PreviewHeadView(this);
    head_->setKeymap(workspace_->keymap());
    preview_ = new PreviewView(this);
    statusLine_ = new StatusLineView(this);
    statusLine_->setPreviewStatusIdentified(true);
    layout->addWidget(head_);
    layout->addWidget(preview_, 1);
    layout->addWidget(statusLine_);
    const std::weak_ptr<QuickLookPanel*> weak = self_;
    head_->onSelectRepresentation = [weak](Representation representation) {
        if (auto self = weak.lock()) (*self)->setRepresentation(representation);
    };
    preview_->setOnKeyChord([weak](const commands::KeyChord& chord, KeyChordReply reply) {
        auto self = weak.lock();
        reply(self && (*self)->handleChord(chord));
    });
    preview_->distributeSeams();
}

QuickLookPanel::~QuickLookPanel() {
    self_.reset();
    if (running_) running_->context.requestStop();
}

void QuickLookPanel::present() {
    // The first time it opens, the panel stands centred over the window it belongs to; later it
    // stays where the user put it.
    WindowPlacement::placeOnce(*this, parentWidget());
    show();
    raise();
    activateWindow();
    preview_->setFocus(Qt::ActiveWindowFocusReason);
}

void QuickLookPanel::orderOut() {
    const bool hadKeyboard = isActiveWindow();
    hide();
    // The keyboard goes back to the window the panel stood over.
    if (hadKeyboard && parentWidget() != nullptr) parentWidget()->window()->activateWindow();
}

void QuickLookPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (onOpen) onOpen();
}

void QuickLookPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (running_) running_->context.requestStop();
    running_.reset();
    // Nothing plays on behind a closed panel, and the next opening reads its file again.
    preview_->clear();
    currentItem_.reset();
    currentIndex_ = 0;
    forced_.reset();
    shownPlan_.reset();
    head_->apply(PreviewHeadModel{});
    statusLine_->setSummaryText(std::string());
    if (onClose) onClose();
}

void QuickLookPanel::keyPressEvent(QKeyEvent* event) {
    if (auto chord = KeyTranslator::chord(*event); chord && handleChord(*chord)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool QuickLookPanel::handleChord(const commands::KeyChord& chord) {
    if (source_ != nullptr && source_->handleKeyChord(chord)) return true;
    if (!chord.modifiers().empty()) return false;
    switch (chord.key().kind()) {
        case KeyKind::left: step(-1); return true;
        case KeyKind::right: step(1); return true;
        case KeyKind::escape:
        case KeyKind::space: orderOut(); return true;
        default: return false;
    }
}

void QuickLookPanel::step(int by) {
    const int count = source_ != nullptr ? source_->numberOfPreviewItems() : 0;
    if (count == 0) return;
    const int next = std::clamp(currentIndex_ + by, 0, count - 1);
    if (next == currentIndex_) return;
    currentIndex_ = next;
    showCurrent();
}

void QuickLookPanel::reloadData() {
    const int count = source_ != nullptr ? source_->numberOfPreviewItems() : 0;
    // The item shown stays current while the list still has it.
    int index = 0;
    if (currentItem_) {
        for (int i = 0; i < count; ++i) {
            if (source_->previewItem(i) == currentItem_) {
                index = i;
                break;
            }
        }
    }
    currentIndex_ = index;
    const auto item = count > 0 ? source_->previewItem(index) : std::nullopt;
    if (item == currentItem_ && item && running_ == nullptr && shownLoadCount_ > 0) return;
    showCurrent();
}

void QuickLookPanel::setRepresentation(Representation representation) {
    if (!currentItem_ || running_ != nullptr || !shownPlan_) return;
    // Only a representation the plan offers; the panel shows no tables.
    if (representation == Representation::table || representation == Representation::none) return;
    if (Rep::representation(*shownPlan_, representation, std::nullopt, quick_look_panel::contentTypes()) !=
        representation) {
        return;
    }
    forced_ = representation;
    showCurrent(true);
}

void QuickLookPanel::showCurrent(bool keepRepresentation) {
    if (running_) running_->context.requestStop();
    running_.reset();
    const int number = ++loadNumber_;
    currentItem_ = source_ != nullptr ? source_->previewItem(currentIndex_) : std::nullopt;
    if (!keepRepresentation) forced_.reset();
    shownPlan_.reset();
    if (!currentItem_) {
        setWindowTitle(QStringLiteral("Schnellansicht"));
        preview_->clear();
        head_->apply(PreviewHeadModel{});
        statusLine_->setSummaryText(std::string());
        return;
    }
    setWindowTitle(QString::fromStdString(FSPath::local(*currentItem_).lastComponent().value_or(*currentItem_)));
    auto load = std::make_shared<Load>();
    load->number = number;
    load->item = *currentItem_;
    load->forced = forced_;
    running_ = load;
    std::shared_ptr<filekitcore::FileSystem> fs = workspace_->services().fileSystem;
    filekitcore::MainQueue* main = &workspace_->mainQueue();
    const std::weak_ptr<QuickLookPanel*> weak = self_;
    const bool openLocked = !preview_->holdsFallbackCard(load->item);
    const auto previousPDF = preview_->pdfStampForReload(load->item);
    workspace_->workers().submit(load->context, [load, fs, main, weak, openLocked, previousPDF] {
        Load& l = *load;
        const FSPath path = FSPath::local(l.item);
        std::optional<PreviewRequest> request;
        if (auto item = fs->stat(path)) request = PreviewRequest{path, *item, false};
        PreviewOutcome outcome = QuickViewOutcome::outcome(request, *fs, {}, {}, quick_look_panel::contentTypes());
        if (!request) {
            outcome.plan = PreviewPlan::none(preview::NoPreviewReason{preview::NoPreviewReason::NoEntry{}});
        }
        l.plan = outcome.plan;
        l.entryName = outcome.entryName;
        l.linkTarget = outcome.linkTarget;
        l.typeDescription = outcome.typeDescription;
        l.byteCount = outcome.byteCount;
        // No table here: delimited text shows as text.
        l.representation = Rep::representation(l.plan, l.forced, std::nullopt, quick_look_panel::contentTypes());
        l.highlightable = Rep::interpretation(l.plan, quick_look_panel::contentTypes()) != preview::TextInterpretation::latin1();
        const auto url = Rep::url(l.plan);
        const FSPath readPath = outcome.readPath.value_or(path);
        auto unreadable = [&l](std::int32_t code) {
            l.plan = PreviewPlan::none(preview::NoPreviewReason{preview::NoPreviewReason::Unreadable{code}});
            l.representation = Representation::none;
        };
        if (!l.context.stopRequested() && url) {
            switch (l.representation) {
                case Representation::text:
                case Representation::table: {
                    l.representation = Representation::text;
                    auto text = preview::TextLoader::load(readPath, *fs, Rep::interpretation(l.plan, quick_look_panel::contentTypes()),
                                                          PreviewLimits::maxBytes, std::nullopt);
                    if (text) {
                        l.text = std::move(*text);
                    } else if (!text.error().isCancellation()) {
                        unreadable(QuickViewPresenting::unreadableErrno(text.error()));
                    }
                    break;
                }
                case Representation::hex: {
                    auto pager = preview::HexPager::open(*url, PreviewLimits::maxBytes, std::nullopt);
                    if (pager && ((*pager)->byteCount() == 0 || (*pager)->loadPage(0))) {
                        l.pager = std::move(*pager);
                    } else {
                        unreadable(pager ? EIO : (pager.error().code != 0 ? pager.error().code : EIO));
                    }
                    break;
                }
                case Representation::quickLook:
                case Representation::none: {
                    if (!std::holds_alternative<PreviewPlan::QuickLook>(l.plan.value)) break;
                    std::optional<preview::PDFLoad> pdf;
                    if (Rep::isPDF(*url, quick_look_panel::contentTypes())) {
                        if (auto loaded = preview::PDFLoader::load(readPath, *fs, previousPDF, PreviewLimits::maxPDFBytes)) {
                            pdf = std::move(*loaded);
                        }
                    }
                    l.document = std::make_shared<PreviewDocumentLoad>(
                        PreviewDocumentLoad::prepare(*url, std::move(pdf), openLocked));
                    break;
                }
            }
        }
        main->post([load, weak] {
            auto self = weak.lock();
            if (!self || load->context.stopRequested()) return;
            (*self)->showLoaded(load);
        });
    });
}

void QuickLookPanel::showLoaded(const std::shared_ptr<Load>& load) {
    if (load != running_ || load->number != loadNumber_) return;
    running_.reset();
    shownPlan_ = load->plan;
    const PreviewPlan displayed = Rep::displayPlan(load->plan, load->representation);
    showHeadAndStatus(*load, displayed);
    if (const auto* document = std::get_if<PreviewPlan::QuickLook>(&displayed.value); document && load->document) {
        preview_->showQuickLook(document->url, std::move(*load->document));
    } else if (const auto* text = std::get_if<PreviewPlan::Text>(&displayed.value); text && load->text) {
        preview_->showText(*load->text, text->url, load->highlightable);
    } else if (std::holds_alternative<PreviewPlan::Hex>(displayed.value) && load->pager) {
        preview_->showHex(load->pager);
    } else {
        preview_->showState(PreviewStateModel::make(displayed, workspace_->source().formatter()));
    }
    preview_->distributeSeams();
    ++shownLoadCount_;
}

void QuickLookPanel::showHeadAndStatus(const Load& load, const PreviewPlan& displayed) {
    const commands::RowFormatter& formatter = workspace_->source().formatter();
    Rep::HeadInputs inputs;
    inputs.plan = load.plan;
    inputs.displayed = displayed;
    if (load.text) inputs.loadedTextBytes = load.text->byteCount;
    if (load.pager) inputs.pagerBytes = load.pager->byteCount();
    inputs.entryName = load.entryName;
    inputs.linkTarget = load.linkTarget;
    inputs.entryByteCount = load.byteCount;
    PreviewHeadModel model = Rep::headModel(inputs, quick_look_panel::contentTypes(), formatter);
    // Delimited text shows as text here: no table to switch to.
    model.isDelimited = false;
    if (model.representation == Representation::table) model.representation = Representation::text;
    head_->apply(model);

    // The status facts as the quick view makes them, from what this load read.
    QuickViewState facts;
    facts.entryTypeText = load.typeDescription;
    facts.entryByteCount = load.byteCount;
    PreviewBody body;
    if (load.text) {
        // The facts of the text, not its characters.
        preview::LoadedText shape = {std::string(), load.text->byteCount, load.text->truncated, load.text->lineCount,
                                     load.text->usedLatin1, load.text->cutLineCount};
        body.loaded = std::move(shape);
    }
    body.pager = load.pager;
    const auto details = QuickViewPresenting::details(load.plan, model.representation, body, facts,
                                                      quick_look_panel::contentTypes());
    statusLine_->setSummaryText(PreviewDetailsText::text(details, formatter));
}

}  // namespace zorvik::paneui
