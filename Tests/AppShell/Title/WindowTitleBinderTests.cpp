#include "Commands/Workspace/WorkspaceFixture.h"

#include "AppShell/Title/WindowTitleBinder.h"
#include "AppShell/Title/WindowTitleLine.h"
#include "AppShell/Toolbar/QueueCommands.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using namespace std::chrono_literals;
namespace cmd = zorvik::commands;
using cmd::FSLocation;
using cmd::PaneStore;
using cmd::PaneSide;
using cmd::SearchResultsSnapshot;
using filekitcore::ArchiveID;
using filekitcore::FSEndpoint;
using filekitcore::FSPath;
using filekitcore::RemoteLabel;
using filekitcore::SFTPConnectionID;

// Volume-name answers given by the test, by the order of the lookups; a lookup waits for its answer.
class VolumeNames {
public:
    std::optional<std::string> lookup(const FSPath& path) {
        std::unique_lock lock(mutex_);
        const std::size_t call = asked_.size();
        asked_.push_back(path);
        changed_.notify_all();
        changed_.wait_for(lock, 10s, [&] { return released_ || answers_.contains(call); });
        auto it = answers_.find(call);
        return it == answers_.end() ? std::nullopt : it->second;
    }
    void answer(std::size_t call, std::optional<std::string> name) {
        std::lock_guard lock(mutex_);
        answers_[call] = std::move(name);
        changed_.notify_all();
    }
    std::vector<FSPath> asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    // Lets every waiting and later lookup go without a name.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<FSPath> asked_;
    std::map<std::size_t, std::optional<std::string>> answers_;
    bool released_ = false;
};

// A window that remembers every short title it was given.
class TitledWindow : public QWidget {
public:
    std::vector<std::string> shortTitles;
    std::string location;
    int locationWrites = 0;

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::IconTextChange) shortTitles.push_back(windowIconText().toStdString());
        return QWidget::event(event);
    }
};

class WindowTitleBinderTest : public testsupport::WorkspaceFixture {
protected:
    TitledWindow window;
    std::shared_ptr<VolumeNames> names = std::make_shared<VolumeNames>();
    // One lookup at a time, so answers reach the main queue in the order they were asked.
    filekitcore::WorkerPool lookups{"title-test", 1};
    std::map<filekitcore::Uuid, RemoteLabel> labels;
    std::shared_ptr<WindowTitleBinder> binder;

    ~WindowTitleBinderTest() override {
        names->release();
        binder.reset();
    }

    void bind(bool mainWindow = true) {
        WindowTitleTarget target;
        target.window = &window;
        if (mainWindow) {
            target.titleLocation = [this] { return window.location; };
            target.setTitleLocation = [this](const std::string& text) {
                window.location = text;
                ++window.locationWrites;
                WindowTitleLine::apply(window, text);
            };
        }
        binder = WindowTitleBinder::make(
            store, std::move(target), [names = names](const FSPath& path) { return names->lookup(path); },
            [this](const FSEndpoint& endpoint) -> std::optional<RemoteLabel> {
                const auto* id = endpoint.sftpID();
                if (!id || !labels.contains(id->uuid)) return std::nullopt;
                return labels.at(id->uuid);
            },
            &lookups);
    }
    std::string shortTitle() const { return window.windowIconText().toStdString(); }
    // Puts the pane at a location without listing it.
    void show(PaneStore& pane, const FSLocation& location) {
        pane.mutateStack([&](cmd::PaneStack& stack) { stack.active().pane.location = location; });
        queue.drain();
    }
    void showResults(PaneStore& pane, const FSPath& root, SearchResultsSnapshot::Origin origin) {
        SearchResultsSnapshot snapshot(root, "Treffer", {}, cmd::HistoryEntry{FSLocation(root), std::nullopt, std::nullopt}, false, false,
                                       origin);
        pane.mutateStack([&](cmd::PaneStack& stack) { pane.install(std::move(snapshot), stack.active().pane); });
        queue.drain();
    }
};

TEST_F(WindowTitleBinderTest, TitlesForEveryKindOfLocation) {
    buildDefault();
    bind();
    const SFTPConnectionID plain, withPort, ipv6, unknown;
    labels[plain.uuid] = RemoteLabel{"ana", "files.example", 22};
    labels[withPort.uuid] = RemoteLabel{"ana", "files.example", 2222};
    labels[ipv6.uuid] = RemoteLabel{"root", "fe80::1", 2200};
    const ArchiveID archive;
    book->origins[archive.uuid] = FSPath::local("/home/ana/Pakete/alt.zip");
    const ArchiveID unknownArchive;
    using Origin = SearchResultsSnapshot::Origin;

    struct Case {
        std::string name;
        std::function<void(PaneStore&)> go;
        std::string shortTitle;
        std::string location;
    };
    const std::vector<Case> cases{
        {"local folder", [&](PaneStore& p) { show(p, FSLocation(FSPath::local("/home/ana/Docs"))); }, "Docs",
         "/home/ana/Docs"},
        {"server", [&](PaneStore& p) { show(p, FSLocation(FSPath(FSEndpoint::sftp(plain), "/srv/www"))); }, "www",
         "ana@files.example:/srv/www"},
        {"server on a port",
         [&](PaneStore& p) { show(p, FSLocation(FSPath(FSEndpoint::sftp(withPort), "/srv"))); }, "srv",
         "ana@files.example:2222:/srv"},
        {"IPv6 server", [&](PaneStore& p) { show(p, FSLocation(FSPath(FSEndpoint::sftp(ipv6), "/"))); }, "/",
         "root@[fe80::1]:2200:/"},
        {"server without label",
         [&](PaneStore& p) { show(p, FSLocation(FSPath(FSEndpoint::sftp(unknown), "/srv/www"))); }, "www",
         "/srv/www"},
        {"archive root", [&](PaneStore& p) { show(p, FSLocation(FSPath(FSEndpoint::archive(archive), "/"))); },
         "alt.zip", "/home/ana/Pakete/alt.zip"},
        {"archive folder",
         [&](PaneStore& p) { show(p, FSLocation(FSPath(FSEndpoint::archive(archive), "/docs/2024"))); },
         "2024 — alt.zip", "/home/ana/Pakete/alt.zip › docs/2024"},
        {"archive of unknown file",
         [&](PaneStore& p) { show(p, FSLocation(FSPath(FSEndpoint::archive(unknownArchive), "/docs"))); }, "docs",
         "/docs"},
        {"search", [&](PaneStore& p) { showResults(p, FSPath::local("/home/ana"), Origin::search()); },
         "Suchergebnis", "Suchergebnis: /home/ana"},
        {"search on a server",
         [&](PaneStore& p) { showResults(p, FSPath(FSEndpoint::sftp(plain), "/srv"), Origin::search()); },
         "Suchergebnis", "Suchergebnis: ana@files.example:/srv"},
        {"comparison", [&](PaneStore& p) { showResults(p, FSPath::local("/data"), Origin::compare()); },
         "Vergleich", "Vergleich: /data"},
        {"terminal list",
         [&](PaneStore& p) { showResults(p, FSPath::local("/tmp"), Origin::terminal(3, 1, false)); }, "Terminal",
         "Terminal: /tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.go(store->left());
        EXPECT_EQ(shortTitle(), c.shortTitle);
        EXPECT_EQ(window.location, c.location);
        EXPECT_EQ(window.windowTitle().toStdString(), c.location + " — Zorvik");
    }
}

TEST_F(WindowTitleBinderTest, TheVolumeNameReplacesTheShortTitleAtTheRoot) {
    names->answer(0, std::nullopt);  // the start folder has no volume of its own
    names->answer(1, "Startvolume");
    buildDefault();
    bind();
    store->left().navigate(FSPath::local("/"));
    ASSERT_TRUE(pumpUntil([&] { return window.location == "/"; }));
    ASSERT_TRUE(pumpUntil([&] { return shortTitle() == "Startvolume"; }));
    EXPECT_EQ(window.shortTitles.at(window.shortTitles.size() - 2), "/");
    EXPECT_EQ(window.location, "/");
    EXPECT_EQ(window.windowTitle(), QStringLiteral("/ — Zorvik"));
}

TEST_F(WindowTitleBinderTest, LateVolumeNamesAreDropped) {
    for (auto name : {"a", "b"}) dir(name);
    names->answer(1, "Alt");     // the first visit of a: answered after the user left
    names->answer(2, std::nullopt);
    names->answer(3, "Wieder");  // a again, after b: only this answer may land
    buildDefault();
    bind();  // lookup 0: the start folder, unanswered until release
    auto& pane = store->left();
    pane.navigate(folder("a"));
    settle();
    pane.navigate(folder("b"));
    settle();
    pane.navigate(folder("a"));
    settle();
    EXPECT_EQ(shortTitle(), "a");
    names->answer(0, "Start");
    ASSERT_TRUE(pumpUntil([&] { return shortTitle() == "Wieder"; }));
    for (const std::string& title : window.shortTitles) {
        EXPECT_NE(title, "Alt");
        EXPECT_NE(title, "Start");
    }
    EXPECT_EQ(binder->generation(), 4);
}

TEST_F(WindowTitleBinderTest, OnlyAChangeOfTheActiveLocationRewrites) {
    buildDefault();
    names->release();
    bind();
    const auto generation = binder->generation();
    const int writes = window.locationWrites;

    store->left().moveCursor(1);
    store->left().markAll();
    queue.drain();
    EXPECT_EQ(binder->generation(), generation);
    EXPECT_EQ(window.locationWrites, writes);

    // The other side at the same location: nothing; at another: all texts.
    show(store->right(), store->left().pane().location);
    store->setActiveSide(PaneSide::right);
    queue.drain();
    EXPECT_EQ(binder->generation(), generation);
    show(store->right(), FSLocation(FSPath::local("/srv")));
    EXPECT_EQ(binder->generation(), generation + 1);
    EXPECT_EQ(window.location, "/srv");
    EXPECT_EQ(shortTitle(), "srv");
}

TEST_F(WindowTitleBinderTest, AWindowWithoutLocationGetsItsShortTitleOnly) {
    buildDefault();
    names->release();
    bind(false);
    EXPECT_EQ(shortTitle(), "left");
    EXPECT_TRUE(window.location.empty());
}

TEST(WindowTitleLine, ShowsTheLocationLiterally) {
    QWidget window;
    WindowTitleLine::apply(window, "");
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Zorvik"));
    WindowTitleLine::apply(window, "/tmp/[*]");
    window.winId();  // makes the native window
    EXPECT_EQ(window.windowHandle()->title(), QStringLiteral("/tmp/[*] — Zorvik"));
}

// The desktop's title bar showed "Zorvik — /home/anna — Zorvik": Qt appends the application's
// display name to every title that does not already end in it.
TEST(WindowTitleLine, NamesTheApplicationOnceBesideItsDisplayName) {
    const QString before = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Zorvik"));
    for (const char* location : {"", "/home/anna", "anna@nas:/srv — Zorvik-Daten"}) {
        const QString title = WindowTitleLine::text(location);
        EXPECT_TRUE(title.endsWith(QGuiApplication::applicationDisplayName())) << title.toStdString();
        EXPECT_EQ(title.count(QStringLiteral("Zorvik")), QString::fromUtf8(location).count(QStringLiteral("Zorvik")) + 1)
            << title.toStdString();
    }
    QGuiApplication::setApplicationDisplayName(before);
}

TEST_F(WindowTitleBinderTest, ShowJobsIsAnAlwaysEnabledCommandWithoutChord) {
    int toggles = 0;
    commands = QueueCommands::make([&] { ++toggles; });
    ASSERT_EQ(commands.size(), 1u);
    const cmd::Command& command = commands.front();
    EXPECT_EQ(command.id, cmd::CommandID::showJobs);
    EXPECT_EQ(command.title.resolved(), "Aufträge…");
    EXPECT_FALSE(command.menuTitle.has_value());
    EXPECT_FALSE(command.defaultBinding.has_value());
    EXPECT_TRUE(command.isEnabled(cmd::CommandContext{}));
    buildDefault();
    EXPECT_TRUE(run(cmd::CommandID::showJobs).has_value());
    EXPECT_EQ(toggles, 1);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
