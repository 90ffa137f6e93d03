#include "PaneUI/Preview/HexTableController.h"

#include "FileKitCore/Concurrency/WorkerPool.h"
#include "PaneUI/Concurrency/QtMainQueue.h"
#include "PaneUI/Preview/PreviewHexTableView.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "Preview/PreviewLimits.h"

#include <QAbstractTableModel>
#include <QHeaderView>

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
    columns->resizeSection(0, offsetColumnWidth + columnSpacing);
    columns->resizeSection(1, bytesColumnWidth + columnSpacing);
    columns->resizeSection(2, asciiColumnWidth + columnSpacing);
    columns->setStretchLastSection(true);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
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
    if (auto held = pager_->cachedRow(r)) return std::move(*held);
    if (r >= 0 && r < numberOfRows()) requestPage(preview::HexPager::pageOfRow(r));
    return preview::HexRow{r * preview::HexPager::bytesPerRow, {}, {}};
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
                constexpr std::int64_t rowsPerPage = preview::PreviewLimits::hexPageBytes / preview::HexPager::bytesPerRow;
                const std::int64_t first = index * rowsPerPage;
                alive->model->pageArrived(first, std::min(first + rowsPerPage, pager->rowCount()) - 1);
            }
            if (const auto next = std::exchange(alive->wanted, std::nullopt); next && !pager->hasPage(*next))
                requestPage(*next);
        });
    });
}

}  // namespace zorvik::paneui
