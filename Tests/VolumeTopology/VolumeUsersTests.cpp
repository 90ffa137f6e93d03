#include "VolumeTopology/VolumeUsers.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using zorvik::volumetopology::ProcVolumeUsers;
using zorvik::volumetopology::VolumeUser;

// A process table of the test's own: each process a folder with the links and files /proc has.
class FakeProc {
public:
    FakeProc() {
        char pattern[] = "/tmp/zorvik-proc-XXXXXX";
        root = ::mkdtemp(pattern);
    }
    ~FakeProc() { fs::remove_all(root); }

    fs::path process(int pid, const std::string& name) {
        const fs::path folder = root / std::to_string(pid);
        fs::create_directories(folder / "fd");
        if (!name.empty()) std::ofstream(folder / "comm") << name << "\n";
        fs::create_symlink("/", folder / "root");
        fs::create_symlink("/home/me", folder / "cwd");
        return folder;
    }
    static void relink(const fs::path& link, const std::string& target) {
        fs::remove(link);
        fs::create_symlink(target, link);
    }

    fs::path root;
};

TEST(ProcVolumeUsers, FindsEveryWayAProcessHoldsAVolume) {
    FakeProc proc;
    FakeProc::relink(proc.process(100, "shell") / "cwd", "/media/me/Stick/photos");
    fs::create_symlink("/media/me/Stick/big.iso (deleted)", proc.process(20, "copier") / "fd" / "7");
    std::ofstream(proc.process(300, "player") / "maps")
        << "7f00-7f10 r--p 00000000 08:01 1234       /media/me/Stick/lib.so\n";
    FakeProc::relink(proc.process(400, "") / "root", "/media/me/Stick");
    FakeProc::relink(proc.process(500, "other") / "cwd", "/media/me/Stick2");  // another volume of a longer name
    FakeProc::relink(proc.process(::getpid(), "self") / "cwd", "/media/me/Stick");
    proc.process(600, "idle");
    fs::create_directories(proc.root / "self");

    const std::vector<VolumeUser> expected{{20, "copier"}, {100, "shell"}, {300, "player"}, {400, "pid 400"}};
    EXPECT_EQ(ProcVolumeUsers(proc.root.string()).users("/media/me/Stick/"), expected);
    EXPECT_TRUE(ProcVolumeUsers(proc.root.string()).users("/media/me/Elsewhere").empty());
    EXPECT_TRUE(ProcVolumeUsers((proc.root / "missing").string()).users("/media/me/Stick").empty());
}

}  // namespace ZORVIK_UNITY_ID
