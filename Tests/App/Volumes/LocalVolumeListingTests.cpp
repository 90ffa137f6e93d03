#include "App/AppTestDesktop.h"
#include "App/Volumes/LocalVolumeListing.h"
#include "App/Volumes/VolumeEjector.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "Support/PrivateMountNamespace.h"
#include "VolumeTopology/MountTable.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using zorvik::apptests::await;
using zorvik::app::LocalVolumeListing;
using zorvik::app::VolumeEjector;
using zorvik::app::WorkspaceEjectError;
using zorvik::filekitcore::FSPath;
using zorvik::filekitcore::ManualMainQueue;
using zorvik::paneui::VolumeEjectReport;
using zorvik::paneui::VolumeEntry;
using zorvik::volumetopology::EjectReport;
using zorvik::volumetopology::UnmountOutcome;
using zorvik::volumetopology::VolumeUser;


bool isMounted(const std::string& point) {
    const auto text = zorvik::volumetopology::readMountTable();
    if (!text) return false;
    for (const auto& entry : zorvik::volumetopology::parseMountTable(*text)) {
        if (entry.mountPoint == point) return true;
    }
    return false;
}

class LocalVolumesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0 || !zorvik::testsupport::testProgramMountsArePrivate) {
            GTEST_SKIP() << "mounting tmpfs volumes needs root and a private mount namespace";
        }
        char pattern[] = "/tmp/zorvik-volumes-XXXXXX";
        home = ::mkdtemp(pattern);
        sources.env = [home = home.string()](std::string_view name) -> std::optional<std::string> {
            if (name == "HOME") return home;
            return std::nullopt;
        };
        sources.fstab = (home / "fstab").string();
    }
    void TearDown() override {
        for (const auto& point : mounted) ::umount2(point.c_str(), MNT_DETACH);
        if (!home.empty()) fs::remove_all(home);
    }

    std::string mountTmpfs(const std::string& name) {
        const fs::path point = home / name;
        fs::create_directories(point);
        EXPECT_EQ(::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
        mounted.push_back(point.string());
        return point.string();
    }

    std::vector<VolumeEntry> listedBelowHome() {
        std::vector<VolumeEntry> below;
        for (auto& entry : zorvik::app::listLocalVolumes(sources)) {
            if (entry.path.posix().starts_with(home.string() + "/")) below.push_back(std::move(entry));
        }
        return below;
    }

    fs::path home;
    zorvik::app::VolumeSources sources;
    std::vector<std::string> mounted;
    ManualMainQueue queue;
    zorvik::filekitcore::WorkerPool workers{"volumes-test", 2};
};

TEST_F(LocalVolumesTest, ListsMountsBelowHomeAndEjectsThem) {
    const auto stick = mountTmpfs("USB Stick");
    const auto hidden = mountTmpfs("Hidden");
    std::ofstream(home / "fstab") << "tmpfs " << hidden << " tmpfs defaults,x-gvfs-hide 0 0\n";

    const auto listed = listedBelowHome();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "USB Stick");
    EXPECT_EQ(listed[0].path, FSPath::local(stick));
    EXPECT_EQ(listed[0].kind, VolumeEntry::Kind::internalDrive);
    EXPECT_FALSE(listed[0].isEjectable);
    EXPECT_FALSE(listed[0].networkOrigin.has_value());
    EXPECT_EQ(VolumeEjector::liveFSTypeName(stick + "//"), "tmpfs");
    EXPECT_EQ(VolumeEjector::liveFSTypeName(home.string()), std::nullopt);

    std::vector<std::string> forgotten;
    LocalVolumeListing listing(VolumeEjector::live([&](const std::string& point) { forgotten.push_back(point); },
                                                   &VolumeEjector::desktopEject, queue),
                               queue, workers, sources);
    std::optional<std::vector<VolumeEntry>> volumes;
    listing.volumes([&](std::vector<VolumeEntry> entries) { volumes = std::move(entries); });
    const auto all = await(queue, volumes);
    EXPECT_EQ(all.front().path, FSPath::local("/"));
    EXPECT_EQ(std::ranges::count(all, listed[0]), 1);

    std::optional<VolumeEjectReport> report;
    listing.ejectWithReport(listed[0], [&](VolumeEjectReport r) { report = std::move(r); });
    EXPECT_EQ(await(queue, report), (VolumeEjectReport{true, {}}));
    EXPECT_FALSE(isMounted(stick));
    EXPECT_EQ(forgotten, std::vector<std::string>{stick});
    EXPECT_TRUE(listedBelowHome().empty());
}

TEST_F(LocalVolumesTest, ABusyVolumeNamesTheProcessWorkingInIt) {
    const auto busy = mountTmpfs("Busy");
    fs::create_directories(fs::path(busy) / "deep");
    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, (busy + "/deep").c_str());
    char* argv[] = {const_cast<char*>("cat"), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);

    LocalVolumeListing listing(VolumeEjector::live({}, &VolumeEjector::desktopEject, queue), queue, workers, sources);
    std::optional<VolumeEjectReport> report;
    listing.ejectWithReport(VolumeEntry{"Busy", FSPath::local(busy), false, VolumeEntry::Kind::internalDrive, {}},
                            [&](VolumeEjectReport r) { report = std::move(r); });
    const auto answer = await(queue, report);
    EXPECT_FALSE(answer.ejected);
    EXPECT_EQ(answer.users, (std::vector<VolumeEjectReport::User>{{pid, "cat"}}));
    EXPECT_TRUE(isMounted(busy));

    ::close(input[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// An unmounter that answers what it was told and records the mount points.
class ScriptedUnmounter final : public zorvik::volumetopology::VolumeUnmounting {
public:
    ScriptedUnmounter(UnmountOutcome outcome, std::vector<std::string>& calls) : outcome_(outcome), calls_(calls) {}
    UnmountOutcome unmount(const std::string& mountPoint) override {
        calls_.push_back(mountPoint);
        return outcome_;
    }

private:
    UnmountOutcome outcome_;
    std::vector<std::string>& calls_;
};

class FixedUsers final : public zorvik::volumetopology::VolumeUserListing {
public:
    std::vector<VolumeUser> users(const std::string&) override { return {{4711, "pid 4711"}, {12, "shell"}}; }
};

TEST(VolumeEjector, SharesGoToTheUnmounterOtherVolumesToTheDesktop) {
    struct Case {
        std::string type;
        UnmountOutcome unmounterAnswer;
        std::expected<void, WorkspaceEjectError> desktopAnswer;
        EjectReport expected;
        bool expectUnmounter;
    };
    const std::vector<VolumeUser> users{{4711, "pid 4711"}, {12, "shell"}};
    const std::vector<Case> cases{
        {"cifs", UnmountOutcome::unmounted(), {}, {UnmountOutcome::unmounted(), {}}, true},
        {"smb3", UnmountOutcome::timedOut(), {}, {UnmountOutcome::timedOut(), users}, true},
        {"ext4", UnmountOutcome::timedOut(), {}, {UnmountOutcome::unmounted(), {}}, false},
        {"vfat", UnmountOutcome::unmounted(), std::unexpected(WorkspaceEjectError{EBUSY}),
         {UnmountOutcome::refused(EBUSY), users}, false},
        {"nfs", UnmountOutcome::unmounted(), std::unexpected(WorkspaceEjectError{}), {UnmountOutcome::refused(EIO), users}, false},
    };
    for (const auto& c : cases) {
        ManualMainQueue queue;
        std::vector<std::string> unmounted, desktop, forgotten;
        VolumeEjector ejector([&](const std::string&) { return std::optional<std::string>(c.type); },
                              [&] { return std::make_unique<ScriptedUnmounter>(c.unmounterAnswer, unmounted); },
                              [&](const std::string& point) {
                                  desktop.push_back(point);
                                  return c.desktopAnswer;
                              },
                              std::make_shared<FixedUsers>(), [&](const std::string& point) { forgotten.push_back(point); }, queue);
        EXPECT_EQ(ejector.ejectVolume("/media/me/Vol"), c.expected) << c.type;
        EXPECT_EQ(unmounted.size(), c.expectUnmounter ? 1u : 0u) << c.type;
        EXPECT_EQ(desktop.size(), c.expectUnmounter ? 0u : 1u) << c.type;
        // Forgetting happens on the main thread.
        EXPECT_TRUE(forgotten.empty());
        queue.drain();
        const bool ejected = c.expected.outcome == UnmountOutcome::unmounted();
        EXPECT_EQ(forgotten, ejected ? std::vector<std::string>{"/media/me/Vol"} : std::vector<std::string>{}) << c.type;

        // A share of our own always goes to the unmounter.
        unmounted.clear();
        desktop.clear();
        ejector.ejectOwnMount("/media/me/Vol");
        EXPECT_EQ(unmounted.size(), 1u);
        EXPECT_TRUE(desktop.empty());
    }
    EXPECT_EQ(UnmountOutcome::refused(EBUSY).text(), "refused(errno: " + std::to_string(EBUSY) + ")");
    EXPECT_EQ(UnmountOutcome::timedOut().text(), "timedOut");
}

}  // namespace ZORVIK_UNITY_ID

namespace ZORVIK_UNITY_ID {

// The desktop's SMB shares come after the mount table's entries, as ejectable network volumes with
// their account and server; the FUSE folder that holds them all is never one, and a share the
// table lists already is listed once.
TEST(LocalVolumeShares, TheDesktopsSharesAreNetworkVolumesAndItsFolderIsNone) {
    char pattern[] = "/tmp/zorvik-shares-XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);
    const auto table = (folder / "mountinfo").string();
    std::ofstream(table) << "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
                            "40 22 0:50 / /run/user/1000/gvfs rw,nosuid,nodev - fuse.gvfsd-fuse gvfsd-fuse rw\n";
    zorvik::app::VolumeSources sources;
    sources.mountTable = table;
    sources.fstab = (folder / "fstab").string();
    sources.env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    zorvik::netshares::MountedShare team;
    team.mountPoint = "/run/user/1000/gvfs/smb-share:server=nas,share=team,user=anna";
    team.host = "nas";
    team.share = "team";
    team.user = "anna";
    zorvik::netshares::MountedShare again = team;
    sources.shares = [&] { return std::vector{team, again}; };

    const auto entries = zorvik::app::listLocalVolumes(sources);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].path, FSPath::local("/"));
    EXPECT_EQ(entries[1].name, "team");
    EXPECT_EQ(entries[1].path, FSPath::local(team.mountPoint));
    EXPECT_EQ(entries[1].kind, VolumeEntry::Kind::network);
    EXPECT_TRUE(entries[1].isEjectable);
    EXPECT_EQ(entries[1].originText(), std::optional<std::string>("anna @ nas"));
    fs::remove_all(folder);
}

}  // namespace ZORVIK_UNITY_ID
