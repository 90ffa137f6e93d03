#include "PaneUI/QuickView/QuickLookPanel.h"

#include "Commands/Keymap/KeyChord.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/PreviewContentTypes.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/FileSystem.h"
#include "PaneUI/Keys/KeyTranslator.h"
#include "PaneUI/Preview/PreviewDocumentLoad.h"
#include "PaneUI/Preview/PreviewView.h"
#include "PaneUI/QuickView/PreviewBody.h"
#include "PaneUI/QuickView/PreviewOutcome.h"
#include "PaneUI/QuickView/PreviewRepresentation.h"
#include "PaneUI/QuickView/QuickLookCoordinator.h"
#include "Preview/HexPager.h"
#include "Preview/PDFLoader.h"
#include "Preview/PreviewLimits.h"

#include <QKeyEvent>
#include <QPoint>
#include <QRect>
#include <QVBoxLayout>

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
    filekitcore::TaskContext context = filekitcore::TaskContext::makeRoot();
    // Written on the worker.
    PreviewPlan plan = PreviewPlan::none(preview::NoPreviewReason{preview::NoPreviewReason::NoEntry{}});
    Representation representation = Representation::none;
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
    preview_ = new PreviewView(this);
    layout->addWidget(preview_);
    const std::weak_ptr<QuickLookPanel*> weak = self_;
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
    if (!placed_ && parentWidget() != nullptr) {
        const QRect over = parentWidget()->window()->frameGeometry();
        move(over.center() - QPoint(width() / 2, height() / 2));
        placed_ = true;
    }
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

void QuickLookPanel::showCurrent() {
    if (running_) running_->context.requestStop();
    running_.reset();
    const int number = ++loadNumber_;
    currentItem_ = source_ != nullptr ? source_->previewItem(currentIndex_) : std::nullopt;
    if (!currentItem_) {
        setWindowTitle(QStringLiteral("Schnellansicht"));
        preview_->clear();
        return;
    }
    setWindowTitle(QString::fromStdString(FSPath::local(*currentItem_).lastComponent().value_or(*currentItem_)));
    auto load = std::make_shared<Load>();
    load->number = number;
    load->item = *currentItem_;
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
        // No table here: delimited text shows as text.
        l.representation = Rep::representation(l.plan, std::nullopt, std::nullopt, quick_look_panel::contentTypes());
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
    const PreviewPlan displayed = Rep::displayPlan(load->plan, load->representation);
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

}  // namespace zorvik::paneui
