#include "PaneUI/Preview/PreviewView.h"

#include "PaneUI/Concurrency/QtMainQueue.h"
#include "PaneUI/Keys/KeyPressRouting.h"
#include "PaneUI/Preview/HexTableController.h"
#include "PaneUI/Preview/PreviewHexTableView.h"
#include "PaneUI/Keys/KeyTranslator.h"
#include "Commands/PreviewContentTypes.h"
#include "PaneUI/Preview/DocumentPreviewView.h"
#include "PaneUI/Preview/PDFPasswordField.h"
#include "PaneUI/Preview/PDFPosition.h"
#include "PaneUI/Preview/PreviewDocumentLoad.h"
#include "PaneUI/Preview/PreviewFindBar.h"
#include "PaneUI/Preview/PreviewPDFDocument.h"
#include "PaneUI/Preview/PreviewPDFLockView.h"
#include "PaneUI/Preview/PreviewPDFView.h"
#include "PaneUI/Preview/PreviewPlayerView.h"
#include "PaneUI/Preview/PreviewStateView.h"
#include "PaneUI/Preview/PreviewTableView.h"
#include "PaneUI/Preview/PreviewTextView.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "Preview/DelimitedTable.h"
#include "Preview/TextLoader.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPdfDocument>
#include <QScreen>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <string_view>
#include <utility>

namespace zorvik::paneui {

using commands::KeyChord;
using commands::KeyKind;
using commands::Modifier;
using commands::ModifierSet;

struct PreviewView::TextGrowth {
    std::string full;
    std::string url;
    // Start of the next slice, in UTF-8 bytes of `full`.
    std::size_t position = 0;
    std::optional<highlighting::HighlightRequest> highlight;
    std::function<void()> finished;
};

// The document bodies: the Quick Look stand-in, the PDF view with its document, the password card,
// the player, and what the PDF body remembers between them.
struct PreviewView::Documents {
    // A PDF the PDF body refused (too large and not locked, or bytes that are no document).
    struct PDFRejection {
        std::string url;
        preview::PDFStamp stamp;
    };
    // One remembered reading position.
    struct PDFMemo {
        std::string url;
        PDFPosition position;
    };

    DocumentPreviewView* quickLook = nullptr;
    std::optional<std::string> quickLookItem;
    PreviewPDFView* pdfView = nullptr;
    // The document pdfView shows; it outlives the view's hold on it.
    std::unique_ptr<PreviewPDFDocument> pdfDocument;
    std::optional<std::string> pdfItem;
    std::optional<preview::PDFStamp> pdfStamp;
    std::optional<PDFRejection> pdfRejected;
    std::optional<PDFMemo> pdfMemo;
    PreviewPDFLockView* pdfLockView = nullptr;
    std::optional<std::string> pdfLockedItem;
    std::optional<preview::PDFStamp> pdfLockedStamp;
    std::unique_ptr<PreviewPDFDocument> pdfLockedDocument;
    PreviewPlayerView* playerView = nullptr;
    std::optional<std::string> playerItem;
};

namespace {

// Puts a body into its host, pinned to all four edges.
void pinInto(QWidget* host, QWidget* body) {
    if (!host->layout()) {
        auto* layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    host->layout()->addWidget(body);
    body->show();
}

// Takes a body out of its host. Deleted later: the body may be the one whose key or button
// handling led here.
void release(QWidget* body) {
    if (!body) return;
    body->hide();
    body->setParent(nullptr);
    body->deleteLater();
}

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string lastPathComponent(const std::string& path) {
    std::string_view p(path);
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    const auto slash = p.rfind('/');
    return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

std::u16string_view unitsOf(const QString& s) {
    return {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())};
}

}  // namespace

PreviewView::PreviewView(QWidget* parent) : QWidget(parent), mainQueue_(std::make_unique<QtMainQueue>()) {
    documents_ = std::make_unique<Documents>();
    setObjectName(QStringLiteral("zorv.preview"));
    setFocusPolicy(Qt::StrongFocus);
    textSliceScheduler = [queue = mainQueue_.get()](std::function<void()> work) { queue->post(std::move(work)); };
    initHighlighting();

    quickLookHost_ = new QWidget;
    // The text view and its find bar are built when a text is first shown: a pane that never
    // previews a text does not pay for them at start.
    textHost_ = new QWidget;
    hexScrollView_ = new QScrollArea;
    hexScrollView_->setFrameShape(QFrame::NoFrame);
    hexScrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    hexScrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    hexScrollView_->viewport()->setAutoFillBackground(false);
    // The hex table scrolls itself; its host only sizes it to the body.
    hexScrollView_->setWidgetResizable(true);
    stateView_ = new PreviewStateView;
    pdfHost_ = new QWidget;
    playerHost_ = new QWidget;
    for (QWidget* host : {quickLookHost_, textHost_, static_cast<QWidget*>(hexScrollView_),
                          static_cast<QWidget*>(stateView_), pdfHost_, playerHost_}) {
        host->hide();
        addFullSize(host);
    }
    // Before any model: the card's blank face.
    stateView_->show();
}

PreviewView::~PreviewView() {
    stopHighlightFeed();
    // The player and the documents stop before the views that show them go.
    tearDownPlayer();
    tearDownPDFLock();
    tearDownPDF(false);
}

void PreviewView::addFullSize(QWidget* view) {
    view->setParent(this);
    view->setGeometry(rect());
    view->raise();
}

void PreviewView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (QWidget* host : {quickLookHost_, textHost_, static_cast<QWidget*>(hexScrollView_),
                          static_cast<QWidget*>(stateView_), pdfHost_, playerHost_, static_cast<QWidget*>(tableBody_)}) {
        if (host) host->setGeometry(rect());
    }
}

PreviewTextView& PreviewView::ensureText() const {
    if (!textView_) const_cast<PreviewView*>(this)->configureText();
    return *textView_;
}

void PreviewView::configureText() {
    textView_ = new PreviewTextView(textHost_);
    findBar_ = new PreviewFindBar(textHost_);
    auto* column = new QVBoxLayout(textHost_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(textView_, 1);
    column->addWidget(findBar_);
    textView_->onFindAction = [this](int action) {
        switch (action) {
            case PreviewTextView::showFind: showFind(); break;
            case PreviewTextView::nextMatch: findInText(true, false); break;
            case PreviewTextView::previousMatch: findInText(false, false); break;
            case PreviewTextView::useSelection:
                if (textView_->caret() != textView_->anchor()) findBar_->setSearchText(textView_->selectedText());
                updateFindCount();
                break;
            default: break;
        }
    };
    findBar_->onSearchEdited = [this](const QString&) { findInText(true, true); };
    findBar_->onNext = [this] { findInText(true, false); };
    findBar_->onPrevious = [this] { findInText(false, false); };
    findBar_->onEscape = [this] { hideFind(); };
    findBar_->onOptionsChanged = [this](const FindOptions& options) {
        textView_->setFindOptions(options);
        updateFindCount();
    };
    findBar_->searchField()->installEventFilter(this);
    applyWrapping();
    distributeSeams();
}

void PreviewView::applyWrapping() {
    if (textView_) textView_->setWrapping(wrapsLines_);
}

void PreviewView::setWrapsLines(bool wraps) {
    if (wraps == wrapsLines_) return;
    wrapsLines_ = wraps;
    applyWrapping();
}

// --- Seams ---------------------------------------------------------------------------------

void PreviewView::setOnKeyChord(KeyChordHandler handler) {
    onKeyChord_ = std::move(handler);
    distributeSeams();
}

void PreviewView::setOnBecomeFirstResponder(std::function<void()> callback) {
    onBecomeFirstResponder_ = std::move(callback);
    distributeSeams();
}

void PreviewView::setIsChordBound(std::function<bool(const KeyChord&)> isChordBound) {
    isChordBound_ = std::move(isChordBound);
    distributeSeams();
}

void PreviewView::setOnRetry(std::function<void()> callback) { stateView_->onRetry = std::move(callback); }

void PreviewView::distributeSeams() {
    if (textView_) {
        textView_->onKeyChord = onKeyChord_;
        textView_->onBecomeFirstResponder = onBecomeFirstResponder_;
        textView_->keyChords = keyChords_;
        textView_->isChordBound = isChordBound_;
    }
    stateView_->onKeyChord = onKeyChord_;
    stateView_->onBecomeFirstResponder = onBecomeFirstResponder_;
    stateView_->keyChords = keyChords_;
    stateView_->isChordBound = isChordBound_;
    if (hexController_) {
        PreviewHexTableView* table = hexController_->tableView();
        table->onKeyChord = onKeyChord_;
        table->onBecomeFirstResponder = onBecomeFirstResponder_;
        table->keyChords = keyChords_;
        table->isChordBound = isChordBound_;
    }
    if (tableBody_) {
        PreviewHexTableView& grid = tableBody_->grid();
        grid.onKeyChord = onKeyChord_;
        grid.onBecomeFirstResponder = onBecomeFirstResponder_;
        grid.keyChords = keyChords_;
        grid.isChordBound = isChordBound_;
    }
    distributeDocumentSeams();
}

// --- Bodies --------------------------------------------------------------------------------

void PreviewView::switchBody(Body body, const std::function<void()>& prepare) {
    cancelHighlighting();
    ++textGrowthNumber_;
    growth_.reset();
    const bool focusWasInside = focusSitsInside();
    if (prepare) prepare();
    body_ = body;
    quickLookHost_->setVisible(body == Body::quickLook);
    textHost_->setVisible(body == Body::text);
    hexScrollView_->setVisible(body == Body::hex);
    pdfHost_->setVisible(body == Body::pdf);
    playerHost_->setVisible(body == Body::player);
    if (tableBody_) tableBody_->setVisible(body == Body::table);
    releaseDocumentBodies(body);
    if (body != Body::state) stateView_->hide();
    if (focusWasInside && window()) {
        QWidget* target = focusTarget();
        if (target && target->isVisibleTo(this)) target->setFocus(Qt::OtherFocusReason);
    }
}

void PreviewView::showState(const std::optional<PreviewStateModel>& model) {
    switchBody(Body::state, [&] { stateView_->update(model); });
}

void PreviewView::clear() {
    clearDocumentBodies();
    ++textGrowthNumber_;
    growth_.reset();
    if (hexController_) {
        hexScrollView_->takeWidget();
        hexController_.reset();
    }
    if (textView_) textView_->setText({});
    if (tableBody_) tableBody_->clear();
    tableItem_.reset();
    forgetColouring();
    textItem_.reset();
    zoomStep_ = 0;
    showState(PreviewStateModel::empty());
}

void PreviewView::showText(const preview::LoadedText& text, const std::string& url, bool highlightAllowed) {
    const bool same = textItem_ && *textItem_ == url;
    const QPoint origin = textScrollOrigin();
    ensureText();
    switchBody(Body::text, [&] {
        if (onTextWillShow) onTextWillShow();
        textView_->setText(text.text);
        forgetColouring();
        textView_->setFont(ZorvikTheme::monoFont());
        textItem_ = url;
    });
    restoreTextScroll(same ? origin : QPoint(0, 0));
    if (onTextDidShow) onTextDidShow();
    if (highlightAllowed) {
        highlightRequest_ = highlighting::HighlightRequest::copying(text.text, text.byteCount, lastPathComponent(url));
    } else {
        highlightRequest_.reset();
    }
    startHighlighting();
}

void PreviewView::showHex(std::shared_ptr<const preview::HexPager> pager) {
    switchBody(Body::hex, [&] {
        auto controller = std::make_unique<HexTableController>(std::move(pager));
        hexScrollView_->takeWidget();
        hexScrollView_->setWidget(controller->tableView());
        hexController_ = std::move(controller);
        distributeSeams();
    });
}

PreviewTableView& PreviewView::ensureTableBody() {
    if (tableBody_) return *tableBody_;
    tableBody_ = new PreviewTableView;
    tableBody_->hide();
    addFullSize(tableBody_);
    distributeSeams();
    return *tableBody_;
}

void PreviewView::showTable(const preview::DelimitedTable& table, const std::string& url) {
    const bool keep = tableItem_ && *tableItem_ == url;
    PreviewTableView& body = ensureTableBody();
    switchBody(Body::table, [&] {
        body.setTable(table, keep);
        tableItem_ = url;
    });
}

QPoint PreviewView::textScrollOrigin() const {
    if (!textView_) return {0, 0};
    return {textView_->horizontalScrollBar()->value(), textView_->verticalScrollBar()->value()};
}

int PreviewView::textRowsOnScreen() const {
    // The text view's rows: its viewport less the inset at the top, in lines of its font.
    const PreviewTextView& view = ensureText();
    const int line = std::max(1, view.fontMetrics().height());
    return std::max(1, (view.viewport()->height() - 4) / line);
}

void PreviewView::restoreTextScroll(QPoint origin) {
    QScrollBar* v = textView_->verticalScrollBar();
    QScrollBar* h = textView_->horizontalScrollBar();
    if (origin == QPoint(0, 0)) {
        v->setValue(0);
        h->setValue(0);
        return;
    }
    const int lines = static_cast<int>(textView_->lineIndex().lineCount());
    const int maxTop = std::min(v->maximum(), std::max(0, lines - textRowsOnScreen()));
    v->setValue(std::clamp(origin.y(), 0, maxTop));
    h->setValue(std::clamp(origin.x(), 0, h->maximum()));
}

// --- Text growth ---------------------------------------------------------------------------

void PreviewView::appendTextInSlices(std::string full, std::int64_t afterUTF8Bytes, const std::string& url,
                                     std::optional<highlighting::HighlightRequest> highlight,
                                     std::function<void()> finished) {
    ++textGrowthNumber_;
    growth_.reset();
    if (body_ != Body::text || textItem_ != url || afterUTF8Bytes < 0 ||
        afterUTF8Bytes > static_cast<std::int64_t>(full.size()))
        return;
    if (afterUTF8Bytes == static_cast<std::int64_t>(full.size())) {
        highlightRequest_ = std::move(highlight);
        startHighlighting();
        if (finished) finished();
        return;
    }
    // UTF-16 never needs more units than UTF-8 has bytes: the rest fits without moving the text.
    textView_->reserveCapacity(textView_->length() + static_cast<std::int64_t>(full.size()) - afterUTF8Bytes);
    growth_ = std::make_unique<TextGrowth>(TextGrowth{std::move(full), url, static_cast<std::size_t>(afterUTF8Bytes),
                                                      std::move(highlight), std::move(finished)});
    QPointer<PreviewView> self(this);
    textSliceScheduler([self, number = textGrowthNumber_] {
        if (self) self->runTextSlice(number);
    });
}

void PreviewView::runTextSlice(std::int64_t number) {
    if (number != textGrowthNumber_ || !growth_ || body_ != Body::text || textItem_ != growth_->url) return;
    const std::string_view full(growth_->full);
    const std::size_t position = growth_->position;
    const std::size_t windowEnd = std::min(full.size(), position + static_cast<std::size_t>(std::max<std::int64_t>(textSliceBytes, 1)));
    std::size_t cut = windowEnd;
    if (windowEnd < full.size() && windowEnd > position) {
        const auto lineFeed = full.substr(position, windowEnd - position).rfind('\n');
        if (lineFeed != std::string_view::npos) {
            cut = position + lineFeed + 1;
        } else {
            while (cut > position && isContinuationByte(full[cut])) --cut;
        }
    }
    if (cut <= position) {
        cut = position + 1;
        while (cut < full.size() && isContinuationByte(full[cut])) ++cut;
    }
    const std::int64_t before = textView_->length();
    const QString slice = QString::fromUtf8(full.data() + position, static_cast<qsizetype>(cut - position));
    textView_->appendText(unitsOf(slice));
    ++textSliceCountForTesting;
    maxTextSliceUnitsForTesting = std::max(maxTextSliceUnitsForTesting, textView_->length() - before);
    growth_->position = cut;
    if (cut < full.size()) {
        QPointer<PreviewView> self(this);
        textSliceScheduler([self, number] {
            if (self) self->runTextSlice(number);
        });
        return;
    }
    auto done = std::move(growth_);
    // Matches in the text that arrived since the bar counted.
    updateFindCount();
    highlightRequest_ = std::move(done->highlight);
    startHighlighting();
    if (done->finished) done->finished();
}

// --- Find bar ------------------------------------------------------------------------------

void PreviewView::showFind() {
    ++findRequestCountForTesting;
    if (body_ != Body::text) return;
    findBar_->show();
    findBar_->searchField()->setFocus(Qt::ShortcutFocusReason);
    findBar_->searchField()->selectAll();
    updateFindCount();
}

bool PreviewView::hideFind() {
    if (!findBar_ || !findBar_->isVisible()) return false;
    const bool inside = focusSitsInside();
    findBar_->hide();
    if (inside && window()) textView_->setFocus(Qt::OtherFocusReason);
    return true;
}

bool PreviewView::isFindShown() const { return findBar_ && findBar_->isVisibleTo(textHost_); }

void PreviewView::updateFindCount() {
    if (!isFindShown()) return;
    const QString search = findBar_->searchText();
    findBar_->setMatchCount(search.isEmpty() ? std::nullopt
                                             : std::optional<std::int64_t>(textView_->countMatches(search)));
}

void PreviewView::findInText(bool forward, bool fromSelectionStart) {
    textView_->findMatch(findBar_->searchText(), forward, fromSelectionStart);
    updateFindCount();
}

// --- Focus ---------------------------------------------------------------------------------

bool PreviewView::focusSitsInside() const {
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == this || isAncestorOf(focus));
}

QWidget* PreviewView::focusTarget() const {
    switch (body_) {
        case Body::quickLook: return documents_->quickLook ? documents_->quickLook : quickLookHost_;
        case Body::text: return &ensureText();
        case Body::hex: return hexController_ ? static_cast<QWidget*>(hexController_->tableView()) : hexScrollView_;
        case Body::state: return stateView_;
        case Body::pdf:
            if (documents_->pdfView) return documents_->pdfView;
            if (auto* card = documents_->pdfLockView) {
                return card->mode() == PreviewPDFLockView::Mode::prompt ? static_cast<QWidget*>(card->field()) : card;
            }
            return pdfHost_;
        case Body::player:
            return documents_->playerView ? static_cast<QWidget*>(&documents_->playerView->avPlayerView()) : playerHost_;
        case Body::table: return tableBody_ ? static_cast<QWidget*>(&tableBody_->grid()) : stateView_;
    }
    return stateView_;
}

void PreviewView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (onBecomeFirstResponder_) onBecomeFirstResponder_();
}

bool PreviewView::eventFilter(QObject* watched, QEvent* event) {
    if (findBar_ && watched == findBar_->searchField() && event->type() == QEvent::FocusIn && onBecomeFirstResponder_) {
        onBecomeFirstResponder_();
    }
    return QWidget::eventFilter(watched, event);
}

// --- Keys ----------------------------------------------------------------------------------

void PreviewView::enqueueKeyChord(const KeyChord& chord) {
    if (!onKeyChord_) return;
    KeyPressRouting::enqueueEquivalent(*keyChords_, onKeyChord_, chord);
}

std::optional<KeyChord> PreviewView::keyEquivalent(const QKeyEvent& event) const {
    if (!focusSitsInside() || !onKeyChord_) return std::nullopt;
    const auto chord = KeyTranslator::chord(event);
    if (!chord) return std::nullopt;
    if (chord->key().kind() == KeyKind::tab && !chord->modifiers().empty()) {
        if (isChordBound_ && isChordBound_(*chord)) return chord;
        return std::nullopt;
    }
    if ((body_ == Body::quickLook || body_ == Body::pdf) && zoomStep(*chord)) return chord;
    return std::nullopt;
}

bool PreviewView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        pendingEquivalent_ = keyEquivalent(static_cast<QKeyEvent&>(*event));
        if (pendingEquivalent_) {
            event->accept();
            return true;
        }
    } else if (event->type() == QEvent::KeyPress && pendingEquivalent_) {
        const auto equivalent = std::exchange(pendingEquivalent_, std::nullopt);
        if (KeyTranslator::chord(static_cast<QKeyEvent&>(*event)) == equivalent) {
            // Taken whatever the handler answers.
            enqueueKeyChord(*equivalent);
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void PreviewView::keyPressEvent(QKeyEvent* event) {
    if (body_ != Body::quickLook || !onKeyChord_ || !KeyTranslator::chord(*event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    KeyPressRouting::enqueuePress(*keyChords_, onKeyChord_, *event, this, [this](QKeyEvent& key, bool late) {
        if (!late) {
            key.ignore();
            return;
        }
        if (QWidget* next = parentWidget()) {
            key.accept();
            QCoreApplication::sendEvent(next, &key);
        }
    });
}

// --- Zoom and scrolling --------------------------------------------------------------------

std::optional<int> PreviewView::zoomStep(const KeyChord& chord) {
    if (chord.key().kind() != KeyKind::character) return std::nullopt;
    const std::string& c = chord.key().characterText();
    const ModifierSet m = chord.modifiers();
    const ModifierSet command{Modifier::command};
    if (c == "+" && (m == command || m == ModifierSet{Modifier::command, Modifier::shift})) return 1;
    if (c == "-" && m == command) return -1;
    if (c == "0" && m == command) return 0;
    return std::nullopt;
}

void PreviewView::zoom(int step) {
    if (body_ == Body::quickLook) {
        zoomStep_ = step == 0 ? 0 : std::clamp(zoomStep_ + step, -8, 8);
        if (auto* view = documents_->quickLook) {
            if (step == 0) {
                view->actualSize();
            } else if (step < 0) {
                view->zoomOut();
            } else {
                view->zoomIn();
            }
        }
    } else if (body_ == Body::pdf) {
        PreviewPDFView* view = documents_->pdfView;
        if (!view) return;
        if (step == 0) {
            view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
            return;
        }
        double factor = view->zoomFactor();
        if (view->zoomMode() == QPdfView::ZoomMode::FitToWidth && view->document() && view->document()->pageCount() > 0) {
            // Fitted to the width, the factor is the one the fitting gives.
            const QScreen* screen = QGuiApplication::primaryScreen();
            const double resolution = (screen ? screen->logicalDotsPerInch() : 72.0) / 72.0;
            const double points = view->document()->pagePointSize(view->currentPage().value_or(0)).width();
            const QRect area = view->pageGeometry(view->currentPage().value_or(0));
            if (points > 0 && area.width() > 0) factor = area.width() / (points * resolution);
        }
        factor = step < 0 ? factor / 1.25 : factor * 1.25;
        view->setZoomMode(QPdfView::ZoomMode::Custom);
        view->setZoomFactor(std::clamp(factor, 0.1, 16.0));
    }
}

QAbstractScrollArea* PreviewView::currentScrollView() const {
    switch (body_) {
        case Body::text: return &ensureText();
        case Body::hex: return hexController_ ? static_cast<QAbstractScrollArea*>(hexController_->tableView()) : hexScrollView_;
        case Body::table: return tableBody_ ? static_cast<QAbstractScrollArea*>(&tableBody_->grid()) : nullptr;
        case Body::pdf: return documents_->pdfView;
        default: return nullptr;
    }
}

bool PreviewView::scroll(const KeyChord& chord) {
    const ModifierSet m = chord.modifiers();
    const KeyKind key = chord.key().kind();
    if (!(m.empty() || (key == KeyKind::space && m == ModifierSet{Modifier::shift}))) return false;
    QAbstractScrollArea* area = currentScrollView();
    if (!area) return false;
    QScrollBar* v = area->verticalScrollBar();
    QScrollBar* h = area->horizontalScrollBar();
    int x = h->value(), y = v->value();
    // The text view scrolls by lines: one line is the step, a page the rows on screen less one.
    // The other bodies scroll by points.
    int step = 22, hStep = 22, page = std::max(22, area->viewport()->height() - 22), maxY = v->maximum();
    if (area == textView_) {
        const int rows = textRowsOnScreen();
        step = 1;
        page = std::max(1, rows - 1);
        maxY = std::min(v->maximum(), std::max(0, static_cast<int>(textView_->lineIndex().lineCount()) - rows));
    }
    switch (key) {
        case KeyKind::space: y += m.empty() ? page : -page; break;
        case KeyKind::up: y -= step; break;
        case KeyKind::down: y += step; break;
        case KeyKind::left: x -= hStep; break;
        case KeyKind::right: x += hStep; break;
        case KeyKind::home: y = 0; break;
        case KeyKind::end: y = maxY; break;
        case KeyKind::pageUp: y -= page; break;
        case KeyKind::pageDown: y += page; break;
        default: return false;
    }
    h->setValue(std::clamp(x, 0, h->maximum()));
    v->setValue(std::clamp(y, 0, maxY));
    return true;
}

// --- Documents -----------------------------------------------------------------------------

void PreviewView::showQuickLook(const std::string& url, PreviewDocumentLoad load) {
    Documents& d = *documents_;
    if (load.pdf && showPDF(url, load)) return;
    if (showLockedFallback(url, load)) return;
    if (isPlayableMedia(url)) {
        showPlayer(url);
        return;
    }
    if (d.quickLookItem == url && d.quickLook) {
        d.quickLook->refresh();
        ++quickLookRefreshCountForTesting;
        switchBody(Body::quickLook, {});
        return;
    }
    switchBody(Body::quickLook, [&] {
        if (d.quickLook) d.quickLook->close();
        release(d.quickLook);
        auto* view = new DocumentPreviewView;
        pinInto(quickLookHost_, view);
        view->setItem(url);
        d.quickLook = view;
        d.quickLookItem = url;
        zoomStep_ = 0;
    });
}

bool PreviewView::showPDF(const std::string& url, PreviewDocumentLoad& load) {
    Documents& d = *documents_;
    preview::PDFLoad& pdf = *load.pdf;
    if (auto* loaded = std::get_if<preview::PDFLoad::Loaded>(&pdf.value)) {
        ++pdfDocumentAttemptCountForTesting;
        auto document = std::make_unique<PreviewPDFDocument>(std::move(loaded->bytes));
        const preview::PDFStamp stamp = loaded->stamp;
        switch (document->status()) {
            case PreviewPDFDocument::Status::damaged:
                d.pdfRejected = Documents::PDFRejection{url, stamp};
                return false;
            case PreviewPDFDocument::Status::locked:
                d.pdfRejected.reset();
                d.pdfMemo.reset();
                showPDFLock(url, stamp, std::move(document), static_cast<int>(PreviewPDFLockView::Mode::prompt));
                return true;
            case PreviewPDFDocument::Status::ready: presentPDF(std::move(document), url, stamp); return true;
        }
        return false;
    }
    if (pdf.isUnchanged()) {
        const preview::PDFStamp& stamp = pdf.stamp();
        if (d.pdfItem == url && d.pdfStamp == stamp && d.pdfView && d.pdfView->document()) {
            switchBody(Body::pdf, {});
            return true;
        }
        if (d.pdfLockedItem == url && d.pdfLockedStamp == stamp && d.pdfLockView) {
            switchBody(Body::pdf, {});
            return true;
        }
        return false;
    }
    // Too large to load.
    if (load.locked) {
        d.pdfRejected.reset();
        d.pdfMemo.reset();
        showPDFLock(url, pdf.stamp(), nullptr, static_cast<int>(PreviewPDFLockView::Mode::tooLarge));
        return true;
    }
    d.pdfRejected = Documents::PDFRejection{url, pdf.stamp()};
    return false;
}

void PreviewView::presentPDF(std::unique_ptr<PreviewPDFDocument> document, const std::string& url,
                             std::optional<preview::PDFStamp> stamp) {
    Documents& d = *documents_;
    d.pdfRejected.reset();
    std::optional<PDFPosition> position;
    if (d.pdfItem == url) {
        if (d.pdfView) position = d.pdfView->position();
    } else if (d.pdfMemo && d.pdfMemo->url == url) {
        position = d.pdfMemo->position;
    }
    d.pdfMemo.reset();
    switchBody(Body::pdf, [&] {
        tearDownPDFLock();
        if (d.pdfItem != url) tearDownPDF(false);
        PreviewPDFView* view = d.pdfView ? d.pdfView : makePDFView();
        view->readOnlyPages.clear();
        view->setDocument(nullptr);
        view->readOnlyPages.clear();
        view->setDocument(document->document());
        view->makeWidgetsReadOnly();
        // The document shown before goes only now that the view has let go of it.
        d.pdfDocument = std::move(document);
        d.pdfItem = url;
        d.pdfStamp = stamp;
    });
    if (position && d.pdfView) d.pdfView->restore(*position);
}

PreviewPDFView* PreviewView::makePDFView() {
    auto* view = new PreviewPDFView;
    pinInto(pdfHost_, view);
    documents_->pdfView = view;
    distributeSeams();
    return view;
}

void PreviewView::showPDFLock(const std::string& url, std::optional<preview::PDFStamp> stamp,
                              std::unique_ptr<PreviewPDFDocument> document, int cardMode) {
    Documents& d = *documents_;
    switchBody(Body::pdf, [&] {
        tearDownPDF(false);
        tearDownPDFLock();
        PreviewPDFLockView* card = makePDFLockView();
        card->configure(document ? PreviewPDFLockView::Mode::prompt : static_cast<PreviewPDFLockView::Mode>(cardMode));
        d.pdfLockedItem = url;
        d.pdfLockedStamp = stamp;
        d.pdfLockedDocument = std::move(document);
    });
}

PreviewPDFLockView* PreviewView::makePDFLockView() {
    auto* card = new PreviewPDFLockView;
    pinInto(pdfHost_, card);
    QPointer<PreviewView> self(this);
    card->onSubmit = [self](const QString& password) {
        if (!self) return false;
        Documents& d = *self->documents_;
        if (!d.pdfLockedDocument || !d.pdfLockedItem) return false;
        // Used for this one attempt; unlock() overwrites the copy.
        QString attempt = password;
        if (!d.pdfLockedDocument->unlock(attempt)) return false;
        const std::string url = *d.pdfLockedItem;
        const auto stamp = d.pdfLockedStamp;
        self->presentPDF(std::move(d.pdfLockedDocument), url, stamp);
        return true;
    };
    documents_->pdfLockView = card;
    distributeSeams();
    return card;
}

bool PreviewView::showLockedFallback(const std::string& url, PreviewDocumentLoad& load) {
    Documents& d = *documents_;
    if (!load.locked) return false;
    if (holdsFallbackCard(url)) {
        switchBody(Body::pdf, {});
        return true;
    }
    std::unique_ptr<PreviewPDFDocument> document;
    if (load.lockedDocument && load.lockedDocument->status() == PreviewPDFDocument::Status::locked)
        document = std::move(load.lockedDocument);
    d.pdfRejected.reset();
    d.pdfMemo.reset();
    showPDFLock(url, std::nullopt, std::move(document), static_cast<int>(PreviewPDFLockView::Mode::external));
    return true;
}

bool PreviewView::holdsFallbackCard(const std::string& url) const {
    const Documents& d = *documents_;
    return d.pdfLockedItem == url && !d.pdfLockedStamp && d.pdfLockView;
}

std::optional<preview::PDFStamp> PreviewView::pdfStampForReload(const std::string& url) const {
    const Documents& d = *documents_;
    if (d.pdfItem == url && d.pdfView && d.pdfView->document()) return d.pdfStamp;
    if (d.pdfLockedItem == url && d.pdfLockView) return d.pdfLockedStamp;
    if (d.pdfRejected && d.pdfRejected->url == url) return d.pdfRejected->stamp;
    return std::nullopt;
}

void PreviewView::tearDownPDF(bool keepingPosition) {
    Documents& d = *documents_;
    if (!d.pdfView) return;
    if (keepingPosition && d.pdfItem) {
        if (auto position = d.pdfView->position()) d.pdfMemo = Documents::PDFMemo{*d.pdfItem, *position};
    }
    d.pdfView->readOnlyPages.clear();
    d.pdfView->setDocument(nullptr);
    release(std::exchange(d.pdfView, nullptr));
    d.pdfDocument.reset();
    d.pdfItem.reset();
    d.pdfStamp.reset();
}

void PreviewView::tearDownPDFLock() {
    Documents& d = *documents_;
    if (d.pdfLockView) {
        d.pdfLockView->onSubmit = nullptr;
        release(std::exchange(d.pdfLockView, nullptr));
    }
    d.pdfLockedItem.reset();
    d.pdfLockedStamp.reset();
    d.pdfLockedDocument.reset();
}

bool PreviewView::isPlayableMedia(const std::string& url) {
    const auto& types = commands::PreviewContentTypes::system();
    const auto slash = url.rfind('/');
    const std::string_view name = std::string_view(url).substr(slash == std::string::npos ? 0 : slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
    const auto type = types.typeOfExtension(name.substr(dot + 1));
    if (!type) return false;
    if (!types.conforms(*type, preview::ContentTypes::Named::movie) &&
        !types.conforms(*type, preview::ContentTypes::Named::audio))
        return false;
    for (const std::string& playable : avFoundationTypes()) {
        if (types.conforms(*type, playable)) return true;
    }
    return false;
}

const std::vector<std::string>& PreviewView::avFoundationTypes() {
    static const std::vector<std::string> types = playableMediaTypes();
    return types;
}

void PreviewView::showPlayer(const std::string& url) {
    Documents& d = *documents_;
    switchBody(Body::player, [&] {
        if (d.playerItem != url) tearDownPlayer();
        if (d.playerView) return;
        auto* player = new PreviewPlayerView;
        pinInto(playerHost_, player);
        d.playerView = player;
        d.playerItem = url;
        distributeSeams();
        player->load(url);
    });
}

void PreviewView::tearDownPlayer() {
    Documents& d = *documents_;
    if (d.playerView) {
        d.playerView->avPlayerView().releasePlayer();
        release(std::exchange(d.playerView, nullptr));
    }
    d.playerItem.reset();
}

void PreviewView::releaseDocumentBodies(Body body) {
    Documents& d = *documents_;
    if (body != Body::quickLook) {
        if (d.quickLook) d.quickLook->close();
        release(std::exchange(d.quickLook, nullptr));
        d.quickLookItem.reset();
        if (body == Body::pdf) tearDownPlayer();
    }
    if (body != Body::pdf) {
        tearDownPDF(true);
        tearDownPDFLock();
        if (body != Body::player) tearDownPlayer();
    }
}

void PreviewView::clearDocumentBodies() {
    Documents& d = *documents_;
    if (d.quickLook) d.quickLook->close();
    release(std::exchange(d.quickLook, nullptr));
    d.quickLookItem.reset();
    tearDownPDF(false);
    tearDownPDFLock();
    d.pdfRejected.reset();
    d.pdfMemo.reset();
    tearDownPlayer();
}

void PreviewView::distributeDocumentSeams() {
    Documents& d = *documents_;
    if (auto* view = d.pdfView) {
        view->onKeyChord = onKeyChord_;
        view->onBecomeFirstResponder = onBecomeFirstResponder_;
        view->keyChords = keyChords_;
        view->isChordBound = isChordBound_;
    }
    if (auto* card = d.pdfLockView) {
        card->onKeyChord = onKeyChord_;
        card->onBecomeFirstResponder = onBecomeFirstResponder_;
        card->keyChords = keyChords_;
        card->isChordBound = isChordBound_;
    }
    if (d.playerView) {
        PreviewAVPlayerView& inner = d.playerView->avPlayerView();
        inner.onKeyChord = onKeyChord_;
        inner.onBecomeFirstResponder = onBecomeFirstResponder_;
        inner.keyChords = keyChords_;
        inner.isChordBound = isChordBound_;
    }
}

DocumentPreviewView* PreviewView::quickLook() const { return documents_->quickLook; }
const std::optional<std::string>& PreviewView::quickLookItem() const { return documents_->quickLookItem; }
PreviewPDFView* PreviewView::pdfView() const { return documents_->pdfView; }
const std::optional<std::string>& PreviewView::pdfItem() const { return documents_->pdfItem; }
PreviewPDFLockView* PreviewView::pdfLockView() const { return documents_->pdfLockView; }
const std::optional<std::string>& PreviewView::pdfLockedItem() const { return documents_->pdfLockedItem; }
void PreviewView::dropPDFMemo(const std::string& unlessFor) {
    if (documents_->pdfMemo && documents_->pdfMemo->url != unlessFor) documents_->pdfMemo.reset();
}
std::optional<std::string> PreviewView::pdfMemoItem() const {
    return documents_->pdfMemo ? std::optional(documents_->pdfMemo->url) : std::nullopt;
}
std::optional<std::string> PreviewView::pdfRejectedItem() const {
    return documents_->pdfRejected ? std::optional(documents_->pdfRejected->url) : std::nullopt;
}
PreviewPlayerView* PreviewView::playerView() const { return documents_->playerView; }
const std::optional<std::string>& PreviewView::playerItem() const { return documents_->playerItem; }

}  // namespace zorvik::paneui
