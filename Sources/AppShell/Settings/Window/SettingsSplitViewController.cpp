#include "AppShell/Settings/Window/SettingsSplitViewController.h"

#include "AppShell/Settings/Window/SettingsPageView.h"
#include "AppShell/Settings/Window/SettingsWindowModel.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QAbstractListModel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace zorvik::appshell {

namespace {

namespace Metrics = paneui::ZorvikTheme::Metrics;

QColor tileColour(SettingsPage page) {
    namespace Theme = paneui::ZorvikTheme;
    switch (page) {
        case SettingsPage::general: return Theme::settingsTileGeneral();
        case SettingsPage::appearance: return Theme::settingsTileAppearance();
        case SettingsPage::files: return Theme::settingsTileFiles();
        case SettingsPage::keyboard: return Theme::settingsTileKeyboard();
        case SettingsPage::terminal: return Theme::settingsTileTerminal();
        case SettingsPage::preview: return Theme::settingsTilePreview();
        case SettingsPage::updates: return Theme::settingsTileUpdates();
    }
    return Theme::settingsTileGeneral();
}

class PageListModel final : public QAbstractListModel {
public:
    explicit PageListModel(const std::vector<SettingsPage>& pages, QObject* parent)
        : QAbstractListModel(parent), pages_(pages) {}

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(pages_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= static_cast<int>(pages_.size())) return {};
        const SettingsPage page = pages_[static_cast<std::size_t>(index.row())];
        switch (role) {
            case Qt::DisplayRole:
            case Qt::AccessibleTextRole: return QString::fromStdString(SettingsPages::title(page));
            case SettingsSidebarController::identifierRole:
                return QString::fromStdString(SettingsPages::accessibilityIdentifier(page));
            case Qt::UserRole: return static_cast<int>(page);
            default: return {};
        }
    }

private:
    const std::vector<SettingsPage>& pages_;
};

// A row: the rounded selection, the tile with its white symbol, the title.
class PageRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), SettingsSidebarController::rowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto page = static_cast<SettingsPage>(index.data(Qt::UserRole).toInt());
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const QPalette& colours = option.palette;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF row = QRectF(option.rect).adjusted(6, 1, -6, -1);
        if (selected) {
            QColor fill = colours.color(QPalette::Highlight);
            if (!option.state.testFlag(QStyle::State_Active)) fill.setAlphaF(0.55f);
            painter->setPen(Qt::NoPen);
            painter->setBrush(fill);
            painter->drawRoundedRect(row, 6, 6);
        }

        const double side = Metrics::settingsTileSide;
        const QRectF tile(row.left() + 6, row.center().y() - side / 2, side, side);
        QPainterPath rounded;
        rounded.addRoundedRect(tile, Metrics::settingsTileCornerRadius, Metrics::settingsTileCornerRadius);
        painter->fillPath(rounded, tileColour(page));
        const int symbolSide = static_cast<int>(Metrics::settingsTileSymbolPointSize);
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap symbol = paneui::SymbolImages::tinted(SettingsSidebarController::tileSymbol(page),
                                                            QSize(symbolSide, symbolSide),
                                                            paneui::ZorvikTheme::settingsTileSymbol(), ratio);
        if (!symbol.isNull()) {
            const QSizeF drawn = QSizeF(symbol.size()) / symbol.devicePixelRatio();
            painter->drawPixmap(QRectF(tile.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), symbol,
                                QRectF(symbol.rect()));
        }

        const QRectF title(tile.right() + Metrics::settingsTileTitleGap, row.top(),
                           row.right() - tile.right() - Metrics::settingsTileTitleGap - 4, row.height());
        painter->setFont(option.font);
        painter->setPen(colours.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(title, Qt::AlignVCenter | Qt::AlignLeft,
                          option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight,
                                                        static_cast<int>(title.width())));
        painter->restore();
    }
};

// Every click selects exactly the row under it; nothing ever empties the selection.
class PageList final : public QListView {
public:
    using QListView::QListView;

    // No type-select: letters are left to the window.
    void keyboardSearch(const QString&) override {}

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override {
        if (!index.isValid()) return QItemSelectionModel::NoUpdate;
        return QListView::selectionCommand(index, event) == QItemSelectionModel::NoUpdate
                   ? QItemSelectionModel::NoUpdate
                   : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    }
};

// The thin line between the sidebar and the page; it takes no drag.
class DividerLine final : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor line = palette().color(QPalette::WindowText);
        line.setAlphaF(0.14f);
        painter.fillRect(rect(), line);
    }
    void mousePressEvent(QMouseEvent*) override {}
    void mouseMoveEvent(QMouseEvent*) override {}
    void mouseReleaseEvent(QMouseEvent*) override {}
};

// Depth first in child order: the full height of the content of the first scroll area.
double documentHeight(QWidget& widget, int width) {
    if (auto* area = qobject_cast<QScrollArea*>(&widget)) {
        QWidget* document = area->widget();
        if (!document) return 0;
        int wanted = document->sizeHint().height();
        if (document->hasHeightForWidth()) wanted = std::max(wanted, document->heightForWidth(width));
        return std::max(document->height(), wanted);
    }
    for (QObject* child : widget.children()) {
        auto* inner = qobject_cast<QWidget*>(child);
        if (!inner || inner->isWindow()) continue;
        if (double height = documentHeight(*inner, width); height > 0) return height;
    }
    return 0;
}

}  // namespace

SettingsSidebarController::SettingsSidebarController(std::vector<SettingsPage> pages,
                                                     std::function<void(SettingsPage)> onSelect, QWidget* parent)
    : QWidget(parent), pages_(std::move(pages)), onSelect_(std::move(onSelect)) {
    setFixedWidth(fixedWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, static_cast<int>(Metrics::settingsSidebarInset), 0,
                               static_cast<int>(Metrics::settingsSidebarInset));
    table_ = new PageList(this);
    table_->setObjectName(QStringLiteral("zorv.settings.sidebar"));
    table_->setModel(new PageListModel(pages_, table_));
    table_->setItemDelegate(new PageRowDelegate(table_));
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setUniformItemSizes(true);
    table_->setFrameShape(QFrame::NoFrame);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setAutoFillBackground(false);
    table_->viewport()->setAutoFillBackground(false);
    table_->setAttribute(Qt::WA_MacShowFocusRect, false);
    layout->addWidget(table_);
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionChanged(); });
}

SettingsSidebarController::~SettingsSidebarController() = default;

std::string_view SettingsSidebarController::tileSymbol(SettingsPage page) {
    switch (page) {
        case SettingsPage::general: return "gearshape.fill";
        case SettingsPage::appearance: return "paintpalette.fill";
        case SettingsPage::files: return "folder.fill";
        case SettingsPage::keyboard: return "keyboard.fill";
        case SettingsPage::terminal: return "apple.terminal.fill";
        case SettingsPage::preview: return "eye.fill";
        case SettingsPage::updates: return "arrow.triangle.2.circlepath";
    }
    return "gearshape.fill";
}

void SettingsSidebarController::selectionChanged() {
    if (isSelectingProgrammatically_) return;
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    const int row = rows.first().row();
    if (row < 0 || row >= static_cast<int>(pages_.size())) return;
    if (onSelect_) onSelect_(pages_[static_cast<std::size_t>(row)]);
}

void SettingsSidebarController::selectRow(SettingsPage page) {
    const auto at = std::ranges::find(pages_, page);
    if (at == pages_.end()) return;
    const int row = static_cast<int>(at - pages_.begin());
    isSelectingProgrammatically_ = true;
    QAbstractItemModel* rows = table_->model();
    if (rows->rowCount() != static_cast<int>(pages_.size())) table_->reset();
    const QModelIndex index = rows->index(row, 0);
    table_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    table_->scrollTo(index);
    isSelectingProgrammatically_ = false;
}

SettingsSplitViewController::SettingsSplitViewController(std::shared_ptr<SettingsWindowModel> model,
                                                         std::vector<SettingsPage> pages,
                                                         std::function<void(SettingsPage)> onSelect, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent), model_(std::move(model)) {
    sidebar_ = new SettingsSidebarController(std::move(pages), std::move(onSelect));
    pageHost_ = new QWidget;
    pageHost_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    pageHost_->setObjectName(QStringLiteral("zorv.settings.pageHost"));
    auto* host = new QVBoxLayout(pageHost_);
    host->setContentsMargins(0, 0, 0, 0);
    addWidget(sidebar_);
    addWidget(pageHost_);
    setHandleWidth(1);
    setChildrenCollapsible(false);
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    // The divider only separates: it takes no drag.
    handle(1)->setEnabled(false);
    handle(1)->setCursor(Qt::ArrowCursor);
    showPage(SettingsPage::general);
}

SettingsSplitViewController::~SettingsSplitViewController() = default;

void SettingsSplitViewController::showPage(SettingsPage page) {
    auto* form = new SettingsPageForm(page, model_);
    if (form_) {
        pageHost_->layout()->replaceWidget(form_, form);
        delete form_;
    } else {
        pageHost_->layout()->addWidget(form);
    }
    form_ = form;
    keepSidebarWidth();
}

QSplitterHandle* SettingsSplitViewController::createHandle() { return new DividerLine(orientation(), this); }

void SettingsSplitViewController::resizeEvent(QResizeEvent* event) {
    QSplitter::resizeEvent(event);
    keepSidebarWidth();
}

void SettingsSplitViewController::keepSidebarWidth() {
    const int page = std::max(0, width() - handleWidth() - SettingsSidebarController::fixedWidth);
    if (sizes() != QList<int>{SettingsSidebarController::fixedWidth, page})
        setSizes({SettingsSidebarController::fixedWidth, page});
}

double SettingsSplitViewController::fittingPageHeight(SettingsPage page) const {
    // Built aside and never shown, so it refreshes nothing.
    SettingsPageForm form(page, model_);
    return fittingHeight(form, pageWidth);
}

double SettingsSplitViewController::fittingHeight(QWidget& form, int width) {
    form.setFixedWidth(width);
    if (QLayout* layout = form.layout()) layout->activate();
    double fit = form.sizeHint().height();
    if (form.hasHeightForWidth()) fit = std::max(fit, static_cast<double>(form.heightForWidth(width)));
    return std::max(fit, documentHeight(form, width));
}

}  // namespace zorvik::appshell
