#include "PaneUI/Preview/HexTableController.h"

#include "FileKitCore/Concurrency/WorkerPool.h"
#include "PaneUI/Concurrency/QtMainQueue.h"
#include "PaneUI/Preview/PreviewHexTableView.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "Preview/PreviewLimits.h"

#include <QAbstractTableModel>
#include <QHeaderView>

#include <QFontMetricsF>

#include <cmath>
#include <limits>

#include <algorithm>
#include <utility>

namespace zorvik::paneui {

namespace {

// Posts the page reads' results; it outlives every controller, since a read on a hung mount may
// come back long after its table is gone.
filekitcore::MainQueue& resultQueue() {
    static QtMainQueue* queue = new QtMainQueue;
    return *queue;
}

// Page reads. A read stuck on a hung mount holds one thread; each table reads one page at a time.
filekitcore::WorkerPool& readers() {
    static auto* pool = &filekitcore::WorkerPool::lifelong("zv.hexpage", 8);
    return *pool;
}

const char* const columnIDs[] = {"preview.hex.offset", "preview.hex.bytes", "preview.hex.ascii"};

class HexModel final : public QAbstractTableModel {
public:
    explicit HexModel(HexTableController& controller) : controller_(controller) {}

    int rowCount(const QModelIndex& parent) const override {
        if (parent.isValid()) return 0;
        return static_cast<int>(std::min<std::int64_t>(controller_.numberOfRows(), std::numeric_limits<int>::max()));
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        if (role == Qt::DisplayRole) return controller_.cellText(index.row(), index.column());
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::UserRole && section >= 0 && section < 3)
            return QString::fromLatin1(columnIDs[section]);
        return {};
    }
    void reshape() {
        beginResetModel();
        endResetModel();
    }
    void pageArrived(std::int64_t first, std::int64_t last) {
        if (first > last) return;
        Q_EMIT dataChanged(index(static_cast<int>(first), 0), index(static_cast<int>(last), 2), {Qt::DisplayRole});
    }

private:
    HexTableController& controller_;
};

}  // namespace

struct HexTableController::State {
    std::unique_ptr<HexModel> model;
    std::optional<std::int64_t> inFlight;
    std::optional<std::int64_t> wanted;
    std::int64_t requests = 0;
};

HexTableController::HexTableController(std::shared_ptr<const preview::HexPager> pager)
    : pager_(std::move(pager)), state_(std::make_shared<State>()) {
    state_->model = std::make_unique<HexModel>(*this);
    table_ = new PreviewHexTableView;
    table_->setObjectName(QStringLiteral("preview.hex"));
    table_->setFont(ZorvikTheme::monoFont());
    table_->setTextElideMode(Qt::ElideNone);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setModel(state_->model.get());
    table_->horizontalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(rowHeight);
    QHeaderView* columns = table_->horizontalHeader();
    columns->setMinimumSectionSize(1);
    columns->setSectionResizeMode(0, QHeaderView::Fixed);
    columns->setSectionResizeMode(1, QHeaderView::Fixed);
    applyColumnWidths();
    columns->setStretchLastSection(true);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The table is deleted with the controller, so it never calls a controller that is gone.
    table_->onViewportWidth = [this](int width) { fitToWidth(width); };
}

namespace {

// Two digits and a space per byte, one more space after the eighth: 48 characters for 16.
int bytesCharacters(int bytes) { return 3 * bytes - 1 + (bytes > 8 ? 1 : 0); }

}  // namespace

int HexTableController::textWidth(int characters) const {
    // Hex digits, the spaces and the printable characters all have the fixed font's advance; the
    // widest of them is measured all the same, so that a font with a wider glyph is not clipped.
    const QFontMetricsF metrics(table_ ? table_->font() : ZorvikTheme::monoFont());
    qreal advance = 0;
    for (char c = 0x20; c < 0x7F; ++c) advance = std::max(advance, metrics.horizontalAdvance(QLatin1Char(c)));
    return static_cast<int>(std::ceil(advance * characters));
}

int HexTableController::offsetColumnWidthNow() const {
    // Offsets below 64 MiB take 8 digits.
    return std::max(offsetColumnWidth, textWidth(8)) + columnSpacing;
}

int HexTableController::bytesColumnWidthFor(int bytes) const {
    const int standard = (bytesColumnWidth * bytesCharacters(bytes) + bytesCharacters(16) - 1) / bytesCharacters(16);
    return std::max(standard, textWidth(bytesCharacters(bytes))) + columnSpacing;
}

int HexTableController::asciiColumnWidthFor(int bytes) const {
    return std::max((asciiColumnWidth * bytes + 15) / 16, textWidth(bytes)) + columnSpacing;
}

int HexTableController::bytesPerRowFor(int width) const {
    for (const int bytes : {16, 8}) {
        if (offsetColumnWidthNow() + bytesColumnWidthFor(bytes) + asciiColumnWidthFor(bytes) <= width) return bytes;
    }
    return 4;
}

void HexTableController::applyColumnWidths() {
    QHeaderView* columns = table_->horizontalHeader();
    columns->resizeSection(0, offsetColumnWidthNow());
    columns->resizeSection(1, bytesColumnWidthFor(bytesPerRow_));
    columns->resizeSection(2, asciiColumnWidthFor(bytesPerRow_));
}

void HexTableController::fitToWidth(int width) {
    const int bytes = bytesPerRowFor(width);
    if (bytes == bytesPerRow_ || !table_) return;
    // The byte at the top and the current one stay where the reader is.
    const int topRow = table_->rowAt(0);
    const std::int64_t topByte = topRow < 0 ? 0 : static_cast<std::int64_t>(topRow) * bytesPerRow_;
    const QModelIndex current = table_->currentIndex();
    const std::int64_t currentByte = current.isValid() ? static_cast<std::int64_t>(current.row()) * bytesPerRow_ : -1;
    bytesPerRow_ = bytes;
    state_->model->reshape();
    applyColumnWidths();
    QAbstractItemModel& model = *state_->model;
    if (currentByte >= 0) table_->setCurrentIndex(model.index(static_cast<int>(currentByte / bytes), current.column()));
    table_->scrollTo(model.index(static_cast<int>(topByte / bytes), 0), QAbstractItemView::PositionAtTop);
}

HexTableController::~HexTableController() {
    // The table goes with its controller, wherever it was placed.
    delete table_.data();
}

PreviewHexTableView* HexTableController::tableView() const { return table_.data(); }

QAbstractTableModel& HexTableController::model() const { return *state_->model; }

std::optional<std::int64_t> HexTableController::pageInFlight() const { return state_->inFlight; }
std::int64_t HexTableController::pageRequestsForTesting() const { return state_->requests; }

preview::HexRow HexTableController::row(std::int64_t r) {
    const std::int64_t offset = r * bytesPerRow_;
    const std::int64_t pagerRow = offset / preview::HexPager::bytesPerRow;
    if (auto held = pager_->cachedRow(pagerRow)) {
        if (bytesPerRow_ == preview::HexPager::bytesPerRow) return std::move(*held);
        // A part of the pager's row of 16.
        const auto from = static_cast<std::size_t>(std::min<std::int64_t>(offset - held->offset, static_cast<std::int64_t>(held->bytes.size())));
        const std::size_t to = std::min(held->bytes.size(), from + static_cast<std::size_t>(bytesPerRow_));
        preview::HexRow part{offset, {held->bytes.begin() + from, held->bytes.begin() + to}, held->ascii.substr(from, to - from)};
        return part;
    }
    if (r >= 0 && r < numberOfRows()) requestPage(preview::HexPager::pageOfRow(pagerRow));
    return preview::HexRow{offset, {}, {}};
}

QString HexTableController::cellText(std::int64_t r, int column) {
    const preview::HexRow shown = row(r);
    switch (column) {
        case 0: return QString::fromStdString(shown.offsetText());
        case 1: return QString::fromStdString(shown.bytesText());
        default: return QString::fromLatin1(shown.ascii.data(), static_cast<qsizetype>(shown.ascii.size()));
    }
}

void HexTableController::requestPage(std::int64_t index) {
    State& state = *state_;
    if (state.inFlight) {
        // The page wanted last goes next; older wishes are forgotten.
        if (*state.inFlight != index) state.wanted = index;
        return;
    }
    state.wanted.reset();
    state.inFlight = index;
    ++state.requests;
    std::weak_ptr<State> weak = state_;
    // The queue is made on the main thread, where it delivers.
    filekitcore::MainQueue& queue = resultQueue();
    readers().submit([weak, pager = pager_, index, this, &queue] {
        const bool ok = pager->loadPage(index).has_value();
        queue.post([weak, pager, index, ok, this] {
            const auto alive = weak.lock();
            if (!alive) return;
            alive->inFlight.reset();
            if (ok) {
                const std::int64_t rowsPerPage = preview::PreviewLimits::hexPageBytes / bytesPerRow_;
                const std::int64_t first = index * rowsPerPage;
                alive->model->pageArrived(first, std::min(first + rowsPerPage, numberOfRows()) - 1);
            }
            if (const auto next = std::exchange(alive->wanted, std::nullopt); next && !pager->hasPage(*next))
                requestPage(*next);
        });
    });
}

}  // namespace zorvik::paneui
