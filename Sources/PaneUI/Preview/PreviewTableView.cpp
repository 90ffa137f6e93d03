#include "PaneUI/Preview/PreviewTableView.h"

#include "PaneUI/FileTable/PaneTableHeaderView.h"
#include "PaneUI/Preview/PreviewHexTableView.h"
#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/Tooltips.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zorvik::paneui {

namespace {

QString tableText(const char* german) { return paneUIString(commands::LocalizationValue(german)); }

// UTF-16 units of well-formed UTF-8, without converting it.
std::int64_t utf16Length(const std::string& s) {
    std::int64_t n = 0;
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if ((b & 0xC0) != 0x80) ++n;
        if (b >= 0xF0) ++n;  // a surrogate pair
    }
    return n;
}

QString columnID(std::int64_t column) { return QStringLiteral("preview.table.col.%1").arg(column); }

const QString breakMark = QStringLiteral(" \u23CE ");

}  // namespace

class PreviewTableView::Model final : public QAbstractTableModel {
public:
    explicit Model(PreviewTableView& body) : body_(body) {}

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(std::min<std::int64_t>(body_.dataRowCount(), std::numeric_limits<int>::max()));
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(body_.columnCount());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        if (role == Qt::DisplayRole) return oneLine(body_.value(index.row(), index.column()));
        if (role == Qt::ToolTipRole) {
            if (!Tooltips::isEnabled()) return {};
            const QString tip = body_.toolTip(index.row(), index.column());
            return tip.isEmpty() ? QVariant() : QVariant(tip);
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal) return {};
        if (role == Qt::DisplayRole) return body_.columnTitle(section);
        if (role == Qt::UserRole) return columnID(section);
        return {};
    }
    void reset(const std::function<void()>& change) {
        beginResetModel();
        change();
        endResetModel();
    }

private:
    PreviewTableView& body_;
};

PreviewTableView::PreviewTableView(QWidget* parent)
    : QWidget(parent),
      grid_(new PreviewHexTableView),
      header_(new PaneTableHeaderView),
      footer_(new QWidget),
      headerToggle_(new QCheckBox(tableText("Erste Zeile ist Kopfzeile"))),
      model_(std::make_unique<Model>(*this)) {
    setObjectName(QStringLiteral("preview.table.body"));
    // The grid.
    grid_->setObjectName(QStringLiteral("preview.table"));
    grid_->setAccessibleName(tableText("Tabelle"));
    grid_->setModel(model_.get());
    grid_->setFont(ZorvikTheme::bodyFont());
    grid_->setTextElideMode(Qt::ElideRight);
    grid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid_->verticalHeader()->setDefaultSectionSize(rowHeight);
    grid_->setHorizontalHeader(header_);
    header_->setFixedHeight(headerHeight);
    header_->setSectionsMovable(false);
    header_->setSectionsClickable(false);
    header_->setStretchLastSection(false);
    header_->setMinimumSectionSize(minColumnWidth);
    header_->setMaximumSectionSize(maxColumnWidth);
    header_->setSectionResizeMode(QHeaderView::Interactive);
    header_->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid_->onCopy = [this] { copy(); };
    // The footer with the header-row switch; a click leaves the focus on the grid.
    footer_->setFixedHeight(footerHeight);
    headerToggle_->setObjectName(QStringLiteral("preview.table.headerRow"));
    headerToggle_->setFocusPolicy(Qt::NoFocus);
    headerToggle_->setFont(ZorvikTheme::captionFont());
    headerToggle_->setChecked(true);
    QObject::connect(headerToggle_, &QCheckBox::toggled, this, [this](bool on) { setFirstRowIsHeader(on); });
    auto* strip = new QHBoxLayout(footer_);
    strip->setContentsMargins(8, 0, 8, 0);
    strip->addWidget(headerToggle_, 0, Qt::AlignVCenter);
    strip->addStretch(1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(grid_, 1);
    column->addWidget(footer_);
}

PreviewTableView::~PreviewTableView() {
    grid_->setModel(nullptr);
}

void PreviewTableView::setTable(preview::DelimitedTable table, bool keepingPosition) {
    table_ = std::move(table);
    reload(keepingPosition);
}

void PreviewTableView::clear() {
    table_.reset();
    reload(false);
}

void PreviewTableView::setFirstRowIsHeader(bool header) {
    if (header == firstRowIsHeader_) return;
    firstRowIsHeader_ = header;
    if (headerToggle_->isChecked() != header) {
        const QSignalBlocker quiet(headerToggle_);
        headerToggle_->setChecked(header);
    }
    if (table_) reload(true);
}

std::int64_t PreviewTableView::dataRowCount() const {
    if (!table_) return 0;
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(table_->rows.size()) - (firstRowIsHeader_ ? 1 : 0));
}

std::int64_t PreviewTableView::columnCount() const { return table_ ? table_->columnCount() : 0; }

QString PreviewTableView::columnTitle(std::int64_t column) const {
    if (!firstRowIsHeader_) return QString::number(column + 1);
    if (!table_ || table_->rows.empty() || column < 0 || column >= static_cast<std::int64_t>(table_->rows[0].size()))
        return {};
    return oneLine(QString::fromStdString(table_->rows[0][static_cast<std::size_t>(column)]));
}

QString PreviewTableView::value(std::int64_t dataRow, std::int64_t column) const {
    if (!table_ || dataRow < 0 || column < 0) return {};
    const std::int64_t r = dataRow + (firstRowIsHeader_ ? 1 : 0);
    if (r >= static_cast<std::int64_t>(table_->rows.size())) return {};
    const auto& row = table_->rows[static_cast<std::size_t>(r)];
    if (column >= static_cast<std::int64_t>(row.size())) return {};
    return QString::fromStdString(row[static_cast<std::size_t>(column)]);
}

QString PreviewTableView::toolTip(std::int64_t dataRow, std::int64_t column) const {
    const QString full = value(dataRow, column);
    if (full.size() > longTextUnits) return full;
    const QString shown = oneLine(full);
    if (shown != full) return full;
    const int columnWidth = grid_->columnWidth(static_cast<int>(column));
    if (QFontMetrics(ZorvikTheme::bodyFont()).horizontalAdvance(shown) > columnWidth - 16) return full;
    return {};
}

int PreviewTableView::width(std::int64_t column, const QString& title) const {
    if (!table_) return minColumnWidth;
    const std::int64_t h = firstRowIsHeader_ ? 1 : 0;
    const std::int64_t rows = static_cast<std::int64_t>(table_->rows.size());
    const std::int64_t end = std::min(h + sampledRows, rows);
    const std::string* longest = nullptr;
    std::int64_t longestUnits = -1;
    for (std::int64_t r = h; r < end; ++r) {
        const auto& row = table_->rows[static_cast<std::size_t>(r)];
        if (column >= static_cast<std::int64_t>(row.size())) continue;
        const std::int64_t units = utf16Length(row[static_cast<std::size_t>(column)]);
        if (units > longestUnits) {
            longestUnits = units;
            longest = &row[static_cast<std::size_t>(column)];
        }
    }
    if (title.size() > longTextUnits || longestUnits > longTextUnits) return maxColumnWidth;
    const QFontMetricsF metrics(ZorvikTheme::bodyFont());
    const double titleWidth = metrics.horizontalAdvance(title) + 12;
    const double cellWidth = longest ? metrics.horizontalAdvance(oneLine(QString::fromStdString(*longest))) : 0;
    const int raw = static_cast<int>(std::ceil(std::max(titleWidth, cellWidth))) + 16;
    return std::clamp(raw, minColumnWidth, maxColumnWidth);
}

void PreviewTableView::rebuildColumns() {
    const std::int64_t columns = columnCount();
    for (std::int64_t i = 0; i < columns; ++i) header_->resizeSection(static_cast<int>(i), width(i, columnTitle(i)));
}

void PreviewTableView::reload(bool keepingPosition) {
    QScrollBar* h = grid_->horizontalScrollBar();
    QScrollBar* v = grid_->verticalScrollBar();
    const QPoint old(h->value(), v->value());
    model_->reset([] {});
    rebuildColumns();
    grid_->settleLayout();
    if (keepingPosition && old != QPoint(0, 0)) {
        h->setValue(std::min(old.x(), h->maximum()));
        v->setValue(std::min(old.y(), v->maximum()));
    } else {
        h->setValue(0);
        v->setValue(0);
    }
}

QString PreviewTableView::oneLine(const QString& s) {
    if (!s.contains(u'\n') && !s.contains(u'\r')) return s;
    QString out = s;
    out.replace(QStringLiteral("\r\n"), breakMark);
    out.replace(u'\n', breakMark);
    out.replace(u'\r', breakMark);
    return out;
}

QString PreviewTableView::escapedForCopy(const QString& s) {
    if (!s.contains(u'\t') && !s.contains(u'\n') && !s.contains(u'\r') && !s.contains(u'"')) return s;
    QString doubled = s;
    doubled.replace(u'"', QStringLiteral("\"\""));
    return u'"' + doubled + u'"';
}

QString PreviewTableView::copyText(const std::vector<std::int64_t>& dataRows) const {
    if (!table_) return {};
    std::vector<std::int64_t> sorted = dataRows;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    const std::int64_t h = firstRowIsHeader_ ? 1 : 0;
    QStringList lines;
    for (const std::int64_t d : sorted) {
        const std::int64_t r = d + h;
        if (d < 0 || r >= static_cast<std::int64_t>(table_->rows.size())) continue;
        QStringList fields;
        for (const std::string& field : table_->rows[static_cast<std::size_t>(r)])
            fields << escapedForCopy(QString::fromStdString(field));
        lines << fields.join(u'\t');
    }
    return lines.join(u'\n');
}

void PreviewTableView::copy() {
    std::vector<std::int64_t> rows;
    if (QItemSelectionModel* selection = grid_->selectionModel()) {
        for (const QModelIndex& index : selection->selectedRows()) rows.push_back(index.row());
    }
    const QString copied = copyText(rows);
    if (copied.isEmpty()) return;
    QGuiApplication::clipboard()->setText(copied);
}

}  // namespace zorvik::paneui
