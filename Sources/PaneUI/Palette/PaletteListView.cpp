#include "PaneUI/Palette/PaletteListView.h"

#include "PaneUI/Palette/PaletteRowCell.h"
#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "PaneUI/Widgets/ListIconView.h"

#include <QAbstractListModel>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <algorithm>

namespace zorvik::paneui {

class PaletteListModel final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void replace(std::vector<PaletteMatch> matches) {
        beginResetModel();
        matches_ = std::move(matches);
        endResetModel();
    }
    const std::vector<PaletteMatch>& matches() const { return matches_; }

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(matches_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= matches_.size()) return {};
        const PaletteItem& item = matches_[static_cast<std::size_t>(index.row())].item;
        switch (role) {
        case Qt::DisplayRole: return QString::fromStdString(item.title);
        case Qt::AccessibleTextRole: return QString::fromStdString(PaletteRowCell::spokenText(item));
        case PaletteListView::rowIdentifierRole: return QStringLiteral("zorv.palette.row.%1").arg(index.row());
        default: return {};
        }
    }

private:
    std::vector<PaletteMatch> matches_;
};

namespace {

constexpr qreal edgeInset = 18;
constexpr qreal tileSide = 24;
constexpr qreal tileRadius = 6;
constexpr int symbolSide = 13;
constexpr qreal gap = 10;
constexpr qreal selectionInset = 8;
constexpr qreal selectionRadius = 8;

QString elided(const QString& text, const QFont& font, qreal width) {
    return QFontMetricsF(font).elidedText(text, Qt::ElideMiddle, std::max<qreal>(width, 0));
}

class PaletteRowDelegate final : public QStyledItemDelegate {
public:
    PaletteRowDelegate(const PaletteListModel& model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), PaletteListView::rowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto row = static_cast<std::size_t>(index.row());
        if (row >= model_.matches().size()) return;
        const PaletteMatch& match = model_.matches()[row];
        const PaletteItem& item = match.item;
        const QRectF cell(option.rect);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);

        // The selection, the same in an active and an inactive window.
        if (option.state & QStyle::State_Selected) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(ZorvikTheme::color(ThemeRole::rowCursorFill));
            painter->drawRoundedRect(cell.adjusted(selectionInset, 0, -selectionInset, 0), selectionRadius,
                                     selectionRadius);
        }

        const PaletteRowCell::TileTint tint = PaletteRowCell::tileTint(item);
        const QRectF tile(cell.left() + edgeInset, cell.center().y() - tileSide / 2, tileSide, tileSide);
        painter->setPen(Qt::NoPen);
        painter->setBrush(tint.fill);
        painter->drawRoundedRect(tile, tileRadius, tileRadius);
        ListIconView::paintSymbol(*painter, tile, PaletteRowCell::symbolName(item.kind), symbolSide, tint.symbol);

        const QFont titleFont = PaletteRowCell::titleFont();
        const QFont secondary = PaletteRowCell::secondaryFont();
        const QColor ink = ZorvikTheme::color(PaletteRowCell::inkRole(item));
        const QColor hidden = ZorvikTheme::color(ThemeRole::hidden);
        const qreal right = cell.right() + 1 - edgeInset;
        const qreal titleLeft = tile.right() + gap;

        // The trailing text keeps its width, the title comes next, the detail gives way first.
        const std::optional<std::string> trailing = PaletteRowCell::trailingText(item);
        const QString trailingText = trailing ? QString::fromStdString(*trailing) : QString();
        const QFontMetricsF secondaryMetrics(secondary);
        const qreal trailingWidth = trailing ? secondaryMetrics.horizontalAdvance(trailingText) : 0;
        const qreal detailRight = trailing ? right - trailingWidth - gap : right;

        QTextLayout title(QString::fromStdString(item.title), titleFont);
        title.setFormats(PaletteRowCell::highlighted(item.title, match.highlighted, ink, titleFont,
                                                     PaletteRowCell::titleFont(true)));
        title.beginLayout();
        QTextLine line = title.createLine();
        if (line.isValid()) line.setLineWidth(1e6);
        title.endLayout();
        const qreal titleNatural = line.isValid() ? line.naturalTextWidth() : 0;
        const qreal titleRoom = std::max<qreal>(0, detailRight - titleLeft);
        const qreal titleWidth = std::min(titleNatural, titleRoom);
        const QFontMetricsF titleMetrics(titleFont);
        const qreal baseline = cell.center().y() - (titleMetrics.ascent() + titleMetrics.descent()) / 2 +
                               titleMetrics.ascent();

        if (titleNatural <= titleRoom) {
            if (line.isValid()) title.draw(painter, QPointF(titleLeft, baseline - line.ascent()));
        } else {
            // Too long: shortened in the middle, without the bold parts.
            painter->setFont(titleFont);
            painter->setPen(ink);
            painter->drawText(QPointF(titleLeft, baseline),
                              elided(QString::fromStdString(item.title), titleFont, titleRoom));
        }

        painter->setFont(secondary);
        painter->setPen(hidden);
        if (trailing) painter->drawText(QPointF(right - trailingWidth, baseline), trailingText);
        if (item.detail) {
            const qreal detailLeft = titleLeft + titleWidth + gap;
            const QString detail = elided(QString::fromStdString(*item.detail), secondary, detailRight - detailLeft);
            if (!detail.isEmpty()) {
                const qreal width = secondaryMetrics.horizontalAdvance(detail);
                painter->drawText(QPointF(detailRight - width, baseline), detail);
            }
        }
        painter->restore();
    }

private:
    const PaletteListModel& model_;
};

}  // namespace

PaletteListView::PaletteListView(QWidget* parent) : QListView(parent), model_(new PaletteListModel(this)) {
    setObjectName(QStringLiteral("zorv.palette.list"));
    setModel(model_);
    setItemDelegate(new PaletteRowDelegate(*model_, this));
    setFocusPolicy(Qt::NoFocus);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(false);
    // No background of its own: the card's tint shows through.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= model_->matches().size())
            return;
        if (onClick) onClick(index.row());
    });
    setFixedHeight(0);
    setAccessibleName(countText());
    QListView::hide();
}

PaletteListView::~PaletteListView() = default;

void PaletteListView::show(std::vector<PaletteMatch> matches, std::optional<int> row) {
    model_->replace(std::move(matches));
    const int count = static_cast<int>(model_->matches().size());
    setFixedHeight(std::min(count, maxVisibleRows) * rowHeight);
    setVisible(count > 0);
    select(row);
    setAccessibleName(countText());
}

void PaletteListView::select(std::optional<int> row) {
    const int count = static_cast<int>(model_->matches().size());
    if (!row || *row < 0 || *row >= count) {
        selectionModel()->clear();
        return;
    }
    const QModelIndex index = model_->index(*row);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
}

std::optional<int> PaletteListView::selectedRow() const {
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    if (rows.isEmpty()) return std::nullopt;
    return rows.front().row();
}

const std::vector<PaletteMatch>& PaletteListView::matches() const { return model_->matches(); }

QString PaletteListView::countText() const {
    return paneUIString({"Treffer: %lld", {std::to_string(model_->matches().size())}});
}

}  // namespace zorvik::paneui
