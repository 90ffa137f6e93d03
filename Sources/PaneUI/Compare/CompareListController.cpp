#include "PaneUI/Compare/CompareListController.h"

#include "Commands/Compare/CompareStore.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "PaneUI/Compare/CompareFilterBarView.h"
#include "PaneUI/Compare/CompareFooterView.h"
#include "PaneUI/Compare/CompareListDelegate.h"
#include "PaneUI/Compare/CompareListModel.h"
#include "PaneUI/FileTable/PaneTableHeaderView.h"
#include "PaneUI/FileTable/PaneTableView.h"
#include "PaneUI/Keys/KeyChordGlyphs.h"
#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/Tooltips.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "PaneUI/Widgets/SegmentedControl.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

namespace zorvik::paneui {

using commands::CommandID;
using commands::CompareRowID;
using commands::CompareStore;
using commands::MouseMarkGesture;
using commands::PaneSide;

namespace {

// The root view: the card's background behind bar, table and footer. Tab and Shift+Tab that the
// table does not use, and both keys on a footer button, go round the table and the footer's
// enabled buttons, so every button is reached by keyboard without leaving this side's list.
class CompareListView final : public QWidget {
public:
    using QWidget::QWidget;

    void setFocusRing(PaneTableView* table, CompareFooterView* footer) {
        table_ = table;
        footer_ = footer;
    }

protected:
    bool focusNextPrevChild(bool next) override {
        if (!table_ || !footer_) return QWidget::focusNextPrevChild(next);
        std::vector<QWidget*> ring{table_};
        for (const auto& entry : footer_->buttons()) {
            QPushButton* button = entry.second;
            if (button->isEnabled() && button->isVisible()) ring.push_back(button);
        }
        const auto at = std::ranges::find(ring, QApplication::focusWidget());
        const auto count = static_cast<std::ptrdiff_t>(ring.size());
        std::ptrdiff_t index = at == ring.end() ? (next ? -1 : 0) : at - ring.begin();
        index = ((next ? index + 1 : index - 1) % count + count) % count;
        ring[static_cast<std::size_t>(index)]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), ZorvikTheme::cardBackground());
    }
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) update();
    }

private:
    PaneTableView* table_ = nullptr;
    CompareFooterView* footer_ = nullptr;
};

// Watches the table's viewport for the column and click count of a press; the table handles the
// event itself afterwards.
class ClickWatcher final : public QObject {
public:
    ClickWatcher(PaneTableView* table, std::function<void(int, int, int)> clicked, std::function<void(int)> pressed)
        : QObject(table->viewport()), table_(table), clicked_(std::move(clicked)), pressed_(std::move(pressed)) {}

    int lastColumn() const { return column_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick: {
                auto* mouse = static_cast<QMouseEvent*>(event);
                if (mouse->button() != Qt::LeftButton) break;
                const QPoint at = mouse->position().toPoint();
                column_ = table_->columnAt(at.x());
                row_ = table_->rowAtPoint(at);
                count_ = event->type() == QEvent::MouseButtonDblClick ? 2 : 1;
                marking_ = (mouse->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) != Qt::NoModifier;
                if (pressed_) pressed_(column_);
                break;
            }
            case QEvent::MouseButtonRelease: {
                auto* mouse = static_cast<QMouseEvent*>(event);
                if (mouse->button() != Qt::LeftButton || marking_) break;
                const QPoint at = mouse->position().toPoint();
                if (table_->rowAtPoint(at) == row_ && table_->columnAt(at.x()) == column_ && clicked_) {
                    clicked_(row_, column_, count_);
                }
                break;
            }
            default: break;
        }
        return false;
    }

private:
    PaneTableView* table_;
    std::function<void(int, int, int)> clicked_;
    std::function<void(int)> pressed_;
    int column_ = -1;
    int row_ = -1;
    int count_ = 1;
    bool marking_ = false;
};

// Whether a shown row carries a direction the sync would copy in: with none, nothing is left to
// sync.
bool hasRowToSync(const CompareStore& store) {
    return std::ranges::any_of(store.visibleRows(), [](const commands::CompareRow& row) {
        return row.direction && *row.direction != commands::CompareDirection::undecided;
    });
}

std::vector<CompareFooterView::Item> footerItems(PaneSide side, const commands::Keymap* keymap) {
    const auto tip = [keymap](const char* sentence, const CommandID& command) {
        std::optional<std::string> chord;
        if (keymap) {
            if (auto preferred = KeyChordGlyphs::preferredChord(command, *keymap)) {
                chord = KeyChordGlyphs::text(*preferred);
            }
        }
        return KeyChordGlyphs::hint(paneUIResolved(sentence), chord);
    };
    if (side == PaneSide::left) {
        return {{CommandID::compareGroupToTab, paneUIResolved("Gruppe als Liste in Tab"), "zorv.compare.groupToTab",
                 paneUIResolved("Die Zeilen dieser Gruppe als Liste in einem neuen Tab"), false},
                {CommandID::recompare, paneUIResolved("Neu vergleichen"), "zorv.compare.recompare",
                 tip("Beide Seiten noch einmal lesen", CommandID::recompare), false}};
    }
    return {{CommandID::endCompare, paneUIResolved("Vergleich beenden"), "zorv.compare.end",
             tip("Den Vergleich schließen und beide Seiten wie vorher herstellen", CommandID::endCompare), false},
            {CommandID::syncCompared, paneUIResolved("Abgleichen…"), "zorv.compare.sync",
             paneUIResolved("Die Zeilen mit Richtung abgleichen; gelöscht wird nichts"), true}};
}

}  // namespace

// One observation pass: the first change of any watched field ends it.
struct CompareListController::Pass {
    std::atomic<bool> ended = false;
};

CompareListController::CompareListController(PaneSide side, filekitcore::Clock& clock, filekitcore::MainQueue& main)
    : side_(side), clock_(clock), main_(main), lastReload_(clock.now()),
      self_(std::make_shared<CompareListController*>(this)) {
    const QString sideName = side == PaneSide::left ? "left" : "right";
    auto* root = new CompareListView;
    root->setObjectName("zorv.compare." + sideName + ".list");
    view_ = root;
    auto* stack = new QVBoxLayout(root);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    filterBar_ = new CompareFilterBarView(side == PaneSide::left, root);
    table_ = new PaneTableView(root);
    table_->setObjectName("zorv.compare." + sideName + ".table");
    footer_ = new CompareFooterView(footerItems(side, nullptr), root);
    stack->addWidget(filterBar_);
    stack->addWidget(table_, 1);
    stack->addWidget(footer_);
    root->setFocusRing(table_, footer_);
    configureTable();

    filterBar_->onSelectFilter = [this](commands::CompareFilter filter) {
        if (auto store = lockedStore()) store->setFilter(filter);
    };
    filterBar_->onSearchChange = [this](const std::string& text) {
        if (auto store = lockedStore()) store->setSearchText(text);
    };
    filterBar_->onSearchEscape = [this] { closeSearchEverywhere(); };
    footer_->onPress = [this](const CommandID& command) { run(command); };
    updateFooter(nullptr);
}

CompareListController::~CompareListController() {
    *self_ = nullptr;
    delay_.cancel();
    subscriptions_.clear();
    if (auto* peer = peerList(); peer && peer->peer_ == this) peer->peer_ = nullptr;
    delete view_.data();
}

void CompareListController::configureTable() {
    auto* header = new PaneTableHeaderView(table_);
    table_->setHeader(header);
    header->setFixedHeight(30);
    model_ = new CompareListModel(side_, table_);
    delegate_ = new CompareListDelegate(table_);
    table_->setModel(model_);
    table_->setItemDelegate(delegate_);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table_->setFrameShape(QFrame::NoFrame);
    // The list scrolls to the cursor itself, and only when the cursor moved.
    table_->setAutoScroll(false);
    table_->setAttribute(Qt::WA_MacShowFocusRect, false);

    struct ColumnLayout {
        int column;
        int width;
        int minimum;
    };
    static constexpr ColumnLayout layouts[] = {{CompareListModel::direction, 56, 44},
                                           {CompareListModel::state, 30, 26},
                                           {CompareListModel::path, 220, 90},
                                           {CompareListModel::size, 90, 56},
                                           {CompareListModel::modified, 128, 96}};
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(26);
    header->setSectionsMovable(false);
    for (const ColumnLayout& layout : layouts) {
        header->resizeSection(layout.column, layout.width);
        header->setSectionResizeMode(layout.column, layout.column == CompareListModel::path ? QHeaderView::Stretch
                                                                                          : QHeaderView::Fixed);
    }
    // The direction column is as wide as its heading needs, so "Richtung" is never cut.
    const int headingWidth = QFontMetrics(ZorvikTheme::bodyFont())
                                 .horizontalAdvance(model_->headerData(CompareListModel::direction, Qt::Horizontal,
                                                                       Qt::DisplayRole)
                                                        .toString()) +
                             PaneTableHeaderView::textMargins + 2;
    header->resizeSection(CompareListModel::direction, std::max(header->sectionSize(CompareListModel::direction),
                                                                headingWidth));
    // The direction column stands at the inner edge of the right list, next to the left list.
    table_->setColumnHidden(CompareListModel::direction, side_ == PaneSide::left);

    table_->onMouseMark = [this](MouseMarkGesture gesture, int row) { markByMouse(gesture, row); };
    auto* watcher = new ClickWatcher(
        table_, [this](int row, int column, int count) { rowClicked(row, column, count); }, nullptr);
    table_->viewport()->installEventFilter(watcher);
    table_->onActivate = [this, watcher](int row) { rowDoubleClicked(row, watcher->lastColumn()); };
    table_->toolTipAt = [this](int row, int column) {
        return model_->data(model_->index(row, column), Qt::ToolTipRole).toString();
    };
    table_->onKeyChord = [this](const commands::KeyChord& chord, KeyChordReply reply) {
        if (!onKeyChord) return reply(false);
        onKeyChord(chord, std::move(reply));
    };
    table_->isChordBound = [this](const commands::KeyChord& chord) { return isChordBound && isChordBound(chord); };
    table_->onBecomeFirstResponder = [this] {
        if (onBecomeFirstResponder) onBecomeFirstResponder();
    };
    QObject::connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, table_,
                     [this] { selectionChanged(); });
    QObject::connect(table_->verticalScrollBar(), &QScrollBar::valueChanged, table_,
                     [this](int value) { scrolled(value); });
    view_->setFocusProxy(table_);
}

QWidget* CompareListController::view() { return view_.data(); }

bool CompareListController::isBound() const { return !store_.expired(); }

std::int64_t CompareListController::renderedCount() const { return model_ ? model_->renderedCount() : 0; }

CompareListController* CompareListController::peerList() const {
    return dynamic_cast<CompareListController*>(peer_);
}

void CompareListController::setPeer(PaneCompareList* peer) { peer_ = peer; }

void CompareListController::setFormatter(const commands::RowFormatter& formatter) {
    if (model_) model_->setFormatter(formatter);
}

void CompareListController::setPaneActive(bool active) {
    if (isPaneActive_ == active) return;
    isPaneActive_ = active;
    if (view_) table_->setPaneActive(active);
}

// --- Binding and observation ------------------------------------------------------------------

void CompareListController::bind(std::shared_ptr<commands::WorkspaceCompare> compare,
                                 std::weak_ptr<commands::WorkspaceStore> workspace) {
    workspace_ = std::move(workspace);
    std::shared_ptr<CompareStore> store = std::dynamic_pointer_cast<CompareStore>(compare);
    if (auto live = workspace_.lock(); compare && !store && live && live->compare() == compare) {
        store = live->compareStore();
    }
    if (view_ && footer_) {
        // The tips name the chords of the key map in force now.
        if (auto live = workspace_.lock()) {
            const commands::Keymap keymap = live->keymap();
            for (const auto& item : footerItems(side_, &keymap)) {
                if (QPushButton* button = footer_->button(item.command)) {
                    Tooltips::attach(QString::fromStdString(item.tip), button);
                }
            }
        }
    }
    const std::shared_ptr<CompareStore> current = store_.lock();
    if (store && store == current) {
        reload();
        return;
    }
    store_ = store;
    if (model_) model_->setStore(store);
    if (table_ && store) {
        const filekitcore::FSPath root = side_ == PaneSide::left ? store->leftRoot() : store->rightRoot();
        const std::optional<std::string> last = root.lastComponent();
        table_->nameForAccessibility(PaneTableView::accessibleNameFor(
            side_ == PaneSide::left, last && !last->empty() ? *last : std::string("/"), true));
    }
    lastShownCursor_.reset();
    isSearchOpen_ = false;
    ++observationToken_;
    subscriptions_.clear();
    delay_.cancel();
    reloadPending_ = false;
    reload();
    if (store) arm(++observationToken_);
}

void CompareListController::arm(std::uint64_t token) {
    subscriptions_.clear();
    const std::shared_ptr<CompareStore> store = lockedStore();
    if (!store) return;
    auto pass = std::make_shared<Pass>();
    std::weak_ptr<CompareListController*> weak = self_;
    filekitcore::MainQueue* main = &main_;
    auto changed = [pass, weak, token, main] {
        if (pass->ended.exchange(true)) return;
        main->post([weak, token] {
            auto self = weak.lock();
            if (!self || !*self) return;
            CompareListController& list = **self;
            if (list.observationToken_ != token) return;
            list.scheduleReload();
            if (!list.store_.expired()) list.arm(++list.observationToken_);
        });
    };
    CompareStore::Observers& o = store->observers();
    for (filekitcore::Observable<>* field : {&o.displayTick, &o.filter, &o.searchText, &o.cursorID, &o.markedIDs,
                                             &o.isRunning, &o.isSyncing, &o.outcome, &o.progress, &o.isParked}) {
        subscriptions_.push_back(field->subscribe(changed));
    }
}

void CompareListController::scheduleReload() {
    const std::shared_ptr<CompareStore> store = lockedStore();
    const filekitcore::ClockDuration since = clock_.now() - lastReload_;
    if (store && store->isRunning() && since < reloadThrottle) {
        if (reloadPending_) return;
        reloadPending_ = true;
        std::weak_ptr<CompareListController*> weak = self_;
        delay_ = filekitcore::MainQueueDelay::schedule(clock_, reloadThrottle, main_, [weak] {
            auto self = weak.lock();
            if (!self || !*self) return;
            (*self)->reloadPending_ = false;
            (*self)->reload();
        });
        return;
    }
    reload();
}

// --- Reload -----------------------------------------------------------------------------------

void CompareListController::reload() {
    // A reload covers every change before it, also those a delayed reload was waiting for.
    delay_.cancel();
    reloadPending_ = false;
    ++reloadCount_;
    lastReload_ = clock_.now();
    if (!view_) return;
    const std::shared_ptr<CompareStore> store = lockedStore();
    if (!store) {
        isSyncing_ = true;
        model_->reset(0);
        isSyncing_ = false;
        updateFooter(nullptr);
        return;
    }
    isSyncing_ = true;
    model_->reset(store->displayCount());
    const bool scrolling = store->cursorID() != lastShownCursor_;
    syncCursor(scrolling);
    lastShownCursor_ = store->cursorID();
    isSyncing_ = false;

    filterBar_->update(store->displayCounts(), store->filter());
    filterBar_->applyColors();
    const QString summary = QString::fromStdString(summaryText(*store));
    if (filterBar_->summaryLabel()->text() != summary) {
        filterBar_->summaryLabel()->setText(summary);
        if (onShownRowsChange) onShownRowsChange();
    }
    const CompareListController* peer = peerList();
    showSearchField(isSearchOpen_ || (peer && peer->isSearchOpen_) || !store->searchText().empty());
    const QString text = QString::fromStdString(store->searchText());
    if (filterBar_->searchField()->text() != text) filterBar_->searchField()->setText(text);
    updateFooter(store.get());
}

std::string CompareListController::summaryText(const CompareStore& store) const {
    if (store.isRunning()) {
        return paneUIResolved({"Vergleiche … %lld Dateien", {std::to_string(store.progress().files)}});
    }
    // The rows the list shows, as the status line below it counts them.
    return paneUIEntryCount(store.displayCount());
}

void CompareListController::syncCursor(bool scrolling) {
    const std::shared_ptr<CompareStore> store = lockedStore();
    QItemSelectionModel* selection = table_->selectionModel();
    std::optional<std::int64_t> index;
    if (store && store->cursorID()) index = store->displayIndex(*store->cursorID());
    if (index && *index >= 0 && *index < model_->renderedCount()) {
        const QModelIndex cell = model_->index(static_cast<int>(*index), CompareListModel::path);
        selection->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
        selection->select(cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        if (scrolling) {
            // Only the vertical position follows the cursor; the horizontal one stays the user's.
            QScrollBar* horizontal = table_->horizontalScrollBar();
            const int kept = horizontal->value();
            table_->scrollTo(cell);
            horizontal->setValue(kept);
        }
        return;
    }
    selection->clearSelection();
}

void CompareListController::updateFooter(const CompareStore* store) {
    if (!footer_) return;
    const std::shared_ptr<commands::WorkspaceStore> workspace = workspace_.lock();
    const std::shared_ptr<commands::WorkspaceCompare> compare = workspace ? workspace->compare() : nullptr;
    for (const auto& [item, button] : footer_->buttons()) {
        bool enabled = false;
        if (store && compare && workspace->registry().contains(item.command)) {
            const commands::CompareCommandState state = compare->commandState();
            if (item.command == CommandID::compareGroupToTab) {
                enabled = !state.isParked;
            } else if (item.command == CommandID::recompare) {
                enabled = !state.isSyncing;
            } else if (item.command == CommandID::syncCompared) {
                enabled = !state.isRunning && !state.isSyncing && !state.isParked &&
                          !state.isWriteProtectedOnBothSides && hasRowToSync(*store);
            } else if (item.command == CommandID::endCompare) {
                enabled = true;
            }
        }
        button->setEnabled(enabled);
    }
}

// --- Gestures ---------------------------------------------------------------------------------

void CompareListController::selectionChanged() {
    if (isSyncing_) return;
    const std::shared_ptr<CompareStore> store = lockedStore();
    if (!store) return;
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    const std::int64_t row = rows.first().row();
    if (row < 0 || row >= store->displayCount()) return;
    const CompareRowID id = store->displayRow(row).id;
    if (store->cursorID() != id) store->setCursorID(id);
}

void CompareListController::rowClicked(int row, int column, int clickCount) {
    if (row < 0 || column < 0 || column >= model_->columnCount()) return;
    if (column == CompareListModel::direction) handleDirectionClick(row, clickCount);
}

void CompareListController::handleDirectionClick(int row, int clickCount) {
    if (clickCount > 1) return;
    const std::shared_ptr<CompareStore> store = lockedStore();
    if (!store || row < 0 || row >= store->displayCount()) return;
    const CompareRowID id = store->displayRow(row).id;
    store->setCursorID(id);
    store->cycleDirection(id);
    reload();
    if (CompareListController* peer = peerList()) peer->reload();
}

void CompareListController::rowDoubleClicked(int row, int column) {
    if (column < 0 || column >= model_->columnCount() || column == CompareListModel::direction) return;
    const std::shared_ptr<CompareStore> store = lockedStore();
    if (!store || row < 0 || row >= store->displayCount()) return;
    store->openDetail(store->displayRow(row).id);
}

void CompareListController::markByMouse(MouseMarkGesture gesture, int row) {
    const std::shared_ptr<CompareStore> store = lockedStore();
    if (!store || row < 0 || row >= store->displayCount()) return;
    const CompareRowID id = store->displayRow(row).id;
    switch (gesture) {
        case MouseMarkGesture::plain: break;
        case MouseMarkGesture::command: {
            CompareStore::IDSet marked = store->markedIDs();
            if (!marked.erase(id)) marked.insert(id);
            store->setMarkedIDs(marked);
            break;
        }
        case MouseMarkGesture::shift: {
            std::int64_t anchor = row;
            if (const auto& cursor = store->cursorID()) {
                if (auto shown = store->displayIndex(*cursor)) anchor = *shown;
            }
            CompareStore::IDSet marked = store->markedIDs();
            const std::int64_t from = std::min<std::int64_t>(anchor, row);
            const std::int64_t to = std::max<std::int64_t>(anchor, row);
            for (std::int64_t at = from; at <= to && at < store->displayCount(); ++at) {
                marked.insert(store->displayRow(at).id);
            }
            store->setMarkedIDs(marked);
            break;
        }
    }
    store->setCursorID(id);
}

void CompareListController::scrolled(int value) {
    CompareListController* peer = peerList();
    if (!peer || !peer->view_ || peer->isFollowingScroll_) return;
    isFollowingScroll_ = true;
    QScrollBar* theirs = peer->table_->verticalScrollBar();
    if (theirs->value() != value) {
        peer->isFollowingScroll_ = true;
        theirs->setValue(value);
        peer->isFollowingScroll_ = false;
    }
    isFollowingScroll_ = false;
}

void CompareListController::run(const CommandID& command) {
    std::weak_ptr<commands::WorkspaceStore> workspace = workspace_;
    if (workspace.expired()) return;
    main_.post([workspace, command] {
        if (auto live = workspace.lock()) live->perform(command, [](commands::CommandResult) {});
    });
}

// --- Search -----------------------------------------------------------------------------------

bool CompareListController::hasOpenSearch() const {
    const CompareListController* peer = peerList();
    const std::shared_ptr<CompareStore> store = lockedStore();
    return isSearchOpen_ || (peer && peer->isSearchOpen_) || (store && !store->searchText().empty());
}

void CompareListController::showSearchField(bool shown) {
    if (filterBar_->searchField()->isVisible() == shown && filterBar_->searchField()->isHidden() != shown) return;
    filterBar_->searchField()->setVisible(shown);
}

void CompareListController::toggleSearch() {
    if (!view_) return;
    QLineEdit* field = filterBar_->searchField();
    if (!field->isHidden()) return closeSearchEverywhere();
    isSearchOpen_ = true;
    showSearchField(true);
    if (auto store = lockedStore()) {
        const QString text = QString::fromStdString(store->searchText());
        if (field->text() != text) field->setText(text);
    }
    field->setFocus(Qt::ShortcutFocusReason);
}

void CompareListController::closeSearchEverywhere() {
    QWidget* focused = QApplication::focusWidget();
    const bool inField = view_ && focused &&
                         (focused == filterBar_->searchField() || filterBar_->searchField()->isAncestorOf(focused));
    for (CompareListController* list : {this, peerList()}) {
        if (!list || !list->view_) continue;
        list->isSearchOpen_ = false;
        QLineEdit* field = list->filterBar_->searchField();
        field->hide();
        if (!field->text().isEmpty()) field->clear();
    }
    if (auto store = lockedStore()) store->setSearchText("");
    // The keyboard goes back to the table when it was in the field.
    if (inField) table_->setFocus(Qt::OtherFocusReason);
}

std::int64_t CompareListController::pageRows() const {
    if (!view_) return 1;
    int rowHeight = model_->rowCount() > 0 ? table_->visualRect(model_->index(0, CompareListModel::path)).height() : 0;
    if (rowHeight <= 0) rowHeight = CompareListDelegate::rowHeight;
    rowHeight = std::max(1, rowHeight);
    const std::int64_t rows = table_->viewport()->height() / rowHeight - 1;
    return std::max<std::int64_t>(1, rows);
}

}  // namespace zorvik::paneui
