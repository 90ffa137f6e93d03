#include "AppShell/BatchRename/BatchRenameWindowController.h"

#include "AppShell/BatchRename/BatchRenameTableController.h"
#include "AppShell/BatchRename/PatternLegendPopover.h"
#include "AppShell/BatchRename/PresetSaveSheet.h"
#include "AppShell/Windows/SmallWindow.h"
#include "Commands/BatchRename/BatchRenameStore.h"
#include "Commands/Localization.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "PaneUI/Concurrency/QtMainQueue.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/Tooltips.h"
#include "PaneUI/Widgets/ElidingLabel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTableView>
#include <QTextEdit>
#include <QVBoxLayout>

namespace zorvik::appshell {

using commands::BatchRenameStore;

namespace {
namespace renamewindow {

filekitcore::MainQueue& defaultMainQueue() {
    static auto* queue = new paneui::QtMainQueue;
    return *queue;
}

bool isTextEditor(const QWidget* widget) {
    return widget != nullptr && (qobject_cast<const QLineEdit*>(widget) != nullptr ||
                                 qobject_cast<const QTextEdit*>(widget) != nullptr ||
                                 qobject_cast<const QPlainTextEdit*>(widget) != nullptr);
}

// A divider the user cannot drag: its handle ignores the mouse.
class FixedHandle final : public QSplitterHandle {
public:
    FixedHandle(Qt::Orientation orientation, QSplitter* parent) : QSplitterHandle(orientation, parent) {
        setCursor(Qt::ArrowCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { event->ignore(); }
    void mouseMoveEvent(QMouseEvent* event) override { event->ignore(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->ignore(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->ignore(); }
};

class FixedSplitter final : public QSplitter {
public:
    explicit FixedSplitter(Qt::Orientation orientation) : QSplitter(orientation) {}

protected:
    QSplitterHandle* createHandle() override { return new FixedHandle(orientation(), this); }
};

}  // namespace renamewindow
}  // namespace

// --- The window ------------------------------------------------------------------------------------

BatchRenameWindow::BatchRenameWindow() {
    setHelpTopic(HelpTopic::batchRename);
    setAttribute(Qt::WA_DeleteOnClose, false);
    qApp->installEventFilter(this);
}

BatchRenameWindow::~BatchRenameWindow() {
    if (qApp) qApp->removeEventFilter(this);
}

bool BatchRenameWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* target = static_cast<QWidget*>(watched);
    // Keys of a sheet, a popover or another window are theirs; a key is routed once, where it
    // arrives first, not again on its way up to the parents.
    if (target->window() != this || !isVisible()) return false;
    QWidget* focus = focusWidget();
    if (focus ? target != focus : target != this) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    return routeKey(key->key(), key->modifiers());
}

bool BatchRenameWindow::routeKey(int key, Qt::KeyboardModifiers modifiers) {
    // Ctrl stands for Command and Super (Meta) for Control; Caps Lock, keypad and the like are ignored.
    const Qt::KeyboardModifiers held =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool isReturn = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (isEditingText && isEditingText()) {
        const bool chordM = key == Qt::Key_M && (held == (Qt::ControlModifier | Qt::ShiftModifier) || held == Qt::MetaModifier);
        if (chordM || (isReturn && held == Qt::MetaModifier)) return true;
    }
    if (isReturn && held == Qt::NoModifier) return claimsReturn && claimsReturn();
    if (key == Qt::Key_W && held == Qt::ControlModifier) {
        close();
        return true;
    }
    if (key == Qt::Key_Escape && held == Qt::NoModifier) {
        if (isEditingCell && isEditingCell()) return false;
        close();
        return true;
    }
    return false;
}

// --- The controller --------------------------------------------------------------------------------

BatchRenameWindowController::BatchRenameWindowController(std::shared_ptr<BatchRenameStore> store,
                                                         std::string frameAutosaveName,
                                                         BatchRenameHeadView::OpenHelp openHelp, Services services)
    : store_(std::move(store)), main_(services.main ? services.main : &renamewindow::defaultMainQueue()) {
    filekitcore::Clock& clock = services.clock ? *services.clock : filekitcore::ContinuousClock::shared();
    table_ = std::make_unique<BatchRenameTableController>(store_, *main_, clock);
    window_ = new BatchRenameWindow;
    head_ = new BatchRenameHeadView(
        store_,
        [self = std::weak_ptr<BatchRenameWindowController*>(self_)] {
            if (const auto held = self.lock(); held && *held) (*held)->window_->close();
        },
        std::move(openHelp));
    makeContent();

    window_->setWindowTitle(QString::fromStdString(commands::localized(commands::LocalizationValue("Mehrfach-Umbenennen"))));
    // At least 720 wide, and never narrower than the head's two cards side by side.
    const int width = std::max(minimumWidth, head_->minimumSizeHint().width());
    window_->setMinimumSize(width, minimumHeight);
    window_->resize(width, minimumHeight);
    SmallWindow::keepFrame(*window_, services.frames, frameAutosaveName);

    window_->isEditingText = [window = window_] { return renamewindow::isTextEditor(window->focusWidget()); };
    window_->isEditingCell = [this] { return table_->isCellEditorActive(); };
    window_->claimsReturn = [this] { return claimReturn(); };

    observeStore();
    setStatus();
    fitUpperPane();
}

BatchRenameWindowController::~BatchRenameWindowController() {
    *self_ = nullptr;
    self_.reset();
    storeWatch_.cancel();
    window_->isEditingText = nullptr;
    window_->isEditingCell = nullptr;
    window_->claimsReturn = nullptr;
    delete window_;
    table_.reset();
}

void BatchRenameWindowController::makeContent() {
    status_ = new paneui::ElidingLabel(Qt::ElideMiddle);
    status_->setFont(paneui::ZorvikTheme::bodyFont());
    status_->setRole(paneui::ThemeRole::hidden);
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    auto* lower = new QWidget;
    auto* stack = new QVBoxLayout(lower);
    stack->setContentsMargins(spacing, spacing, spacing, spacing);
    stack->setSpacing(spacing);
    stack->addWidget(table_->tableView(), 1);
    stack->addWidget(status_, 0);

    split_ = new renamewindow::FixedSplitter(Qt::Vertical);
    split_->setChildrenCollapsible(false);
    split_->setHandleWidth(1);
    split_->addWidget(head_);
    split_->addWidget(lower);
    // A taller window gives its height to the table, never to the head.
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);

    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split_);
}

void BatchRenameWindowController::observeStore() {
    storeWatch_ = store_->observe([this](BatchRenameStore::Change change) {
        using Change = BatchRenameStore::Change;
        if (change != Change::summary && change != Change::isPreviewPending && change != Change::inputs &&
            change != Change::validationError && change != Change::hint)
            return;
        if (observationPosted_) return;
        observationPosted_ = true;
        main_->post([self = std::weak_ptr<BatchRenameWindowController*>(self_)] {
            const auto held = self.lock();
            if (!held || !*held) return;
            (*held)->observationPosted_ = false;
            (*held)->storeChanged();
        });
    });
}

void BatchRenameWindowController::storeChanged() {
    setStatus();
    const QString notice = noticeSignature();
    if (notice == lastNotice_) return;
    lastNotice_ = notice;
    fitUpperPane();
}

QString BatchRenameWindowController::noticeSignature() const {
    return QString::fromStdString(store_->validationError().value_or("")) + QChar(0x0001) +
           QString::fromStdString(store_->hint().value_or(""));
}

QString BatchRenameWindowController::statusText(bool hasSelection, bool isPreviewPending, const std::string& summary) {
    if (!hasSelection) return QString::fromStdString(commands::localized(commands::LocalizationValue("Keine Auswahl.")));
    if (isPreviewPending)
        return QString::fromStdString(commands::localized(commands::LocalizationValue("Vorschau wird berechnet\u2026")));
    return QString::fromStdString(summary);
}

void BatchRenameWindowController::setStatus() {
    const QString text = statusText(!store_->inputs().empty(), store_->isPreviewPending(), store_->summary());
    status_->setText(text);
    paneui::Tooltips::attach(text, status_);
}

void BatchRenameWindowController::fitUpperPane() {
    window_->layout()->activate();
    const int width = std::max(split_->width(), window_->width());
    const int position = std::max(lowestDivider, head_->fittingHeight(width));
    const int total = std::max(split_->height(), window_->height()) - split_->handleWidth();
    split_->setSizes({position, std::max(0, total - position)});
}

int BatchRenameWindowController::dividerPosition() const { return split_->sizes().value(0); }

bool BatchRenameWindowController::claimReturn() {
    if (table_->isCellEditorActive()) {
        table_->endEditing();
        return true;
    }
    if (table_->takeReturnClosedACell()) return true;
    QTableView* view = table_->tableView();
    if (view && window_->focusWidget() == view) {
        const QModelIndexList selected = view->selectionModel()->selectedRows();
        table_->beginEditingRow(selected.isEmpty() ? -1 : selected.front().row());
        return true;
    }
    return false;
}

void BatchRenameWindowController::present(std::function<void()> done) {
    if (isPresenting_) {
        if (done) done();
        return;
    }
    isPresenting_ = true;
    const bool wasVisible = window_->isVisible();
    store_->open([self = std::weak_ptr<BatchRenameWindowController*>(self_), wasVisible, done = std::move(done)] {
        const auto held = self.lock();
        if (held && *held) {
            BatchRenameWindowController& controller = **held;
            controller.table_->refresh();
            controller.setStatus();
            SmallWindow::placeOnce(*controller.window_);
            controller.window_->show();
            if (controller.window_->isMinimized())
                controller.window_->setWindowState(controller.window_->windowState() & ~Qt::WindowMinimized);
            controller.window_->raise();
            controller.window_->activateWindow();
            if (!wasVisible) controller.fitUpperPane();
            controller.isPresenting_ = false;
        }
        if (done) done();
    });
}

}  // namespace zorvik::appshell
