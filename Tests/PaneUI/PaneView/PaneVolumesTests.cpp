#include "PaneUI/PaneView/PaneViewFixture.h"

#include "Commands/Jobs/JobTracker.h"
#include "FileOps/Queue/FileOperationQueue.h"
#include "FileOps/Support/FaultyFileSystem.h"
#include "LocalFS/Watching/VolumeNotifications.h"
#include "Platform/Log.h"
#include "PaneUI/PathBar/VolumeEntry.h"
#include "PaneUI/StatusLine/StatusLineView.h"
#include "PaneUI/Widgets/ElidingLabel.h"
#include "PaneUI/TerminalCoupling/TerminalEjectGuard.h"
#include "PaneUI/Themes/ThemeAppearance.h"
#include "Support/PrivateMountNamespace.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using namespace zorvik::paneui::testing;
using commands::PaneSide;
namespace fs = std::filesystem;

// Holds every request until the test answers it.
class HeldVolumeListing final : public VolumeListing {
public:
    std::vector<std::function<void(std::vector<VolumeEntry>)>> pending;
    void volumes(std::function<void(std::vector<VolumeEntry>)> reply) override { pending.push_back(std::move(reply)); }
};

class HeldEjector final : public VolumeEjecting {
public:
    std::vector<std::pair<VolumeEntry, std::function<void(VolumeEjectReport)>>> pending;
    void eject(const VolumeEntry&, std::function<void(bool)> reply) override { reply(false); }
    void ejectWithReport(const VolumeEntry& entry, std::function<void(VolumeEjectReport)> reply) override {
        pending.emplace_back(entry, std::move(reply));
    }
};

class FakeTerminalGuard final : public TerminalEjectGuard {
public:
    Readiness answer = Readiness::ready;
    bool holds = false;
    int prepares = 0;
    void prepare(const FSPath&, std::function<void(Readiness)> reply) override {
        ++prepares;
        reply(answer);
    }
    bool holdsVolume(const FSPath&) const override { return holds; }
};

// Hands the test's notices to every observer.
class FiringVolumeNotifications final : public localfs::VolumeNotifications {
public:
    std::map<int, Handler> handlers;
    int next = 0;
    Subscription observe(Handler handler) override {
        const int id = next++;
        handlers[id] = std::move(handler);
        return Subscription([this, id] { handlers.erase(id); });
    }
    void fire(const std::vector<std::string>& points) {
        auto copy = handlers;
        for (auto& [id, handler] : copy) handler(points);
    }
};

class PaneVolumesTest : public PaneViewFixture {
protected:
    std::shared_ptr<HeldVolumeListing> listing = std::make_shared<HeldVolumeListing>();
    std::shared_ptr<HeldEjector> ejector = std::make_shared<HeldEjector>();
    std::shared_ptr<FakeTerminalGuard> guard = std::make_shared<FakeTerminalGuard>();
    std::shared_ptr<RecordingPresenter> recorder = std::make_shared<RecordingPresenter>();
    std::unique_ptr<localfs::VolumeNotifications> notifications;
    testsupport::FaultyFileSystem* faulty = nullptr;

    // The panes go before the notices they observe.
    ~PaneVolumesTest() override { panes.reset(); }

    PaneViewController::Collaborators collaborators() override {
        auto c = PaneViewFixture::collaborators();
        c.volumeListing = listing;
        c.volumeEjecting = ejector;
        c.terminalEjectGuard = guard;
        c.volumeNotifications = notifications.get();
        return c;
    }
    void openDefault() {
        presenter = recorder;
        touch(dir("files") / "a.txt");
        touch(dir("other") / "o1");
        openWindow(folder("files"), folder("other"));
        settlePanes();
    }
    VolumeEntry volume(const std::string& name) {
        return VolumeEntry{name, folder(name), true, VolumeEntry::Kind::externalDrive, std::nullopt};
    }
    void ejected(bool done, std::vector<VolumeEjectReport::User> users = {}) {
        ASSERT_EQ(ejector->pending.size(), 1u);
        auto reply = std::move(ejector->pending.front().second);
        ejector->pending.clear();
        reply(VolumeEjectReport{done, std::move(users)});
        pump();
    }
    std::string lastMessage() { return shown.empty() ? std::string() : shown.back().text; }
};

TEST_F(PaneVolumesTest, OnlyTheNewestReloadReachesTheMenuAndTheTable) {
    openDefault();
    listing->pending.clear();
    left().reloadVolumes();
    left().reloadVolumes();
    ASSERT_EQ(listing->pending.size(), 2u);
    listing->pending[1]({volume("second")});
    listing->pending[0]({volume("first")});
    pump();
    ASSERT_EQ(left().volumes().size(), 1u);
    EXPECT_EQ(left().volumes().front().name, "second");
    EXPECT_EQ(left().table().volumeRoots, (std::vector<FSPath>{folder("second")}));
}

TEST_F(PaneVolumesTest, FreeSpaceUnknownOnlyForUnsupported) {
    auto owned = std::make_shared<testsupport::FaultyFileSystem>(*local);
    faulty = owned.get();
    fileSystem = owned;
    openDefault();
    ASSERT_TRUE(pumpUntil([&] { return left().freeSpaceAnswerCount() >= 1; }));
    EXPECT_TRUE(left().freeBytes().has_value());

    struct Case {
        int code;
        bool unknown;
    };
    for (const Case c : {Case{ENOTSUP, true}, Case{EIO, false}}) {
        faulty->capacityFault = AnyError(PosixError(c.code));
        const auto answers = left().freeSpaceAnswerCount();
        left().fetchFreeSpace(folder("files"));
        ASSERT_TRUE(pumpUntil([&] { return left().freeSpaceAnswerCount() > answers; }));
        EXPECT_FALSE(left().freeBytes().has_value());
        EXPECT_EQ(left().freeSpaceUnknown(), c.unknown) << c.code;
        const QString trailing = left().statusLine().trailingLabel().text();
        EXPECT_EQ(trailing.contains("unbekannt"), c.unknown) << trailing.toStdString();
    }
    panes.reset();
}

TEST_F(PaneVolumesTest, AJobThatWroteOnTheVolumeAndAVolumeNoticeRefreshTheFreeSpace) {
    auto owned = std::make_shared<testsupport::FaultyFileSystem>(*local);
    faulty = owned.get();
    fileSystem = owned;
    auto firing = std::make_unique<FiringVolumeNotifications>();
    FiringVolumeNotifications& fake = *firing;
    notifications = std::move(firing);
    jobQueue = zorvik::fileops::FileOperationQueue::make({});
    faulty->capacityOverride = 7'340'032'000;
    openDefault();
    ASSERT_TRUE(pumpUntil([&] { return left().freeSpaceAnswerCount() >= 1 && right().freeSpaceAnswerCount() >= 1; }));
    EXPECT_EQ(right().freeBytes(), 7'340'032'000);
    const QString before = right().statusLine().trailingLabel().text();

    // A copy into the right pane's folder took space on its volume.
    faulty->capacityOverride = 5'242'880'000;
    const auto answers = right().freeSpaceAnswerCount();
    store->jobs().track(zorvik::fileops::JobID{7}, zorvik::fileops::OperationKind::copy, "t",
                        zorvik::filekitcore::UndoTier::full, {folder("other")}, {folder("files")});
    ASSERT_TRUE(pumpUntil([&] {
        clock.advance(std::chrono::milliseconds(250));
        return right().freeSpaceAnswerCount() > answers;
    }));
    EXPECT_EQ(right().freeBytes(), 5'242'880'000);
    const QString after = right().statusLine().trailingLabel().text();
    EXPECT_NE(after, before);
    EXPECT_TRUE(after.contains("frei")) << after.toStdString();
    for (const bool dark : {false, true}) {
        setDesktopPrefersDark(dark);
        panes->window.update();
        pump();
        EXPECT_TRUE(saveScreenshot(panes->window, dark ? "pane-free-space-after-job-dark" : "pane-free-space-after-job-light"));
    }
    setDesktopPrefersDark(std::nullopt);

    // A notice that names no volume asks again; the figure stays shown while it does.
    faulty->capacityOverride = 4'194'304'000;
    const auto noticed = right().freeSpaceAnswerCount();
    fake.fire({});
    EXPECT_EQ(right().freeBytes(), 5'242'880'000);
    ASSERT_TRUE(pumpUntil([&] { return right().freeSpaceAnswerCount() > noticed; }));
    EXPECT_EQ(right().freeBytes(), 4'194'304'000);
    panes.reset();
}

TEST_F(PaneVolumesTest, AnAnnouncedUnmountTakesAStillMountedVolumeUpAgain) {
    auto owned = std::make_unique<FiringVolumeNotifications>();
    FiringVolumeNotifications& fake = *owned;
    notifications = std::move(owned);
    openDefault();
    const std::string mount = folder("files").posix();
    bool mounted = true;
    left().volumeIsMounted = [&](const std::string&) { return mounted; };

    left().volumeWillUnmount(mount);
    EXPECT_TRUE(left().hasPendingRecovery(mount));
    const auto listings = store->left().listingCount();
    ASSERT_TRUE(clock.waitForSleeperUntil(clock.now() + PaneViewController::externalEjectRecoveryDelay,
                                          std::chrono::seconds(5)));
    clock.advance(PaneViewController::externalEjectRecoveryDelay);
    ASSERT_TRUE(pumpUntil([&] { return !left().hasPendingRecovery(mount); }));
    settlePanes();
    EXPECT_GT(store->left().listingCount(), listings);

    // The unmount notice cancels the wait: nothing is taken up again.
    left().volumeWillUnmount(mount);
    mounted = false;
    fake.fire({mount});
    EXPECT_FALSE(left().hasPendingRecovery(mount));
}

TEST_F(PaneVolumesTest, ARenamedVolumeMovesThePaneButARenamedNetworkMountIsLeftAlone) {
    openDefault();
    // Mount points are folders of a volume root; nothing needs to exist there for the rewrite.
    const std::string from = "/mnt/zorvik-test-disk";
    const std::string to = "/mnt/zorvik-test-renamed";
    store->left().navigate(FSPath::local(from + "/fotos"));
    settlePanes();
    const auto answers = left().freeSpaceAnswerCount();
    left().volumeWasRenamed(from, to);
    settlePanes();
    EXPECT_EQ(store->left().pane().location.path, FSPath::local(to + "/fotos"));
    EXPECT_EQ(lastMessage(), "Datenträger umbenannt: zorvik-test-renamed");
    ASSERT_TRUE(pumpUntil([&] { return left().freeSpaceAnswerCount() > answers; }));

    left().setVolumes({VolumeEntry{"share", FSPath::local(to), true, VolumeEntry::Kind::network, std::nullopt}});
    const auto messages = shown.size();
    left().volumeWasRenamed(to, from);
    settlePanes();
    EXPECT_EQ(shown.size(), messages);
    EXPECT_EQ(store->left().pane().location.path, FSPath::local(to + "/fotos"));
}

TEST_F(PaneVolumesTest, SystemVolumeIsMountedMatchesTheMountPointExactly) {
    EXPECT_TRUE(PaneViewController::systemVolumeIsMounted("/"));
    EXPECT_TRUE(PaneViewController::systemVolumeIsMounted("/proc"));
    EXPECT_FALSE(PaneViewController::systemVolumeIsMounted("/proc/"));
    EXPECT_FALSE(PaneViewController::systemVolumeIsMounted((temp.path() / "nowhere").string()));
}

TEST_F(PaneVolumesTest, ATmpfsMountedAndUnmountedReloadsTheList) {
    if (::geteuid() != 0 || !testsupport::testProgramMountsArePrivate) {
        GTEST_SKIP() << "mounting a tmpfs needs root in a private mount namespace";
    }
    notifications = std::make_unique<localfs::MountTableVolumeNotifications>(queue);
    openDefault();
    const fs::path point = dir("files/mnt");
    const std::string mount = point.string();
    const auto reloads = left().volumeReloadRun();
    ASSERT_EQ(::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=1m"), 0);
    ASSERT_TRUE(pumpUntil([&] { return left().volumeReloadRun() > reloads; }));
    EXPECT_TRUE(PaneViewController::systemVolumeIsMounted(mount));
    EXPECT_FALSE(PaneViewController::systemVolumeIsMounted(mount + "/"));

    left().volumeIsMounted = [](const std::string&) { return true; };
    left().volumeWillUnmount(mount);
    left().volumeIsMounted = &PaneViewController::systemVolumeIsMounted;
    const auto before = left().volumeReloadRun();
    ASSERT_EQ(::umount(mount.c_str()), 0);
    ASSERT_TRUE(pumpUntil([&] { return left().volumeReloadRun() > before; }));
    EXPECT_FALSE(left().hasPendingRecovery(mount));
    panes.reset();
}

TEST_F(PaneVolumesTest, AVolumeUnderARunningJobAsksFirstAndDecliningAllowsANewEject) {
    jobQueue = zorvik::fileops::FileOperationQueue::make({});
    openDefault();
    const VolumeEntry entry = volume("vol");
    // A job that writes onto the volume (the tracker forgets it once it polls the empty queue).
    const auto trackJob = [&](std::int64_t id) {
        store->jobs().track(zorvik::fileops::JobID{id}, zorvik::fileops::OperationKind::copy, "t",
                            zorvik::filekitcore::UndoTier::full, {folder("vol")}, {folder("files")});
    };
    trackJob(7);
    recorder->confirmAnswer = false;
    left().ejectVolume(entry);
    pump();
    EXPECT_EQ(recorder->confirms.size(), 1u);
    EXPECT_FALSE(left().isEjecting(entry.path));
    EXPECT_TRUE(ejector->pending.empty());

    recorder->confirmAnswer = true;
    trackJob(8);
    left().ejectVolume(entry);
    pump();
    EXPECT_EQ(recorder->confirms.size(), 2u);
    EXPECT_EQ(ejector->pending.size(), 1u);
    left().ejectVolume(entry);  // a second eject while the first runs is ignored
    pump();
    EXPECT_EQ(recorder->confirms.size(), 2u);
    EXPECT_EQ(ejector->pending.size(), 1u);
    listing->pending.clear();
    ejected(true);
    EXPECT_TRUE(store->takeOwnEject(entry.path.posix()));
    EXPECT_EQ(listing->pending.size(), 1u);  // the volume menu is read again
    EXPECT_FALSE(left().isEjecting(entry.path));
}

TEST_F(PaneVolumesTest, ABusyTerminalBlocksBeforeAnythingIsReleased) {
    openDefault();
    std::vector<platform::LogLine> lines;
    platform::LogCapture capture([&](const platform::LogLine& line) {
        if (line.category == "volumes") lines.push_back(line);
    });
    struct Case {
        TerminalEjectGuard::Readiness readiness;
        std::string text;
        std::string reason;
    };
    const std::vector<Case> cases{
        {TerminalEjectGuard::Readiness::busy, "\u201Evol\u201C l\u00E4sst sich nicht auswerfen: Das Terminal arbeitet noch darin.",
         "terminal busy"},
        {TerminalEjectGuard::Readiness::unfinishedLine,
         "\u201Evol\u201C l\u00E4sst sich nicht auswerfen: Im Terminal steht eine angefangene Zeile.",
         "terminal unfinished line"},
        {TerminalEjectGuard::Readiness::lineNotReported,
         "\u201Evol\u201C l\u00E4sst sich nicht auswerfen: Bei bash kann Zorvik nicht sehen, ob die Zeile im Terminal "
         "leer ist. Wechseln Sie dort mit cd in einen anderen Ordner und versuchen Sie es erneut.",
         "terminal line not reported"},
    };
    for (const Case& c : cases) {
        guard->answer = c.readiness;
        lines.clear();
        left().ejectVolume(volume("vol"));
        pump();
        EXPECT_TRUE(ejector->pending.empty());
        EXPECT_FALSE(store->takeOwnEject(folder("vol").posix()));
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back().text, c.text);
        EXPECT_TRUE(shown.back().isFailure);
        EXPECT_EQ(shown.back().duration, commands::TransientStatus::ejectFailureDuration);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].message, "Auswerfen fehlgeschlagen: vol: " + c.reason);
    }
}

TEST_F(PaneVolumesTest, ARefusedEjectNamesWhatHoldsTheVolume) {
    openDefault();
    std::vector<platform::LogLine> lines;
    platform::LogCapture capture([&](const platform::LogLine& line) {
        if (line.category == "volumes") lines.push_back(line);
    });
    using User = VolumeEjectReport::User;
    struct Case {
        std::vector<User> users;
        bool terminalHolds;
        std::string text;
        std::string reason;
    };
    const std::vector<Case> cases{
        {{{42, "vim"}}, false, "\u201Evim\u201C (PID 42) benutzt \u201Evol\u201C.", "in use by vim (PID 42)"},
        {{{42, "vim"}, {7, "bash"}},
         false,
         "\u201Evim\u201C (PID 42), \u201Ebash\u201C (PID 7) benutzen \u201Evol\u201C.",
         "in use by vim (PID 42), bash (PID 7)"},
        {{}, true, "Auswerfen fehlgeschlagen: Das Terminal steht noch in \u201Evol\u201C.", "terminal still in volume"},
        {{}, false, "Auswerfen fehlgeschlagen", "refused"},
    };
    for (const Case& c : cases) {
        guard->answer = TerminalEjectGuard::Readiness::ready;
        guard->holds = c.terminalHolds;
        lines.clear();
        left().ejectVolume(volume("vol"));
        pump();
        ejected(false, c.users);
        EXPECT_FALSE(store->takeOwnEject(folder("vol").posix()));
        EXPECT_FALSE(left().isEjecting(folder("vol")));
        EXPECT_EQ(lastMessage(), c.text);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].message, "Auswerfen fehlgeschlagen: vol: " + c.reason);
    }
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
