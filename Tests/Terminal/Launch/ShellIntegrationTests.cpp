#include "Terminal/Launch/SessionMark.h"
#include "Terminal/Launch/ShellIntegration.h"

#include "FileKitCore/AppSupportFolder.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Uuid.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

using namespace zorvik::terminal;
using zorvik::filekitcore::AppSupportFolder;
using zorvik::filekitcore::FSPath;
using zorvik::filekitcore::Uuid;
using zorvik::platform::testing::TempFolder;
namespace fs = std::filesystem;

namespace ZORVIK_UNITY_ID {

mode_t modeOf(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void touch(const fs::path& path, const std::string& text = "x") { std::ofstream(path, std::ios::binary) << text; }

struct SessionFolders : ::testing::Test {
    TempFolder base;
    fs::path terminal() const { return AppSupportFolder::url(base.path()) / "terminal"; }
};

TEST_F(SessionFolders, TwoSessionsOfOneProcessLieSideBySideOwnerOnly) {
    const Uuid first = Uuid::random(), second = Uuid::random();
    auto a = ShellIntegration::privateDirectory(4242, first, base.path());
    auto b = ShellIntegration::privateDirectory(4242, second, base.path());
    ASSERT_TRUE(a.has_value());
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(*a, terminal() / "4242" / first.upperText());
    EXPECT_EQ(*b, terminal() / "4242" / second.upperText());
    EXPECT_EQ(modeOf(terminal() / "4242"), 0700u);
    EXPECT_EQ(modeOf(*a), 0700u);
    EXPECT_EQ(modeOf(*b), 0700u);
}

TEST_F(SessionFolders, AProcessFolderAnotherProcessMadeIsTakenAndALooseModeNarrowed) {
    fs::create_directories(terminal() / "77");
    ::chmod((terminal() / "77").c_str(), 0755);
    auto made = ShellIntegration::privateDirectory(77, Uuid::random(), base.path());
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(modeOf(terminal() / "77"), 0700u);
}

TEST_F(SessionFolders, TwoProcessesMakingTheSameFoldersAtOnceBothSucceed) {
    // Both make every level of 32 fresh process folders; whoever loses a race finds the other's.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    auto makeAll = [&] {
        for (int pid = 100; pid < 132; ++pid)
            if (!ShellIntegration::privateDirectory(pid, Uuid::random(), base.path())) return false;
        return true;
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char c;
        ::close(go[1]);
        (void)::read(go[0], &c, 1);
        ::_exit(makeAll() ? 0 : 1);
    }
    ::close(go[0]);
    ::close(go[1]);  // both start now
    const bool ours = makeAll();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(ours);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int pid = 100; pid < 132; ++pid) {
        const fs::path folder = terminal() / std::to_string(pid);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2) << pid;
        EXPECT_EQ(modeOf(folder), 0700u);
    }
}

TEST_F(SessionFolders, AFileInThePlaceOfAFolderFailsWithItsError) {
    fs::create_directories(terminal());
    touch(terminal() / "5");
    auto made = ShellIntegration::privateDirectory(5, Uuid::random(), base.path());
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().code, ENOTDIR);
}

TEST_F(SessionFolders, WishFileHoldsThePathWithoutLineEndAndIsReplaced) {
    auto dir = ShellIntegration::privateDirectory(1, Uuid::random(), base.path());
    ASSERT_TRUE(dir.has_value());
    ASSERT_TRUE(ShellIntegration::writeWish(FSPath::local("/a/b"), *dir).has_value());
    EXPECT_EQ(contentOf(*dir / "cd"), "/a/b");
    EXPECT_EQ(modeOf(*dir / "cd"), 0600u);
    ASSERT_TRUE(ShellIntegration::writeWish(FSPath::local("/"), *dir).has_value());
    EXPECT_EQ(contentOf(*dir / "cd"), "/");
    // Bytes the shell would read specially are written as they are.
    const std::string odd = "/x/line\nbreak/'q\"/$(rm -rf ~)";
    ASSERT_TRUE(ShellIntegration::writeWish(FSPath::local(odd), *dir).has_value());
    EXPECT_EQ(contentOf(*dir / "cd"), odd);
    EXPECT_EQ(modeOf(*dir / "cd"), 0600u);
    // Nothing but the wish file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(*dir), fs::directory_iterator()), 1);
}

TEST_F(SessionFolders, AWriteIntoAMissingFolderFails) {
    auto written = ShellIntegration::writeWish(FSPath::local("/a"), base.path() / "missing");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().code, ENOENT);
}

TEST_F(SessionFolders, RemovingASessionFolderTakesALinkButNotWhatItPointsTo) {
    auto dir = ShellIntegration::privateDirectory(9, Uuid::random(), base.path());
    ASSERT_TRUE(dir.has_value());
    const fs::path outside = base.path() / "outside";
    fs::create_directories(outside / "inner");
    touch(outside / "inner" / "keep");
    fs::create_directories(*dir / "zsh" / "deep");
    touch(*dir / "zsh" / "deep" / "f");
    fs::create_directory_symlink(outside, *dir / "link");
    fs::create_directory_symlink(outside / "inner", *dir / "zsh" / "link2");
    ShellIntegration::removeSessionDirectory(dir->native() + "/");
    EXPECT_FALSE(fs::exists(fs::symlink_status(*dir)));
    EXPECT_TRUE(fs::exists(outside / "inner" / "keep"));
    EXPECT_TRUE(fs::is_directory(terminal() / "9"));
}

TEST_F(SessionFolders, RemovalRefusesEveryBrokenLevelOfThePattern) {
    const std::string uuid = Uuid::random().upperText();
    const fs::path app = AppSupportFolder::url(base.path());
    const fs::path cases[] = {
        app / "terminal" / "12" / "not-a-uuid",
        app / "terminal" / "12a" / uuid,
        app / "terminal" / "99999999999" / uuid,
        app / "terminals" / "12" / uuid,
        app / "Terminal" / "12" / uuid,
        app / "12" / uuid,
    };
    for (const auto& path : cases) {
        SCOPED_TRACE(path.native());
        fs::create_directories(path);
        touch(path / "f");
        ShellIntegration::removeSessionDirectory(path);
        EXPECT_TRUE(fs::exists(path / "f"));
    }
    // The same layout with every level right is removed.
    fs::create_directories(app / "terminal" / "-12" / uuid);
    ShellIntegration::removeSessionDirectory(app / "terminal" / "-12" / uuid);
    EXPECT_FALSE(fs::exists(app / "terminal" / "-12" / uuid));
}

// A child that waits until its pipe closes; reaped by stop().
struct LiveChild {
    pid_t pid = -1;
    int writeEnd = -1;
    LiveChild() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[1]);
            char c;
            while (::read(fds[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(fds[0]);
        writeEnd = fds[1];
    }
    ~LiveChild() {
        ::close(writeEnd);
        if (pid > 0) ::waitpid(pid, nullptr, 0);
    }
};

pid_t deadPid() {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

TEST_F(SessionFolders, SweepRemovesOnlyTheFoldersOfProcessesThatAreGone) {
    LiveChild child;
    ASSERT_GT(child.pid, 0);
    const pid_t dead = deadPid();
    long pidMax = 0;
    std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
    ASSERT_GT(pidMax, 0);
    const std::string own = std::to_string(::getpid());
    const std::string beyond = std::to_string(pidMax + 1);
    for (const std::string& name : {own, std::to_string(child.pid), std::to_string(dead), beyond})
        ASSERT_TRUE(ShellIntegration::privateDirectory(*ShellIntegration::int32Value(name), Uuid::random(), base.path()));
    fs::create_directories(terminal() / "notes");
    touch(terminal() / "readme");
    // A link named like a dead process goes as a link; its target stays.
    fs::create_directories(base.path() / "target");
    touch(base.path() / "target" / "keep");
    const std::string deadLink = std::to_string(pidMax + 2);
    fs::create_directory_symlink(base.path() / "target", terminal() / deadLink);

    ShellIntegration::cleanUpOrphans(base.path(), ::getpid());

    EXPECT_TRUE(fs::exists(terminal() / own));
    EXPECT_TRUE(fs::exists(terminal() / std::to_string(child.pid)));
    EXPECT_FALSE(fs::exists(terminal() / std::to_string(dead)));
    EXPECT_FALSE(fs::exists(terminal() / beyond));
    EXPECT_FALSE(fs::exists(fs::symlink_status(terminal() / deadLink)));
    EXPECT_TRUE(fs::exists(base.path() / "target" / "keep"));
    EXPECT_TRUE(fs::exists(terminal() / "notes"));
    EXPECT_TRUE(fs::exists(terminal() / "readme"));
}

TEST_F(SessionFolders, SweepWithoutAUsableTerminalFolderDoesNothing) {
    ShellIntegration::cleanUpOrphans(base.path(), 1);  // missing
    fs::create_directories(AppSupportFolder::url(base.path()));
    touch(terminal());  // a file where the folder belongs
    ShellIntegration::cleanUpOrphans(base.path(), 1);
    EXPECT_TRUE(fs::is_regular_file(terminal()));
}

TEST(SessionMarkMake, ThirtyTwoLowerCaseHexDigitsAndNewEachTime) {
    const SessionMark a = SessionMark::make(), b = SessionMark::make();
    for (const auto& mark : {a, b}) {
        ASSERT_EQ(mark.value.size(), 32u);
        for (char c : mark.value) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << mark.value;
    }
    EXPECT_NE(a, b);
}

TEST(Int32Value, AcceptsSignedDecimalsOnly) {
    EXPECT_EQ(ShellIntegration::int32Value("42"), 42);
    EXPECT_EQ(ShellIntegration::int32Value("+7"), 7);
    EXPECT_EQ(ShellIntegration::int32Value("-2147483648"), INT32_MIN);
    EXPECT_EQ(ShellIntegration::int32Value("2147483647"), INT32_MAX);
    for (const char* bad : {"", "+", "-", "2147483648", "1 ", " 1", "+-1", "0x1", "1a"})
        EXPECT_FALSE(ShellIntegration::int32Value(bad)) << bad;
}

}  // namespace ZORVIK_UNITY_ID
