#include "PaneUI/Preview/PreviewView.h"

#include "PaneUI/Concurrency/QtMainQueue.h"
#include "PaneUI/Keys/KeyPressRouting.h"
#include "PaneUI/Preview/HexTableController.h"
#include "PaneUI/Preview/PreviewHexTableView.h"
#include "PaneUI/Keys/KeyTranslator.h"
#include "PaneUI/Preview/PreviewFindBar.h"
#include "PaneUI/Preview/PreviewStateView.h"
#include "PaneUI/Preview/PreviewTableView.h"
#include "PaneUI/Preview/PreviewTextView.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "Preview/DelimitedTable.h"
#include "Preview/TextLoader.h"

#include <QApplication>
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

namespace {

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
    setObjectName(QStringLiteral("zorv.preview"));
    setFocusPolicy(Qt::StrongFocus);
    textSliceScheduler = [queue = mainQueue_.get()](std::function<void()> work) { queue->post(std::move(work)); };
    initHighlighting();

    quickLookHost_ = new QWidget;
    textHost_ = new QWidget;
    configureText();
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

PreviewView::~PreviewView() { stopHighlightFeed(); }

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
                break;
            default: break;
        }
    };
    findBar_->onSearchEdited = [this](const QString&) { findInText(true, true); };
    findBar_->onNext = [this] { findInText(true, false); };
    findBar_->onPrevious = [this] { findInText(false, false); };
    findBar_->onEscape = [this] { hideFind(); };
    findBar_->searchField()->installEventFilter(this);
    applyWrapping();
}

void PreviewView::applyWrapping() { textView_->setWrapping(wrapsLines_); }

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
    textView_->onKeyChord = onKeyChord_;
    textView_->onBecomeFirstResponder = onBecomeFirstResponder_;
    textView_->keyChords = keyChords_;
    textView_->isChordBound = isChordBound_;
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
    // The Quick Look, PDF and player bodies are released by their own switches once they exist;
    // their hosts stay empty until then.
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
    ++textGrowthNumber_;
    growth_.reset();
    if (hexController_) {
        hexScrollView_->takeWidget();
        hexController_.reset();
    }
    textView_->setText({});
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
        highlightRequest_.emplace(text.text, text.byteCount, lastPathComponent(url));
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
    return {textView_->horizontalScrollBar()->value(), textView_->verticalScrollBar()->value()};
}

int PreviewView::textRowsOnScreen() const {
    // The text view's rows: its viewport less the inset at the top, in lines of its font.
    const int line = std::max(1, textView_->fontMetrics().height());
    return std::max(1, (textView_->viewport()->height() - 4) / line);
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
}

bool PreviewView::hideFind() {
    if (!findBar_->isVisible()) return false;
    const bool inside = focusSitsInside();
    findBar_->hide();
    if (inside && window()) textView_->setFocus(Qt::OtherFocusReason);
    return true;
}

bool PreviewView::isFindShown() const { return findBar_->isVisibleTo(textHost_); }

void PreviewView::findInText(bool forward, bool fromSelectionStart) {
    textView_->findMatch(findBar_->searchText(), forward, fromSelectionStart);
}

// --- Focus ---------------------------------------------------------------------------------

bool PreviewView::focusSitsInside() const {
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == this || isAncestorOf(focus));
}

QWidget* PreviewView::focusTarget() const {
    switch (body_) {
        case Body::quickLook: return quickLookHost_;
        case Body::text: return textView_;
        case Body::hex: return hexController_ ? static_cast<QWidget*>(hexController_->tableView()) : hexScrollView_;
        case Body::state: return stateView_;
        case Body::pdf: return pdfHost_;
        case Body::player: return playerHost_;
        case Body::table: return tableBody_ ? static_cast<QWidget*>(&tableBody_->grid()) : stateView_;
    }
    return stateView_;
}

void PreviewView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (onBecomeFirstResponder_) onBecomeFirstResponder_();
}

bool PreviewView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == findBar_->searchField() && event->type() == QEvent::FocusIn && onBecomeFirstResponder_) {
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
    // The Quick Look and PDF views that carry out the zoom come with their bodies.
    if (body_ == Body::quickLook) zoomStep_ = step == 0 ? 0 : std::clamp(zoomStep_ + step, -8, 8);
}

QAbstractScrollArea* PreviewView::currentScrollView() const {
    switch (body_) {
        case Body::text: return textView_;
        case Body::hex: return hexController_ ? static_cast<QAbstractScrollArea*>(hexController_->tableView()) : hexScrollView_;
        case Body::table: return tableBody_ ? static_cast<QAbstractScrollArea*>(&tableBody_->grid()) : nullptr;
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

}  // namespace zorvik::paneui
