#include "AppShell/Search/SearchWindowController.h"

#include "AppShell/Search/SearchResultsTableController.h"
#include "AppShell/Search/SearchStatusText.h"
#include "AppShell/Settings/AppSettings.h"
#include "AppShell/Windows/SmallWindow.h"
#include "Commands/Localization.h"
#include "Commands/Search/SearchWindowStore.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/Tooltips.h"
#include "PaneUI/Widgets/ElidingLabel.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFileDialog>
#include <QPointer>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace zorvik::appshell {

using commands::SearchWindowStore;

namespace {

// Lays the divider again whenever the splitter's height changes.
class ResizeWatch final : public QObject {
public:
    ResizeWatch(QObject* parent, std::function<void()> resized) : QObject(parent), resized_(std::move(resized)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) resized_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> resized_;
};

}  // namespace

SearchWindow::SearchWindow(std::function<void()> closing) : closing_(std::move(closing)) {
    setHelpTopic(HelpTopic::search);
}

void SearchWindow::closeEvent(QCloseEvent* event) {
    if (closing_) closing_();
    TopicWindow::closeEvent(event);
}

SearchWindowController::SearchWindowController(std::shared_ptr<SearchWindowStore> store, AppSettings& settings,
                                               commands::RowFormatter formatter, std::string frameAutosaveName,
                                               SearchCriteriaView::ChooseFolder chooseFolder,
                                               std::function<void()> afterHandOver, platform::UserDefaults* frames)
    : store_(std::move(store)), settings_(settings), afterHandOver_(std::move(afterHandOver)) {
    results_ = std::make_unique<SearchResultsTableController>(store_, std::move(formatter));
    window_ = new SearchWindow([store = store_] { store->stop(); });
    if (!chooseFolder) chooseFolder = chooseFolderWithDialog(window_);
    head_ = new SearchCriteriaView(store_, settings_, std::move(chooseFolder), [this] { handOver(); });

    status_ = new paneui::ElidingLabel(Qt::ElideMiddle);
    status_->setFont(paneui::ZorvikTheme::bodyFont());
    status_->setRole(paneui::ThemeRole::hidden);
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    lower_ = new QWidget;
    auto* stack = new QVBoxLayout(lower_);
    stack->setContentsMargins(8, 8, 8, 8);
    stack->setSpacing(8);
    stack->addWidget(results_->tableView(), 1);
    stack->addWidget(status_, 0);

    split_ = new QSplitter(Qt::Vertical);
    split_->setChildrenCollapsible(false);
    split_->setHandleWidth(1);
    split_->addWidget(head_);
    split_->addWidget(lower_);
    // A taller window gives its height to the results.
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    connect(split_, &QSplitter::splitterMoved, this, [this](int position, int) {
        const int limited = limitedDivider(position, split_->height() - split_->handleWidth(), headFitting());
        if (limited != position) {
            const int h = split_->height() - split_->handleWidth();
            split_->setSizes({limited, std::max(0, h - limited)});
        }
    });
    split_->installEventFilter(new ResizeWatch(this, [this] { applyLimits(); }));

    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split_);
    window_->setWindowTitle(QString::fromStdString(commands::localized(commands::LocalizationValue("Tiefensuche"))));
    window_->setMinimumSize(minimumWidth, minimumHeight);
    window_->resize(minimumWidth, minimumHeight);
    SmallWindow::keepFrame(*window_, frames, frameAutosaveName);

    storeWatch_ = store_->observe([this](SearchWindowStore::Change change) {
        if (change == SearchWindowStore::Change::query) return;
        runChanged();
    });
    settingsWatch_ = settings_.changed().subscribe([this](std::string_view key) {
        if (key != "searchAdvancedExpanded") return;
        QTimer::singleShot(0, this, [this] { placeDivider(); });
    });
    lastValidationError_ = store_->validationError();
    refreshStatus();
    placeDivider();
}

SearchWindowController::~SearchWindowController() {
    storeWatch_.cancel();
    settingsWatch_.cancel();
    delete window_;
}

void SearchWindowController::runChanged() {
    if (refreshPending_) return;
    refreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        refreshPending_ = false;
        refreshStatus();
        if (store_->validationError() != lastValidationError_) {
            lastValidationError_ = store_->validationError();
            placeDivider();
        }
    });
}

void SearchWindowController::refreshStatus() {
    const filekitcore::FSPath root = store_->runRoot().value_or(store_->query().root);
    const QString text = QString::fromStdString(SearchStatusText::text(
        store_->state(), store_->progress(), static_cast<std::int64_t>(store_->hits().size()), root));
    status_->setText(text);
    paneui::Tooltips::attach(text, status_);
}

int SearchWindowController::headFitting() const {
    return head_->fittingHeight(std::max(split_->width(), window_->width()));
}

int SearchWindowController::limitedDivider(int proposed, int height, int fitting) {
    const int available = std::max(0, height);
    const int lowest = std::min(fitting, available);
    const int highest = std::max(height - resultsMinimum, lowest);
    return std::min(std::max(proposed, lowest), highest);
}

void SearchWindowController::applyLimits() {
    const int h = split_->height() - split_->handleWidth();
    const int fitting = headFitting();
    const int lowest = std::min(fitting, std::max(0, h));
    head_->setMinimumHeight(lowest);
    lower_->setMinimumHeight(std::max(0, std::min(resultsMinimum, h - lowest)));
}

void SearchWindowController::placeDivider() {
    window_->layout()->activate();
    applyLimits();
    const int h = std::max(split_->height() - split_->handleWidth(), window_->height() - split_->handleWidth());
    const int position = std::max(lowestDivider, headFitting());
    split_->setSizes({position, std::max(0, h - position)});
}

int SearchWindowController::dividerPosition() const { return split_->sizes().value(0); }

void SearchWindowController::present() {
    const bool upAlready = window_->isVisible() || window_->isMinimized();
    if (!upAlready) {
        store_->prefillFromActivePane();
        store_->clearValidationError();
        head_->load();
        SmallWindow::placeOnce(*window_);
    }
    window_->show();
    if (window_->isMinimized()) window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->raise();
    window_->activateWindow();
    if (!upAlready) {
        // The keyboard starts in the first criterion, not in the folder above it.
        head_->nameField()->setFocus(Qt::OtherFocusReason);
        placeDivider();
    }
}

void SearchWindowController::handOver() {
    if (!store_->handOver()) return;
    window_->close();
    if (afterHandOver_) afterHandOver_();
}

SearchCriteriaView::ChooseFolder SearchWindowController::chooseFolderWithDialog(QWidget* parent) {
    QPointer<QWidget> owner(parent);
    return [owner](std::function<void(std::optional<filekitcore::FSPath>)> answer) {
        auto* dialog = new QFileDialog(owner.data());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
        auto answered = std::make_shared<bool>(false);
        auto reply = [answer = std::move(answer), answered](std::optional<filekitcore::FSPath> path) {
            if (std::exchange(*answered, true)) return;
            answer(std::move(path));
        };
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [reply](const QString& chosen) mutable {
            if (chosen.isEmpty()) return reply(std::nullopt);
            reply(filekitcore::FSPath::local(chosen.toStdString()));
        });
        QObject::connect(dialog, &QFileDialog::rejected, dialog, [reply]() mutable { reply(std::nullopt); });
        dialog->open();
    };
}

}  // namespace zorvik::appshell
