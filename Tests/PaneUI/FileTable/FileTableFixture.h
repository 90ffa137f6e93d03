#pragma once
// A pane store over the local backend on a real temporary folder, with its file table in a window
// shown offscreen.

#include "Commands/Support/PaneFixture.h"
#include "LocalFS/LocalFS.h"
#include "Platform/TempFolder.h"
#include "PaneUI/FileTable/IconCache.h"
#include "PaneUI/FileTable/PaneTableController.h"
#include "PaneUI/FileTable/PaneTableModel.h"
#include "PaneUI/FileTable/PaneTableView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWidget>

#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvik::paneui::testing {

class FileTableFixture : public testsupport::PaneFixture {
protected:
    using CursorRow = commands::CursorRow;

    platform::testing::TempFolder temp;
    std::shared_ptr<localfs::LocalFS> local = std::make_shared<localfs::LocalFS>(nullptr);
    std::shared_ptr<IconCache> icons = std::make_shared<IconCache>(IconCache::LoadPolicy::immediate, 4096);
    QWidget window;
    std::unique_ptr<PaneTableController> table;
    std::vector<CursorRow> activated;
    std::vector<commands::SortKey> headerClicks;

    FileTableFixture() { std::filesystem::create_directory(root()); }
    ~FileTableFixture() override { table.reset(); }

    // The folder the pane shows; its parent holds nothing else, so the parent row never changes.
    std::filesystem::path root() const { return temp.path() / "pane"; }

    void touch(const std::string& name, std::size_t bytes = 0) {
        int fd = ::open((root() / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::string data(bytes, 'x');
        ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
        ::close(fd);
    }
    void folder(const std::string& name) { ASSERT_EQ(::mkdir((root() / name).c_str(), 0755), 0); }
    filekitcore::FSPath pathOf(const std::string& name) const {
        return filekitcore::FSPath::local((root() / name).string());
    }

    void openTable(int width = 640, int height = 420) {
        auto c = config();
        c.fileSystem = local;
        store = commands::PaneStore::make(c, filekitcore::FSPath::local(root().string()));
        settle();
        table = std::make_unique<PaneTableController>(
            store, [this](const CursorRow& row) { activated.push_back(row); },
            [this](commands::SortKey key) { headerClicks.push_back(key); }, icons);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(&table->tableView());
        window.resize(width, height);
        window.show();
        table->reload();
        table->setPaneActive(true);
        QApplication::processEvents();
        table->fitColumnsToClip(false);
        QApplication::processEvents();
    }
    void refresh() {
        store->refresh();
        settle();
    }
    PaneTableView& view() { return table->tableView(); }
    int rowNamed(const std::string& name) const {
        const auto& rows = table->renderedRows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].fullName == name) return static_cast<int>(i);
        }
        return -1;
    }
    CursorRow idNamed(const std::string& name) const {
        return table->renderedRows()[static_cast<std::size_t>(rowNamed(name))].id;
    }
    // A point in the name column of a row, in viewport coordinates.
    QPoint pointIn(int row) const {
        const QRect rect = table->tableView().rowRect(row);
        const int x = table->tableView().columnViewportPosition(PaneTableModel::columnIndex(PaneColumn::name)) + 40;
        return QPoint(x, rect.center().y());
    }
    void mouse(QEvent::Type type, const QPoint& at, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = table->tableView().viewport();
        QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, buttons, mods);
        QApplication::sendEvent(target, &event);
    }
    void click(int row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        mouse(QEvent::MouseButtonPress, pointIn(row), Qt::LeftButton, Qt::LeftButton, mods);
        mouse(QEvent::MouseButtonRelease, pointIn(row), Qt::LeftButton, Qt::NoButton, mods);
    }
    std::set<std::string> marked() const { return markedNames(); }
};

}  // namespace zorvik::paneui::testing
