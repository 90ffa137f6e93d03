// The search results table taking 100,000 hits in batches of 200 while sorted by name, against a
// sorting proxy over a standard item model that receives the same batches; both in a table view
// 900 × 600 drawn offscreen after every batch. Prints the main-thread time of all updates.
//
//   SearchResultsBench [HITS]

#include "AppShell/Search/SearchResultRows.h"
#include "Commands/Pane/Rows/RowFormatter.h"
#include "Commands/ShownName.h"
#include "FileKitCore/Paths/FSPath.h"
#include "BenchSupport.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace zorvik;

namespace {

constexpr std::size_t kBatch = 200;

// The table's road: the rows merge each batch, the model reloads, cells are texts on demand.
class RowsModel final : public QAbstractTableModel {
public:
    explicit RowsModel(const appshell::SearchResultRows& rows) : rows_(rows) {}
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 4; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole) return {};
        const auto& hit = rows_.hit(static_cast<std::size_t>(index.row()));
        switch (index.column()) {
        case 0: return QString::fromStdString(commands::shownName(hit.item.name));
        case 1: return QString::fromStdString(commands::shownName(appshell::SearchResultRows::relativePathText(hit)));
        case 2: return QString::fromStdString(formatter_.size(hit.item, std::nullopt));
        default: return QString::fromStdString(formatter_.date(hit.item));
        }
    }
    void reload() {
        beginResetModel();
        endResetModel();
    }

private:
    const appshell::SearchResultRows& rows_;
    commands::RowFormatter formatter_ = commands::RowFormatter::system();
};

std::vector<search::SearchHit> makeHits(std::size_t count) {
    const auto root = filekitcore::FSPath::local("/daten");
    std::vector<search::SearchHit> hits;
    hits.reserve(count);
    std::uint64_t x = 0x2545F4914F6CDD1DULL;
    for (std::size_t i = 0; i < count; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        search::SearchHit hit;
        const std::string folder = "ordner" + std::to_string(x % 300);
        const std::string name = "Datei " + std::to_string((x >> 20) % 50000) + ".txt";
        hit.relativePath = {folder, name};
        hit.path = root.appending(folder).appending(name);
        hit.item.name = name;
        hit.item.logicalSize = static_cast<std::int64_t>(x % 10000000);
        hit.item.modified.seconds = 1600000000 + static_cast<std::int64_t>(x % 100000000);
        hit.depth = 2;
        hits.push_back(std::move(hit));
    }
    return hits;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
    const std::vector<search::SearchHit> all = makeHits(count);

    // Ours.
    appshell::SearchResultRows rows;
    RowsModel model(rows);
    QTableView ours;
    ours.setModel(&model);
    ours.resize(900, 600);
    ours.show();
    QApplication::processEvents();
    rows.sort(appshell::SearchResultRows::Column::name, true, {});
    std::vector<search::SearchHit> received;
    received.reserve(count);
    double oursSeconds = 0, mergeSeconds = 0, reloadSeconds = 0;
    for (std::size_t at = 0; at < count; at += kBatch) {
        const std::size_t end = std::min(count, at + kBatch);
        received.insert(received.end(), all.begin() + static_cast<std::ptrdiff_t>(at), all.begin() + static_cast<std::ptrdiff_t>(end));
        const double merge = bench::secondsOf([&] { rows.update(received, 1); });
        const double reload = bench::secondsOf([&] { model.reload(); });
        const double paint = bench::secondsOf([&] { ours.viewport()->repaint(); });
        mergeSeconds += merge;
        reloadSeconds += reload;
        oursSeconds += merge + reload + paint;
    }

    // The proxy over standard items.
    QStandardItemModel items(0, 4);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&items);
    proxy.setSortLocaleAware(true);
    proxy.setDynamicSortFilter(true);
    QTableView theirs;
    theirs.setModel(&proxy);
    theirs.resize(900, 600);
    theirs.show();
    QApplication::processEvents();
    proxy.sort(0, Qt::AscendingOrder);
    const auto formatter = commands::RowFormatter::system();
    double proxySeconds = 0;
    for (std::size_t at = 0; at < count; at += kBatch) {
        const std::size_t end = std::min(count, at + kBatch);
        proxySeconds += bench::secondsOf([&] {
            for (std::size_t i = at; i < end; ++i) {
                const auto& hit = all[i];
                QList<QStandardItem*> cells{
                    new QStandardItem(QString::fromStdString(commands::shownName(hit.item.name))),
                    new QStandardItem(QString::fromStdString(commands::shownName(appshell::SearchResultRows::relativePathText(hit)))),
                    new QStandardItem(QString::fromStdString(formatter.size(hit.item, std::nullopt))),
                    new QStandardItem(QString::fromStdString(formatter.date(hit.item)))};
                items.appendRow(cells);
            }
            theirs.viewport()->repaint();
        });
    }

    std::printf("%zu hits in batches of %zu, sorted by name\n", count, kBatch);
    std::printf("first rows: ours \"%s\", proxy \"%s\"\n", rows.hit(0).item.name.c_str(),
                proxy.index(0, 0).data().toString().toStdString().c_str());
    std::printf("ours: merging %.3f s, reloading %.3f s\n", mergeSeconds, reloadSeconds);
    bench::reportRatio("table updates (main thread)", oursSeconds, "proxy", proxySeconds);
    return 0;
}
