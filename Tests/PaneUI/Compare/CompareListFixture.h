#pragma once
// Both compare lists of a window over a real compare store: the store's run is scripted (it
// sends the rows the test gives and stays open until the test ends it), the workspace is real,
// the main queue and the clock are the workspace's manual ones, the lists are shown offscreen.

#include "Commands/CommandSets/CommandSetFixture.h"
#include "Commands/Compare/CompareStoreSupport.h"
#include "FileKitCore/Concurrency/MainQueueDelay.h"
#include "PaneUI/Compare/CompareFilterBarView.h"
#include "PaneUI/Compare/CompareFooterView.h"
#include "PaneUI/Compare/CompareListController.h"
#include "PaneUI/Compare/CompareListModel.h"
#include "PaneUI/FileTable/PaneTableView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>

namespace zorvik::paneui::testing {

namespace cs = zorvik::testsupport::comparestore;

class CompareListFixture : public zorvik::testsupport::CommandSetFixture {
protected:
    std::shared_ptr<cs::ScriptedRunner> scripted;
    std::shared_ptr<commands::CompareStore> compare;
    commands::CompareStore::Emit emit;
    std::unique_ptr<CompareListController> left;
    std::unique_ptr<CompareListController> right;
    std::unique_ptr<QWidget> host;

    ~CompareListFixture() override {
        left.reset();
        right.reset();
        host.reset();
        endRun();
    }

    // A store whose run sent `rows` and is still going, bound to both lists (the filter shows all).
    void openLists(std::vector<commands::CompareRow> rows, QSize size = QSize(900, 420)) {
        write(temp.path() / "l" / "a", "a");
        write(temp.path() / "r" / "a", "b");
        buildStandard(folder("l"), folder("r"));
        compare = makeStore(rows);
        compare->setFilter(commands::CompareFilter::all);
        host = std::make_unique<QWidget>();
        auto* layout = new QHBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        left = std::make_unique<CompareListController>(commands::PaneSide::left, clock, queue);
        right = std::make_unique<CompareListController>(commands::PaneSide::right, clock, queue);
        // Side by side at equal widths, as the window's splitter starts them.
        layout->addWidget(left->view(), 1);
        layout->addWidget(right->view(), 1);
        left->setPeer(right.get());
        right->setPeer(left.get());
        left->bind(compare, store);
        right->bind(compare, store);
        host->resize(size);
        host->show();
        QApplication::processEvents();
    }

    std::shared_ptr<commands::CompareStore> makeStore(const std::vector<commands::CompareRow>& rows) {
        scripted = std::make_shared<cs::ScriptedRunner>(std::vector<commands::CompareEvent>{cs::rowsEvent(rows)},
                                                        std::expected<void, filekitcore::AnyError>{}, true);
        commands::CompareStore::Setup setup;
        setup.left = folder("l");
        setup.right = folder("r");
        setup.mainQueue = &queue;
        setup.runner = scripted->runner();
        auto made = commands::CompareStore::make(std::move(setup));
        made->start();
        emit = scripted->emit();
        EXPECT_TRUE(pumpUntil([&] {
            return made->rows().size() == rows.size() && made->isStructureCurrent() && !made->isBuildRunning();
        }));
        return made;
    }

    // Ends the scripted run and lets the store settle.
    void endRun() {
        if (!scripted) return;
        scripted->finish();
        EXPECT_TRUE(scripted->waitReturned());
        if (compare) {
            EXPECT_TRUE(pumpUntil([&] { return !compare->isRunning() && !compare->isBuildRunning(); }));
        }
        scripted.reset();
    }

    // Qt's events, the main queue and the delays due on the manual clock, until nothing is left.
    // With `settling`, the clock moves past the reload throttle first, so that a reload held
    // back while a run goes on happens now.
    void pump(bool settling = true) {
        if (settling) clock.advance(CompareListController::reloadThrottle * 2);
        for (int i = 0; i < 10; ++i) {
            filekitcore::MainQueueDelay::settle(clock, std::chrono::seconds(5));
            QApplication::processEvents();
            queue.drain();
        }
    }

    PaneTableView& table(CompareListController& list) { return *list.table(); }
    QPoint cellCenter(CompareListController& list, int row, int column) {
        return list.table()->visualRect(list.model()->index(row, column)).center();
    }
    void click(CompareListController& list, int row, int column, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mouseClick(list.table()->viewport(), Qt::LeftButton, mods, cellCenter(list, row, column));
        pump();
    }
    void doubleClick(CompareListController& list, int row, int column) {
        const QPoint at = cellCenter(list, row, column);
        // Press and release, then the second press as a double click and its release.
        QTest::mouseClick(list.table()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(list.table()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(list.table()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        pump();
    }
    commands::CompareRowID idAt(std::int64_t row) {
        if (row < 0 || row >= compare->displayCount()) {
            ADD_FAILURE() << "no shown row " << row << " of " << compare->displayCount() << " (search \"" << compare->searchText() << "\", filter " << static_cast<int>(compare->filter()) << ")";
            return {};
        }
        return compare->displayRow(row).id;
    }
    std::optional<int> selectedRow(CompareListController& list) {
        const QModelIndexList rows = list.table()->selectionModel()->selectedRows();
        if (rows.isEmpty()) return std::nullopt;
        return rows.first().row();
    }
    QVariant cell(CompareListController& list, int row, int column, int role) {
        return list.model()->data(list.model()->index(row, column), role);
    }
};

}  // namespace zorvik::paneui::testing
