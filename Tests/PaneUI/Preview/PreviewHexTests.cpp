// The hex body: the pager's rows in the striped preview table, read off the main thread.

#include "PaneUI/Preview/HexTableController.h"
#include "PaneUI/Preview/PreviewHexTableView.h"
#include "PaneUI/Preview/PreviewView.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Themes/ThemeAppearance.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "Preview/HexPager.h"
#include "Preview/PreviewLimits.h"
#include "Preview/TextLoader.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#ifdef ZORVIK_HAVE_FUSE3
#define FUSE_USE_VERSION 312
#include <fuse3/fuse.h>
#include "Support/FuseMount.h"
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#endif

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

std::string writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return dir.filePath(name).toStdString();
}

QByteArray counting(int n) {
    QByteArray bytes(n, '\0');
    for (int i = 0; i < n; ++i) bytes[i] = static_cast<char>(i & 0xFF);
    return bytes;
}

std::shared_ptr<const preview::HexPager> pagerOf(const std::string& path) {
    auto pager = preview::HexPager::open(path, preview::PreviewLimits::maxBytes, std::nullopt);
    EXPECT_TRUE(pager);
    return pager ? *pager : nullptr;
}

// Waits, with a bound, until the controller holds the row's page.
bool waitForRow(HexTableController& controller, std::int64_t row) {
    return QTest::qWaitFor([&] { return !controller.row(row).bytes.empty(); }, 10000);
}

TEST(PreviewHexTable, StripesEveryOddRowOfTheClip) {
    const QRect bounds(0, 0, 200, 1000);
    using Bands = std::vector<QRect>;
    // Rows of 22 px, clip from 30 to 100: row 1 from 30 to 44 and row 3 from 66 to 88.
    EXPECT_EQ(PreviewHexTableView::stripeBands(QRect(0, 30, 200, 70), bounds, 22),
              (Bands{QRect(0, 30, 200, 14), QRect(0, 66, 200, 22)}));
    EXPECT_TRUE(PreviewHexTableView::stripeBands(QRect(300, 30, 50, 50), bounds, 22).empty());
    EXPECT_TRUE(PreviewHexTableView::stripeBands(QRect(0, 30, 200, 70), bounds, 0).empty());
}

TEST(PreviewHexTable, IsConfiguredAndStripesBelowTheLastRow) {
    QTemporaryDir dir;
    HexTableController controller(pagerOf(writeFile(dir, "forty", counting(40))));
    PreviewHexTableView& table = *controller.tableView();
    EXPECT_TRUE(table.horizontalHeader()->isHidden());
    EXPECT_TRUE(table.verticalHeader()->isHidden());
    EXPECT_EQ(table.rowStride(), 22);
    // As wide as the texts in the font, never narrower than the standard widths.
    EXPECT_EQ(table.columnWidth(0), controller.offsetColumnWidthNow());
    EXPECT_GE(table.columnWidth(0), 72 + 6);
    EXPECT_EQ(table.columnWidth(1), controller.bytesColumnWidthFor(16));
    EXPECT_GE(table.columnWidth(1), 330 + 6);
    EXPECT_EQ(table.font(), ZorvikTheme::monoFont());  // the fixed-pitch font at 12 pt
    EXPECT_EQ(table.horizontalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_EQ(table.horizontalHeader()->sectionResizeMode(1), QHeaderView::Fixed);
    EXPECT_TRUE(table.horizontalHeader()->stretchLastSection());
    QStringList ids;
    for (int c = 0; c < 3; ++c) ids << controller.model().headerData(c, Qt::Horizontal, Qt::UserRole).toString();
    EXPECT_EQ(ids, (QStringList{"preview.hex.offset", "preview.hex.bytes", "preview.hex.ascii"}));
    ASSERT_EQ(controller.model().rowCount({}), 3);
    ASSERT_TRUE(waitForRow(controller, 0));
    EXPECT_EQ(controller.cellText(2, 0), "00000020");
    EXPECT_EQ(controller.cellText(2, 1), "20 21 22 23 24 25 26 27");
    EXPECT_EQ(controller.cellText(2, 2), " !\"#$%&'");

    table.resize(600, 200);
    table.show();
    const QImage picture = table.viewport()->grab().toImage();
    const auto at = [&](int y) { return picture.pixelColor(picture.width() - 4, y * picture.height() / table.viewport()->height()); };
    EXPECT_EQ(at(11), ZorvikTheme::cardBackground());
    EXPECT_EQ(at(33), ZorvikTheme::rowAlternate());   // the middle row
    EXPECT_EQ(at(77), ZorvikTheme::rowAlternate());   // below the third and last row
    EXPECT_EQ(at(99), ZorvikTheme::cardBackground());
}

TEST(PreviewHexTable, SelectedRowsOfTheFocusedTableTakeTheAccentInk) {
    EXPECT_EQ(PreviewHexTableView::cellTextColor(true, true), ZorvikTheme::onAccent());
    EXPECT_EQ(PreviewHexTableView::cellTextColor(true, false), ZorvikTheme::text());
    EXPECT_EQ(PreviewHexTableView::cellTextColor(false, true), ZorvikTheme::text());
}

TEST(PreviewHexTable, TheBodyReplacesItsTableAndTakesTheFocusFromInside) {
    QTemporaryDir dir;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* outside = new QLineEdit(&window);
    auto* view = new PreviewView(&window);
    layout->addWidget(outside);
    layout->addWidget(view, 1);
    window.resize(800, 400);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    std::vector<std::string> chords;
    bool take = true;
    view->setOnKeyChord([&](const commands::KeyChord& chord, KeyChordReply reply) {
        chords.push_back(chord.text());
        reply(take);
    });

    preview::LoadedText text;
    text.text = "abc";
    text.byteCount = 3;
    view->showText(text, "/t/a.txt", false);
    view->focusTarget()->setFocus();
    view->showHex(pagerOf(writeFile(dir, "one", counting(100))));
    EXPECT_EQ(view->body(), PreviewView::Body::hex);
    HexTableController* first = view->hexController();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), first->tableView());
    EXPECT_EQ(view->currentScrollView(), first->tableView());
    const int row = first->tableView()->currentIndex().row();
    QTest::keyClick(first->tableView(), Qt::Key_Down);
    EXPECT_TRUE(QTest::qWaitFor([&] { return chords.size() == 1; }, 5000));
    EXPECT_EQ(first->tableView()->currentIndex().row(), row);  // the pane took it
    // A declined chord reaches the table's own keys: the cursor moves down a row.
    take = false;
    QTest::keyClick(first->tableView(), Qt::Key_Down);
    EXPECT_TRUE(QTest::qWaitFor([&] { return first->tableView()->currentIndex().row() == row + 1; }, 5000));
    EXPECT_EQ(chords.size(), 2u);
    // Letters the pane declines select nothing (no type-to-select).
    QTest::keyClick(first->tableView(), Qt::Key_0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return chords.size() == 3; }, 5000));
    QApplication::processEvents();
    EXPECT_EQ(first->tableView()->currentIndex().row(), row + 1);

    outside->setFocus();
    view->showHex(pagerOf(writeFile(dir, "two", counting(200))));
    EXPECT_NE(view->hexController(), nullptr);
    EXPECT_EQ(view->hexController()->numberOfRows(), 13);
    EXPECT_EQ(QApplication::focusWidget(), outside);
    view->clear();
    EXPECT_EQ(view->hexController(), nullptr);
}

// A shown window filled by a preview view.
struct PreviewWindow {
    QTemporaryDir dir;
    QWidget window;
    PreviewView* view;
    explicit PreviewWindow(QSize size) {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new PreviewView(&window);
        layout->addWidget(view);
        window.resize(size);
        window.show();
    }
};

TEST(PreviewHexTable, RowsHoldAsManyBytesAsTheWidthShowsWithTheirCharacters) {
    PreviewWindow host({900, 300});
    QWidget& window = host.window;
    host.view->showHex(pagerOf(writeFile(host.dir, "hundred", counting(100))));
    HexTableController& controller = *host.view->hexController();
    PreviewHexTableView& table = *controller.tableView();
    struct Case {
        int width;
        int bytes;
        const char* second;  // the second row's offset and bytes
        const char* secondBytes;
    };
    // Wide, a half-width pane, a narrow one, and wide again.
    for (const Case& c : {Case{900, 16, "00000010", "10 11 12 13 14 15 16 17  18 19 1A 1B 1C 1D 1E 1F"},
                          Case{420, 8, "00000008", "08 09 0A 0B 0C 0D 0E 0F"}, Case{300, 4, "00000004", "04 05 06 07"},
                          Case{900, 16, "00000010", "10 11 12 13 14 15 16 17  18 19 1A 1B 1C 1D 1E 1F"}}) {
        SCOPED_TRACE(c.width);
        window.resize(c.width, 300);
        QApplication::processEvents();
        EXPECT_EQ(controller.model().rowCount({}), (100 + c.bytes - 1) / c.bytes);
        ASSERT_TRUE(waitForRow(controller, 1));
        EXPECT_EQ(controller.cellText(1, 0), c.second);
        EXPECT_EQ(controller.cellText(1, 1), c.secondBytes);
        EXPECT_EQ(controller.cellText(1, 2).size(), c.bytes);
        // Offset, bytes and characters side by side, with nothing to scroll to.
        EXPECT_EQ(table.horizontalScrollBar()->maximum(), 0);
    }
}

// The widest text of every cell, with the 3 px the cell keeps free on either side, fits its
// column: at each step down from 16 bytes a row, and one pixel either side of the step.
TEST(PreviewHexTable, EveryCellsTextFitsItsColumnAtEveryWidth) {
    PreviewWindow host({900, 500});
    QWidget& window = host.window;
    // Bytes whose digits and characters are among the widest the font draws.
    QByteArray bytes;
    for (int i = 0; i < 40; ++i) bytes += "WM@\xFF"[i % 4];
    host.view->showHex(pagerOf(writeFile(host.dir, "wide", bytes)));
    HexTableController& controller = *host.view->hexController();
    PreviewHexTableView& table = *controller.tableView();
    const auto stepWidth = [&](int n) {
        return controller.offsetColumnWidthNow() + controller.bytesColumnWidthFor(n) + controller.asciiColumnWidthFor(n);
    };
    const auto setViewportWidth = [&](int width) {
        for (int i = 0; i < 3 && table.viewport()->width() != width; ++i) {
            window.resize(window.width() + width - table.viewport()->width(), window.height());
            QApplication::processEvents();
        }
        return table.viewport()->width() == width;
    };
    const QFontMetrics metrics(table.font());
    for (const int step : {16, 8}) {
        for (const int width : {stepWidth(step) + 1, stepWidth(step), stepWidth(step) - 1}) {
            SCOPED_TRACE(::testing::Message() << "width " << width);
            ASSERT_TRUE(setViewportWidth(width));
            const int expected = width >= stepWidth(16) ? 16 : width >= stepWidth(8) ? 8 : 4;
            EXPECT_EQ(controller.bytesPerRow(), expected);
            ASSERT_TRUE(waitForRow(controller, 0));
            for (int column = 0; column < 3; ++column) {
                const QString text = controller.cellText(0, column);
                EXPECT_LE(metrics.horizontalAdvance(text) + 6, table.columnWidth(column)) << column << " " << text.toStdString();
            }
            if (expected > 4) {
                EXPECT_EQ(table.horizontalScrollBar()->maximum(), 0);
            }
        }
    }
}

TEST(PreviewHexTable, Screenshots) {
    QTemporaryDir dir;
    QByteArray bytes = "Zorvik hex preview\n\x00\x01\x02\x7F\x80\xFF" + counting(600);
    const std::string path = writeFile(dir, "sample.bin", bytes);
    for (const bool dark : {false, true}) {
        setDesktopPrefersDark(dark);
        QWidget window;
        testing::fillWithChromeBackground(window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* view = new PreviewView(&window);
        layout->addWidget(view);
        window.resize(720, 330);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        view->showHex(pagerOf(path));
        ASSERT_TRUE(waitForRow(*view->hexController(), 0));
        view->hexController()->tableView()->setFocus();
        view->hexController()->tableView()->selectRow(2);
        QApplication::processEvents();
        EXPECT_TRUE(testing::saveScreenshot(*view, dark ? QStringLiteral("Preview-hex-dark") : QStringLiteral("Preview-hex-light")));
    }
    setDesktopPrefersDark(std::nullopt);
}

#ifdef ZORVIK_HAVE_FUSE3

constexpr off_t kFuseSize = 2 * preview::PreviewLimits::hexPageBytes;

// Reads of "/data" wait while the gate is shut, or fail with EIO while failures are left.
struct FuseGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    int failures = 0;
    int entered = 0;

    void shut() {
        std::lock_guard lock(mutex);
        open = false;
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    bool waitUntilEntered(int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return entered >= count; });
    }
};

FuseGate& fuseGate() { return *static_cast<FuseGate*>(fuse_get_context()->private_data); }

int fuseGetattr(const char* path, struct stat* st, struct fuse_file_info*) {
    std::memset(st, 0, sizeof *st);
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (std::strcmp(path, "/data") != 0) return -ENOENT;
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = kFuseSize;
    return 0;
}

int fuseOpen(const char* path, struct fuse_file_info* fi) {
    if (std::strcmp(path, "/data") != 0) return -ENOENT;
    fi->direct_io = 1;
    return 0;
}

int fuseRead(const char*, char* buffer, size_t size, off_t offset, struct fuse_file_info*) {
    FuseGate& gate = fuseGate();
    {
        std::unique_lock lock(gate.mutex);
        ++gate.entered;
        gate.changed.notify_all();
        gate.changed.wait(lock, [&] { return gate.open; });
        if (gate.failures > 0) {
            --gate.failures;
            return -EIO;
        }
    }
    if (offset >= kFuseSize) return 0;
    const size_t n = std::min<size_t>(size, static_cast<size_t>(kFuseSize - offset));
    for (size_t i = 0; i < n; ++i) buffer[i] = static_cast<char>('A' + ((offset + static_cast<off_t>(i)) % 26));
    return static_cast<int>(n);
}

void* fuseInit(struct fuse_conn_info*, struct fuse_config* config) {
    config->direct_io = 1;
    return fuse_get_context()->private_data;
}

const fuse_operations& fuseOperations() {
    static const fuse_operations operations = [] {
        fuse_operations ops{};
        ops.getattr = fuseGetattr;
        ops.open = fuseOpen;
        ops.read = fuseRead;
        ops.init = fuseInit;
        return ops;
    }();
    return operations;
}

// The file system on a fresh folder; a shut gate is opened before it goes.
struct FuseFile {
    QTemporaryDir dir;
    FuseGate gate;
    std::unique_ptr<testsupport::FuseMount> mount;
    FuseFile() { mount = std::make_unique<testsupport::FuseMount>(dir.path().toStdString(), fuseOperations(), &gate); }
    ~FuseFile() {
        gate.release();
        mount.reset();
    }
    std::string path() const { return dir.filePath("data").toStdString(); }
};

TEST(PreviewHexTable, AStalledPageReadLeavesTheMainThreadFreeAndFillsInLater) {
    FuseFile file;
    ASSERT_TRUE(file.mount->mounted()) << "/dev/fuse is needed";
    file.gate.shut();
    HexTableController controller(pagerOf(file.path()));
    // The row shows its offset alone while its page is being read.
    EXPECT_EQ(controller.cellText(3, 0), "00000030");
    EXPECT_EQ(controller.cellText(3, 1), "");
    ASSERT_TRUE(file.gate.waitUntilEntered(1));
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired; }, 5000));
    // Asking for rows of the other page meanwhile queues one more read, not one per row.
    for (int r = 16384; r < 16400; ++r) controller.cellText(r, 1);
    EXPECT_EQ(controller.pageRequestsForTesting(), 1);
    file.gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.pageInFlight() && controller.pager().hasPage(1); }, 10000));
    EXPECT_EQ(controller.pageRequestsForTesting(), 2);
    EXPECT_EQ(controller.cellText(3, 2), "WXYZABCDEFGHIJKL");
    EXPECT_EQ(controller.cellText(16384, 0), "00040000");
}

TEST(PreviewHexTable, AFailedPageShowsOffsetsAndIsReadAgainOnTheNextRequest) {
    FuseFile file;
    ASSERT_TRUE(file.mount->mounted()) << "/dev/fuse is needed";
    file.gate.failures = 1;
    HexTableController controller(pagerOf(file.path()));
    EXPECT_EQ(controller.cellText(0, 1), "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.pageInFlight(); }, 10000));
    file.gate.shut();  // the read again waits while the row is looked at
    EXPECT_EQ(controller.cellText(0, 0), "00000000");  // the failure shows the offset only
    EXPECT_EQ(controller.cellText(0, 1), "");          // and this request reads again
    ASSERT_TRUE(file.gate.waitUntilEntered(2));
    file.gate.release();
    ASSERT_TRUE(waitForRow(controller, 0));
    EXPECT_EQ(controller.cellText(0, 2), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(controller.pageRequestsForTesting(), 2);
}

#endif

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
