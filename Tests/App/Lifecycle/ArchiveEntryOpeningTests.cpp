// Enter on a file inside a ZIP, in the running application: the entry is copied into the view-copy
// cache, sealed, and its copy handed to the desktop's default application for its type (a
// recording application of the test desktop).

#include "App/AppTestDesktop.h"
#include "App/Lifecycle/AppDelegate.h"
#include "AppShell/Windows/MainWindow.h"
#include "ArchiveFS/Support/ArchiveFixtures.h"
#include "Commands/RemoteView/ViewCopyCache.h"
#include "Commands/Workspace/WorkspacePersistence.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "PaneUI/Concurrency/QtMainQueue.h"
#include "PaneUI/FileTable/PaneTableController.h"
#include "PaneUI/FileTable/PaneTableView.h"
#include "PaneUI/PaneView/PaneViewController.h"
#include "PaneUI/Window/DualPaneViewController.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>

namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using zorvik::app::AppDelegate;
using zorvik::archivefs::ArchiveEntryKind;
using zorvik::archivefs::ArchiveWriteFormat;
using zorvik::commands::WorkspacePersistence;
using zorvik::commands::WorkspaceSnapshot;
using zorvik::filekitcore::FSPath;

class ArchiveEntryOpeningTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zorvik-entry-open-XXXXXX";
        root = ::mkdtemp(pattern);
        home = root / "home";
        fs::create_directories(home);
        env = [this](std::string_view name) -> std::optional<std::string> {
            if (name == "HOME") return home.string();
            if (name == "XDG_CONFIG_HOME") return (root / "config").string();
            if (name == "XDG_DATA_HOME") return (root / "data").string();
            if (name == "XDG_CACHE_HOME") return (root / "cache").string();
            return std::nullopt;
        };
        zorvik::apptests::clearCalls();
    }
    void TearDown() override {
        delegate.reset();
        for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();
        // The sealed copies are read-only folders: open them up so the temporary tree can go.
        std::error_code ignored;
        for (fs::recursive_directory_iterator it(root, ignored), end; !ignored && it != end; it.increment(ignored))
            if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0700);
        fs::remove_all(root, ignored);
    }

    static bool eventually(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    static std::optional<std::size_t> rowNamed(const zorvik::commands::PaneStore& pane, std::string_view name) {
        for (std::size_t i = 0; i < pane.rowCount(); ++i)
            if (pane.row(i).fullName == name) return i;
        return std::nullopt;
    }

    fs::path root, home;
    zorvik::platform::EnvLookup env;
    zorvik::paneui::QtMainQueue queue;
    zorvik::filekitcore::WorkerPool workers{"entry-open-test", 4};
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(ArchiveEntryOpeningTest, EnterOnAnEntryOpensItsSealedCopyInTheDefaultApplication) {
    const std::string pdf = "%PDF-1.4\n% zorvik\n";
    zorvik::archivefs::testing::makeArchive(home / "docs.zip",
                                            {{"inner/", ArchiveEntryKind::directory},
                                             {"inner/report.pdf", ArchiveEntryKind::file, pdf}},
                                            ArchiveWriteFormat::zip);
    WorkspaceSnapshot saved;
    saved.left.tabs = {home.string()};
    saved.right.tabs = {home.string()};
    auto defaults = zorvik::platform::UserDefaults::openStandard(env);
    ASSERT_TRUE(defaults.has_value());
    ASSERT_TRUE(WorkspacePersistence::save(*defaults, saved).has_value());

    delegate = std::make_unique<AppDelegate>(AppDelegate::Options{env, &queue, &workers, {}, true, {}});
    delegate->applicationDidFinishLaunching();
    auto* window = delegate->mainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(delegate->viewCache()) << "a home folder gives a view-copy cache";
    auto& left = delegate->workspace()->left();
    ASSERT_TRUE(eventually([&] { return rowNamed(left, "docs.zip").has_value(); }));

    // Into the archive and its folder, as Enter on each row does.
    ASSERT_TRUE(delegate->windowContent());
    auto& table = delegate->windowContent()->pane(zorvik::commands::PaneSide::left).table().tableView();
    auto press = [&](std::string_view name) {
        ASSERT_TRUE(eventually([&] { return rowNamed(left, name).has_value(); })) << name;
        left.setCursor(left.row(*rowNamed(left, name)).id);
        QCoreApplication::processEvents();
        QTest::keyClick(&table, Qt::Key_Return);
    };
    press("docs.zip");
    press("inner");
    press("report.pdf");

    const auto calls = zorvik::apptests::waitForCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].arguments.size(), 2u);
    EXPECT_EQ(calls[0].arguments[0], "viewer");
    const fs::path copy = calls[0].arguments[1];
    EXPECT_EQ(copy.filename(), "report.pdf");
    EXPECT_TRUE(copy.string().starts_with(delegate->viewCache()->rootPath() + "/")) << copy;
    struct stat st {};
    ASSERT_EQ(::lstat(copy.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(zorvik::archivefs::testing::readAll(copy.string()), pdf);
}

}  // namespace ZORVIK_UNITY_ID
