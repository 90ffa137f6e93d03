// How the mode ends a process: a refused home, a violation in the key map's trash and a missing
// trash folder, seen through a small program started on a real test volume.

#include "AppShell/UITestHost/TestVolume.h"
#include "Support/BuildPaths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;

struct ProbeRun {
    int status = -1;
    std::string out;
    std::string err;
    std::string firstErrLine() const { return err.substr(0, err.find('\n')); }
};

std::string slurp(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs the probe with the test home's launch arguments; `dataHome` replaces XDG_DATA_HOME.
ProbeRun runProbe(std::vector<std::string> arguments, const std::optional<std::string>& dataHome = std::nullopt) {
    const std::vector<std::string> launch = {"-ZorvikTestHome", "/mnt/ZORV-UI-3f2a9c01/h", "-ZorvikTestToken",
                                             uitestvolume::token};
    std::vector<std::string> all{std::string(ZORVIK_UITEST_HOST_PROBE)};
    all.insert(all.end(), arguments.begin(), arguments.end());
    all.insert(all.end(), launch.begin(), launch.end());
    arguments = std::move(all);
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        if (!dataHome || !std::string_view(*e).starts_with("XDG_DATA_HOME=")) envText.emplace_back(*e);
    }
    if (dataHome) envText.push_back("XDG_DATA_HOME=" + *dataHome);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/mnt/probe.out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/mnt/probe.err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ProbeRun run;
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    if (spawned != 0) return run;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = slurp("/mnt/probe.out");
    run.err = slurp("/mnt/probe.err");
    return run;
}

const std::string keymapFolder = "/mnt/ZORV-UI-3f2a9c01/h/.local/share/Zorvik";
const std::string keymapFile = keymapFolder + "/keymap.json";

void placeKeymapFile() {
    fs::create_directories(keymapFolder);
    std::ofstream(keymapFile) << "{\"version\": 1, \"bindings\": {}}\n";
}

TEST(UITestHostProbe, RefusedHomeEndsWith78) {
    ZORVIK_ON_TEST_VOLUME(
        [] {
            const auto run = runProbe({"admit"});
            EXPECT_EQ(run.status, 78) << run.err;
            EXPECT_EQ(run.firstErrLine(), "Zorvik UITest: Test-Home abgelehnt: notMounted");
            EXPECT_EQ(run.out, "");
        },
        false);
}

TEST(UITestHostProbe, KeymapTrashOfAMissingFolderEndsWith70) {
    ZORVIK_ON_TEST_VOLUME([] {
        EXPECT_EQ(runProbe({"admit"}).out, "admitted /mnt/ZORV-UI-3f2a9c01/h\n");
        const auto run = runProbe({"keymapTrash", "/mnt/ZORV-UI-3f2a9c01/h/missing/keymap.json"});
        EXPECT_EQ(run.status, 70) << run.err;
        EXPECT_EQ(run.firstErrLine(),
                  "Zorvik UITest: Schreibriegel verletzt: keymapTrash /mnt/ZORV-UI-3f2a9c01/h/missing/keymap.json");
        EXPECT_EQ(run.out, "");
    });
}

TEST(UITestHostProbe, KeymapResetLandsInTheVolumesTrash) {
    ZORVIK_ON_TEST_VOLUME([] {
        placeKeymapFile();
        const auto run = runProbe({"reset"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "landed /mnt/ZORV-UI-3f2a9c01/.Trash-" + std::to_string(::geteuid()) + "/files/keymap.json\n");
        EXPECT_EQ(run.err.find("Zorvik UITest"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(keymapFile));
    });
}

TEST(UITestHostProbe, HomeTrashOffTheVolumeEndsWith70AndMovesNothing) {
    ZORVIK_ON_TEST_VOLUME([] {
        placeKeymapFile();
        // A data folder on the volume's own device but outside its root, as the user's home trash.
        fs::create_directories("/mnt/ZORV-UI-3f2a9c01/elsewhere");
        fs::create_directories("/mnt/data");
        ASSERT_EQ(::mount("/mnt/ZORV-UI-3f2a9c01/elsewhere", "/mnt/data", nullptr, MS_BIND, nullptr), 0);
        const auto run = runProbe({"reset"}, "/mnt/data");
        EXPECT_EQ(run.status, 70) << run.err;
        EXPECT_EQ(run.firstErrLine(), "Zorvik UITest: Schreibriegel verletzt: keymapTrash /mnt/data/Trash");
        EXPECT_TRUE(fs::exists(keymapFile));
    });
}

TEST(UITestHostProbe, NoTrashFolderIsReportedAndTheProcessGoesOn) {
    ZORVIK_ON_TEST_VOLUME([] {
        placeKeymapFile();
        // Nothing can be created on the volume any more, so it has no trash folder.
        ASSERT_EQ(::mount(nullptr, uitestvolume::volumeRoot, nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                          nullptr),
                  0);
        const auto run = runProbe({"reset"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.firstErrLine(), "Zorvik UITest: Papierkorb nicht ermittelbar: " + keymapFile);
        EXPECT_EQ(run.out, "failed " + std::to_string(ENOTSUP) + "\n");
        EXPECT_TRUE(fs::exists(keymapFile));
    });
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
