// The file table over a folder of 100,000 entries, against a plain table view over a trivial model
// holding the same texts, both 1200 × 800 and drawn offscreen:
//   - the first paint after the listing,
//   - rows painted per second over 300 page scrolls,
//   - a sort flip: reload and paint,
//   - one added entry applied as a batch, against a full reset,
//   - the icon cache's hit rate on a second pass over the same rows.
//
//   FileTableBench [FOLDER]
//
// Without FOLDER, a folder of 100,000 empty files and 10,000 folders is made under /tmp and
// removed afterwards.

#include "Platform/HeapPolicy.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Pane/Rows/RowFormatter.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FolderBenchSupport.h"
#include "LocalFS/LocalFS.h"
#include "PaneUI/FileTable/IconCache.h"
#include "PaneUI/FileTable/PaneColumn.h"
#include "PaneUI/FileTable/PaneTableController.h"
#include "PaneUI/FileTable/PaneTableModel.h"
#include "PaneUI/FileTable/PaneTableView.h"
#include "PaneUI/FileTable/RowCellContent.h"
#include "PaneUI/Themes/SymbolImages.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace zorvik;
using zorvik::bench::Clock;
using zorvik::bench::millisecondsSince;

namespace {

constexpr int kEntries = 100000;
constexpr int kScrolls = 300;
constexpr QSize kSize(1200, 800);

// The reference: the same texts in a vector, answered as they are.
class PlainModel : public QAbstractTableModel {
public:
    std::vector<std::array<QString, 5>> rows;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : static_cast<int>(rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 5; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole) return {};
        return rows[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())];
    }
    void reset() {
        beginResetModel();
        endResetModel();
    }
};

double scrollPages(QAbstractScrollArea& view, int pages) {
    QScrollBar* bar = view.verticalScrollBar();
    const int page = std::max(1, bar->pageStep());
    bar->setValue(0);
    const auto start = Clock::now();
    for (int i = 0; i < pages; ++i) {
        bar->setValue((i * page) % std::max(1, bar->maximum()));
        view.viewport()->repaint();
    }
    return millisecondsSince(start);
}

void line(const char* what, double ours, double theirs, const char* unit = "ms") {
    std::printf("%-44s %10.2f %s   plain %10.2f %s   ratio %.2fx\n", what, ours, unit, theirs, unit,
                theirs > 0 ? ours / theirs : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    platform::applyHeapPolicy();  // as the application runs
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    paneui::SymbolImages::installIconThemeFallback();
    std::string folder = argc > 1 ? argv[1] : std::string();
    const bool made = folder.empty();
    if (made) {
        folder = bench::makeFolder("table", kEntries, [](int i) {
            char name[32];
            std::snprintf(name, sizeof name, "entry-%06d.txt", i);
            return std::string(name);
        });
        if (folder.empty()) {
            std::puts("could not make the folder");
            return 1;
        }
        // Folders show the desktop's icons through the cache (files show their kind's symbol).
        for (int i = 0; i < kEntries / 10; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/folder-%05d", i);
            ::mkdir((folder + name).c_str(), 0755);
        }
    }

    auto fs = std::make_shared<localfs::LocalFS>(nullptr);
    filekitcore::WorkerPool workers("table-bench", 4);
    filekitcore::ManualMainQueue queue;
    commands::PaneStore::Config config;
    config.fileSystem = fs;
    config.mainQueue = &queue;
    config.workers = &workers;
    config.formatter = commands::RowFormatter::system();
    auto store = commands::PaneStore::make(config, filekitcore::FSPath::local(folder));
    while (store->pane().listing.isLoading()) {
        queue.waitForWork(std::chrono::milliseconds(100));
        while (queue.runOne()) {
        }
    }
    while (queue.runOne()) {
    }
    std::printf("entries: %zu rows\n", store->rowCount());

    // The file table.
    auto icons = std::make_shared<paneui::IconCache>(paneui::IconCache::LoadPolicy::immediate, 4096);
    paneui::PaneTableController table(store, {}, {}, icons);
    paneui::PaneTableView& view = table.tableView();
    view.resize(kSize);
    view.show();
    QApplication::processEvents();
    auto start = Clock::now();
    table.reload();
    table.fitColumnsToClip(false);
    view.viewport()->repaint();
    const double ourFirst = millisecondsSince(start);

    // The plain table with the same texts, made before the clock starts.
    PlainModel plain;
    plain.rows.reserve(store->rowCount());
    for (const auto& row : store->rows()) {
        plain.rows.push_back({paneui::RowCells::displayText(row.fullName), paneui::RowCells::displayText(row.kind().str()),
                              paneui::RowCells::displayText(row.ext()), paneui::RowCells::displayText(row.size()),
                              paneui::RowCells::displayText(row.date())});
    }
    QTableView reference;
    reference.resize(kSize);
    reference.verticalHeader()->setDefaultSectionSize(paneui::PaneTableView::rowHeight());
    reference.verticalHeader()->hide();
    reference.show();
    QApplication::processEvents();
    start = Clock::now();
    reference.setModel(&plain);
    reference.viewport()->repaint();
    const double plainFirst = millisecondsSince(start);
    line("first paint after the listing", ourFirst, plainFirst);

    // Page scrolls.
    const int rowsPerPage = table.visibleRowCount();
    const double ourScroll = scrollPages(view, kScrolls);
    const double plainScroll = scrollPages(reference, kScrolls);
    const double ourRate = rowsPerPage * kScrolls / (ourScroll / 1000);
    const double plainRate = rowsPerPage * kScrolls / (plainScroll / 1000);
    line("rows painted per second (300 page scrolls)", ourRate, plainRate, "rows/s");

    // The icon hit rate of a second pass over the same pages (the long scroll above went past
    // the cache's capacity, so the first pass is made here).
    scrollPages(view, 10);
    const auto hits = icons->hitCount();
    const auto misses = icons->missCount();
    scrollPages(view, 10);
    const auto secondHits = icons->hitCount() - hits;
    const auto secondMisses = icons->missCount() - misses;
    const double rate = secondHits + secondMisses > 0 ? 100.0 * static_cast<double>(secondHits) /
                                                            static_cast<double>(secondHits + secondMisses)
                                                      : 100.0;
    std::printf("%-44s %10.2f %%   (%lld requests)\n", "icon hit rate, second pass", rate,
                static_cast<long long>(secondHits + secondMisses));

    // A sort flip.
    view.verticalScrollBar()->setValue(0);
    store->setSort(commands::SortSpec{commands::SortKey::name, false});
    start = Clock::now();
    table.reload();
    view.viewport()->repaint();
    const double ourSort = millisecondsSince(start);
    std::reverse(plain.rows.begin(), plain.rows.end());
    start = Clock::now();
    plain.reset();
    reference.viewport()->repaint();
    line("sort flip: reload and paint", ourSort, millisecondsSince(start));
    store->setSort(commands::SortSpec{commands::SortKey::name, true});
    table.reload();

    // One entry more: a batch against a full reset of the same table.
    const std::string added = folder + "/entry-050000a.txt";
    if (int fd = ::open(added.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644); fd >= 0) ::close(fd);
    store->refresh();
    while (store->pane().listing.isLoading() || queue.waitForWork(std::chrono::milliseconds(300))) {
        while (queue.runOne()) {
        }
        if (store->rowCount() > static_cast<std::size_t>(plain.rows.size())) break;
    }
    while (queue.runOne()) {
    }
    start = Clock::now();
    table.reload();
    view.viewport()->repaint();
    const double batch = millisecondsSince(start);
    const bool wasBatch = table.lastReloadUsedBatchUpdates;
    start = Clock::now();
    table.model().beginFullReload();
    table.model().endFullReload();
    table.syncSelection(false);
    view.viewport()->repaint();
    const double reset = millisecondsSince(start);
    std::printf("%-44s %10.2f ms   full reset %10.2f ms   ratio %.3fx%s\n", "one added entry as a batch", batch, reset,
                reset > 0 ? batch / reset : 0.0, wasBatch ? "" : "   (not applied as a batch)");

    if (made) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    return 0;
}
