#include "App/AppTestDesktop.h"
#include "App/Opener/WorkspaceOpener.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "PaneUI/Concurrency/QtMainQueue.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDialog>
#include <QListWidget>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using zorvik::app::WorkspaceOpener;
using zorvik::apptests::clearCalls;
using zorvik::apptests::waitForCalls;
using zorvik::filekitcore::FSEndpoint;
using zorvik::filekitcore::FSPath;
using zorvik::filekitcore::SFTPConnectionID;

class WorkspaceOpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        clearCalls();
        folder = zorvik::apptests::desktopRoot() / ("files-" + std::to_string(++counter));
        fs::create_directories(folder);
    }

    fs::path write(const std::string& name, const std::string& text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
        const fs::path file = folder / name;
        std::ofstream(file) << text;
        fs::permissions(file, perms);
        return file;
    }

    static FSPath local(const fs::path& path) { return FSPath::local(path.string()); }

    // Runs the main thread until the flag is set; bounded.
    static bool settle(const bool& flag) { return QTest::qWaitFor([&] { return flag; }, 20000); }

    static inline int counter = 0;
    fs::path folder;
    zorvik::paneui::QtMainQueue queue;
    zorvik::filekitcore::WorkerPool workers{"opener-test", 2};
    WorkspaceOpener opener{queue, workers, [](const std::vector<std::string>&, std::function<void(bool)> shown) { shown(false); }};
};

TEST_F(WorkspaceOpenerTest, OpenEditAndOpenWithHandTheWholePathAsOneArgument) {
    const auto text = write("-it's \"quoted\" and spaced.txt", "hello\n");
    const auto pdf = write("-report 1.pdf", "%PDF-1.4\n");

    bool accepted = false, answered = false;
    opener.open(local(text), [&](bool ok) { accepted = ok, answered = true; });
    ASSERT_TRUE(settle(answered));
    EXPECT_TRUE(accepted);
    auto calls = waitForCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{"editor", text.string()}));

    struct Case {
        std::function<void(std::function<void()>)> run;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        // edit takes the plain-text application whatever the file's type
        {[&](auto done) { opener.edit(local(pdf), std::move(done)); }, {"editor", pdf.string()}},
        {[&](auto done) { opener.openWith(local(text), "zorvik-test-viewer.desktop", std::move(done)); }, {"viewer", text.string()}},
        {[&](auto done) { opener.open(local(pdf), [done](bool) { done(); }); }, {"viewer", pdf.string()}},
    };
    for (const auto& c : cases) {
        clearCalls();
        bool done = false;
        c.run([&] { done = true; });
        ASSERT_TRUE(settle(done));
        calls = waitForCalls(1);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].arguments, c.expected);
    }
}

TEST_F(WorkspaceOpenerTest, RunnableFilesOpenAsTextAndNeverRun) {
    const fs::path marker = folder / "ran";
    const auto script = write("tool.sh", "#!/bin/sh\ntouch '" + marker.string() + "'\n", fs::perms::owner_all);
    const auto launcher = write("launch.desktop",
                                "[Desktop Entry]\nType=Application\nName=Launch\nExec=touch " + marker.string() + "\n",
                                fs::perms::owner_all);
    for (const auto& file : {script, launcher}) {
        clearCalls();
        bool accepted = false, answered = false;
        opener.open(local(file), [&](bool ok) { accepted = ok, answered = true; });
        ASSERT_TRUE(settle(answered));
        EXPECT_TRUE(accepted) << file;
        const auto calls = waitForCalls(1);
        ASSERT_EQ(calls.size(), 1u) << file;
        EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{"editor", file.string()}));
    }
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(WorkspaceOpener::isRunnableType("application/x-shellscript"));
    EXPECT_TRUE(WorkspaceOpener::isRunnableType("text/x-python3"));
    EXPECT_FALSE(WorkspaceOpener::isRunnableType("text/plain"));
}

TEST_F(WorkspaceOpenerTest, ServerPathsAreIgnored) {
    const FSPath server(FSEndpoint::sftp(SFTPConnectionID()), "/home/me/notes.txt");
    bool accepted = true, answered = false, edited = false, opened = false;
    std::optional<std::optional<std::string>> chosen;
    opener.open(server, [&](bool ok) { accepted = ok, answered = true; });
    opener.edit(server, [&] { edited = true; });
    opener.openWith(server, "zorvik-test-viewer.desktop", [&] { opened = true; });
    opener.chooseApplication(server, [&](std::optional<std::string> app) { chosen = app; });
    opener.reveal({server});
    EXPECT_TRUE(answered && edited && opened);
    EXPECT_FALSE(accepted);
    EXPECT_EQ(chosen, std::optional<std::optional<std::string>>(std::in_place, std::nullopt));
    EXPECT_TRUE(opener.applications(server).empty());
    EXPECT_EQ(opener.openChooser(), nullptr);
    QTest::qWait(0);
    EXPECT_TRUE(zorvik::apptests::readRecordedCalls().empty());
}

TEST_F(WorkspaceOpenerTest, ChooserListsTheTypesApplicationsFirst) {
    const auto text = write("notes.txt", "x");
    // The machine's own text editors may follow; the type's default comes first.
    const auto applications = opener.applications(local(text));
    ASSERT_FALSE(applications.empty());
    EXPECT_EQ(applications.front(), "zorvik-test-editor.desktop");

    std::optional<std::optional<std::string>> chosen;
    opener.chooseApplication(local(text), [&](std::optional<std::string> app) { chosen = app; });
    QDialog* dialog = opener.openChooser();
    ASSERT_NE(dialog, nullptr);
    auto* list = dialog->findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    ASSERT_GE(list->count(), 2);
    EXPECT_EQ(list->item(0)->data(Qt::UserRole).toString(), "zorvik-test-editor.desktop");
    dialog->accept();
    EXPECT_EQ(chosen, std::optional<std::optional<std::string>>("zorvik-test-editor.desktop"));

    chosen.reset();
    opener.chooseApplication(local(text), [&](std::optional<std::string> app) { chosen = app; });
    ASSERT_NE(opener.openChooser(), nullptr);
    opener.openChooser()->reject();
    EXPECT_EQ(chosen, std::optional<std::optional<std::string>>(std::in_place, std::nullopt));
}

// A file manager on a private bus that records what it was asked to show.
class FakeFileManager final : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != "ShowItems") return false;
        shown = message.arguments().value(0).toStringList();
        connection.send(message.createReply());
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
    QStringList shown;
};

class PrivateBus {
public:
    PrivateBus() {
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!daemon.waitForReadyRead(10000)) return;
        address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        QDBusConnection::disconnectFromBus("fake-file-manager");
        QDBusConnection::disconnectFromBus("opener");
        daemon.kill();
        daemon.waitForFinished();
    }
    QProcess daemon;
    QString address;
};

TEST_F(WorkspaceOpenerTest, RevealAsksTheFileManagerElseOpensTheFolder) {
    PrivateBus bus;
    if (bus.address.isEmpty()) GTEST_SKIP() << "dbus-daemon could not start a private bus";
    const auto first = write("a b.txt", "a");
    const auto second = write("c.txt", "c");

    // Without a file manager on the bus the first item's folder opens in the folder application.
    QDBusConnection opening = QDBusConnection::connectToBus(bus.address, "opener");
    ASSERT_TRUE(opening.isConnected());
    WorkspaceOpener revealing(queue, workers, WorkspaceOpener::fileManagerOnBus("opener"));
    revealing.reveal({local(first)});
    auto calls = waitForCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{"viewer", folder.string()}));

    clearCalls();
    QDBusConnection serving = QDBusConnection::connectToBus(bus.address, "fake-file-manager");
    FakeFileManager fileManager;
    ASSERT_TRUE(serving.registerVirtualObject("/org/freedesktop/FileManager1", &fileManager));
    ASSERT_TRUE(serving.registerService("org.freedesktop.FileManager1"));
    revealing.reveal({local(first), FSPath(FSEndpoint::sftp(SFTPConnectionID()), "/x"), local(second)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fileManager.shown.isEmpty(); }, 20000));
    EXPECT_EQ(fileManager.shown, (QStringList{QUrl::fromLocalFile(QString::fromStdString(first.string())).toString(QUrl::FullyEncoded),
                                              QUrl::fromLocalFile(QString::fromStdString(second.string())).toString(QUrl::FullyEncoded)}));
    serving.unregisterObject("/org/freedesktop/FileManager1");
    QTest::qWait(0);
    EXPECT_TRUE(zorvik::apptests::readRecordedCalls().empty());
}

}  // namespace ZORVIK_UNITY_ID
