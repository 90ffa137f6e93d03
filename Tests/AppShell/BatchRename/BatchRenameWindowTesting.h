#pragma once
// The batch rename table and window over a real store: real files in temp folders, the workspace's
// manual main queue (the table's and the window's redraws are posted there), a manual clock for the
// store's previews and another for the table's safety net, presets in memory. Pumping runs the
// queue and Qt's posted events until a condition holds.

#include "AppShell/BatchRename/BatchRenameTableController.h"
#include "Commands/BatchRename/BatchRenameFixture.h"
#include "FileKitCore/Concurrency/MainQueueDelay.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QTableView>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvik::appshell::batchrenametesting {

class BatchRenameUIFixture : public testsupport::BatchRenameFixture {
protected:
    filekitcore::ManualClock tableClock;
    // Batches over the store's debounce threshold wait on the preview clock: pumping moves it on.
    bool movesPreviewClock = false;

    // Runs the main queue and Qt's events until `done` (bounded).
    bool pump(const std::function<bool()>& done, int rounds = 20000) {
        for (int i = 0; i < rounds; ++i) {
            queue.drain();
            QCoreApplication::processEvents();
            if (done()) return true;
            if (movesPreviewClock) previewClock.advance(BatchRenameStore::Config{}.debounceInterval);
            queue.waitForWork(std::chrono::milliseconds(5));
        }
        return done();
    }
    // Pumps until nothing is left to do for a few rounds.
    void settleUI() {
        for (int quiet = 0; quiet < 3;) {
            const bool worked = queue.drain() > 0;
            QCoreApplication::processEvents();
            quiet = worked ? 0 : quiet + 1;
        }
    }
    // Waits for the store's preview, then lets the posted redraws run.
    void settledPreview() {
        bool done = false;
        rename->awaitPreviewSettled([&] { done = true; });
        ASSERT_TRUE(pump([&] { return done; }));
        settleUI();
    }
    void openAndSettle() {
        bool done = false;
        rename->open([&] { done = true; });
        ASSERT_TRUE(pump([&] { return done; }));
        settledPreview();
    }
    void setRule(const std::function<void(RenameRule&)>& change) {
        edit(change);
        settledPreview();
    }
    // Moves the table's clock past the safety net and runs what became due.
    void passSafetyNet() {
        tableClock.advance(BatchRenameTableController::safetyNetDelay);
        ASSERT_TRUE(filekitcore::MainQueueDelay::settle(tableClock, std::chrono::seconds(10)));
        settleUI();
    }

    // Files `names` in the temp folder `folderName`, the workspace on it, every entry marked.
    void markedIn(const std::string& folderName, const std::vector<std::string>& names) {
        for (const auto& name : names) touch(dir(folderName) / name);
        buildOn(folder(folderName));
        settle();
        mark(names);
    }
    // A result list over two folders below "Fotos": "Sommer" and "Winter", each with these files.
    void markedInTwoFolders(const std::vector<std::string>& summer, const std::vector<std::string>& winter) {
        std::vector<filekitcore::FSPath> hits;
        for (const auto& name : summer) {
            touch(dir("Fotos/Sommer") / name);
            hits.push_back(at("Fotos/Sommer/" + name));
        }
        for (const auto& name : winter) {
            touch(dir("Fotos/Winter") / name);
            hits.push_back(at("Fotos/Winter/" + name));
        }
        buildOn(folder("Fotos"));
        settle();
        openResults(folder("Fotos"), hits);
    }

    static std::vector<std::string> headerTitles(const QTableView& table) {
        std::vector<std::string> titles;
        for (int c = 0; c < table.model()->columnCount(); ++c)
            titles.push_back(table.model()->headerData(c, Qt::Horizontal).toString().toStdString());
        return titles;
    }
    static QString cell(const QTableView& table, int row, int column, int role = Qt::DisplayRole) {
        return table.model()->data(table.model()->index(row, column), role).toString();
    }
    static int selectedRow(const QTableView& table) {
        const auto rows = table.selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.front().row();
    }
};

}  // namespace zorvik::appshell::batchrenametesting
