// A pane's file table on a real folder, in a window of its own, for the AT-SPI test: it lists the
// folder given as its argument, shows the table with the keyboard focus, prints "ready <rows>"
// and then follows one command a line on its standard input, answering each with a line:
//   cursor <row>   puts the pane's cursor on that row   -> "cursor <row>"
//   reverse        sorts the other way round (the table's model is reset)   -> "reverse"
//   quit           ends the program   -> "bye"
// Anything it cannot do ends it with a line starting "error".

#include "Commands/Pane/PaneStore.h"
#include "LocalFS/LocalFS.h"
#include "PaneUI/Concurrency/QtMainQueue.h"
#include "PaneUI/FileTable/IconCache.h"
#include "PaneUI/FileTable/PaneTableController.h"
#include "PaneUI/FileTable/PaneTableView.h"
#include "PaneUI/Themes/SymbolImages.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFont>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:libQt6Gui\nleak:libQt6Core\nleak:libQt6Widgets\nleak:libQt6DBus\nleak:libQt6XcbQpa\n"
           "leak:libglib\nleak:libgio\nleak:libgobject\nleak:libdbus\nleak:libxcb\nleak:libX11\n";
}

namespace {

using namespace zorvik;

void say(const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

// Runs the event loop until `done` holds, for at most `limit`; false when time ran out.
template <class Done>
bool runUntil(Done done, std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    QTimer wake;  // the loop waits for events; this one ends the wait at the deadline
    wake.setSingleShot(true);
    wake.start(limit);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        say("error: usage: FileTableAtSpiHost <folder>");
        return 2;
    }
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zorvik-table-host"));
    QApplication::setFont(QFont("DejaVu Sans", 10));
    paneui::SymbolImages::installIconThemeFallback();
    paneui::QtMainQueue queue;

    commands::PaneStore::Config config;
    config.fileSystem = std::make_shared<localfs::LocalFS>(nullptr);
    config.mainQueue = &queue;
    auto store = commands::PaneStore::make(config, filekitcore::FSPath::local(argv[1]));
    const auto listed = [&] { return !store->pane().listing.isLoading(); };
    if (!runUntil(listed, std::chrono::seconds(60))) {
        say("error: the folder was not listed in time");
        return 1;
    }

    auto icons = std::make_shared<paneui::IconCache>(paneui::IconCache::LoadPolicy::immediate, 4096);
    paneui::PaneTableController table(store, [](const commands::CursorRow&) {}, [](commands::SortKey) {}, icons);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Dateitabelle"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(&table.tableView());
    window.resize(900, 600);
    window.show();
    table.reload();
    table.setPaneActive(true);
    table.fitColumnsToClip(false);
    window.activateWindow();
    table.tableView().setFocus();
    if (!runUntil([&] { return table.tableView().hasFocus(); }, std::chrono::seconds(30))) {
        say("error: the table got no keyboard focus");
        return 1;
    }
    say("ready " + std::to_string(table.renderedRows().size()));

    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::exit(0);
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line.starts_with("cursor ")) {
                const std::size_t row = std::stoul(line.substr(7));
                if (row >= table.renderedRows().size()) {
                    say("error: no row " + std::to_string(row));
                    continue;
                }
                // As the pane does: the store moves the cursor, the table redraws the rows it
                // left and reached and selects the cursor row.
                store->setCursor(table.renderedRows()[row].id);
                table.reload();
                say(line);
            } else if (line == "reverse") {
                store->setSort(commands::SortSpec{commands::SortKey::name, !store->pane().sort.ascending});
                table.reload();
                say(line);
            } else if (line == "quit") {
                say("bye");
                QCoreApplication::exit(0);
            } else {
                say("error: unknown command " + line);
            }
        }
    });
    return QApplication::exec();
}
