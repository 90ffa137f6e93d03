// The built zvik against a listener of the test's own in a temporary runtime folder; its start of the
// application when nobody listens; the live operations of its environment.

#include "Platform/InstanceSocket/InstanceFrame.h"
#include "Support/BuildPaths.h"
#include "Platform/TempFolder.h"
#include "TestListener.h"
#include "Zvik/ZvikEnvironment.h"
#include "Zvik/ZvikHandOver.h"
#include "Zvik/ZvikLaunch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

using namespace zorvik::zvik;
using zorvik::zvik::testing::TestListener;
namespace fs = std::filesystem;

namespace ZORVIK_UNITY_ID {

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

struct Input {
    enum class Kind { terminal, pipe, file, closed } kind = Kind::terminal;
    std::string content;  // pipe: what is written; file: the file's path
};

struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

class ZvikProgramTest : public ::testing::Test {
protected:
    ZvikProgramTest() {
        std::signal(SIGPIPE, SIG_IGN);  // zvik may end before it has read all its input
        runtime = temp.path() / "run";
        data = temp.path() / "data";
        work = temp.path() / "work";
        for (const auto& folder : {runtime, data, work}) fs::create_directories(folder);
        ::chmod(runtime.c_str(), 0700);
        lists = data / "Zorvik/lists";
        program = ZVIK_PROGRAM;
    }

    Ran run(const std::vector<std::string>& arguments, const Input& input = {}) {
        std::vector<std::string> environment{"XDG_RUNTIME_DIR=" + runtime.string(), "XDG_DATA_HOME=" + data.string(),
                                             "HOME=" + temp.path().string(), "PATH=/usr/bin:/bin", "LANG=C.UTF-8",
                                             "PWD=" + work.string()};
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args{program.string()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        const fs::path outFile = temp.path() / "stdout";
        const fs::path errFile = temp.path() / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int pipeFds[2] = {-1, -1};
        int terminal = -1;
        int terminalSide = -1;
        switch (input.kind) {
        case Input::Kind::terminal: {
            terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            EXPECT_GE(terminal, 0);
            ::grantpt(terminal);
            ::unlockpt(terminal);
            terminalSide = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
            posix_spawn_file_actions_adddup2(&actions, terminalSide, 0);
            break;
        }
        case Input::Kind::pipe:
            EXPECT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
            posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
            break;
        case Input::Kind::file:
            posix_spawn_file_actions_addopen(&actions, 0, input.content.c_str(), O_RDONLY, 0);
            break;
        case Input::Kind::closed: posix_spawn_file_actions_addclose(&actions, 0); break;
        }
        pid_t pid = 0;
        const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(rc, 0) << std::strerror(rc);
        if (input.kind == Input::Kind::pipe) {
            ::close(pipeFds[0]);
            std::string_view rest = input.content;
            while (!rest.empty()) {
                const ssize_t n = ::write(pipeFds[1], rest.data(), rest.size());
                if (n <= 0) break;
                rest.remove_prefix(static_cast<std::size_t>(n));
            }
            ::close(pipeFds[1]);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        for (const int fd : {terminal, terminalSide})
            if (fd >= 0) ::close(fd);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, contentOf(outFile), contentOf(errFile)};
    }

    std::vector<fs::path> listFiles() const {
        std::vector<fs::path> files;
        if (fs::exists(lists))
            for (const auto& entry : fs::directory_iterator(lists)) files.push_back(entry.path());
        return files;
    }

    // The one list file, checked for its modes; its bytes.
    std::string onlyListFile(std::string* id = nullptr) {
        const auto files = listFiles();
        EXPECT_EQ(files.size(), 1u);
        if (files.empty()) return {};
        EXPECT_EQ(modeOf(lists), 0700u);
        EXPECT_EQ(modeOf(files[0]), 0600u);
        if (id) *id = files[0].filename();
        return contentOf(files[0]);
    }

    // A copy of zvik in <temp>/prefix/bin with its app-info.json, laid out as an installed copy.
    fs::path installCopy() {
        const auto prefix = temp.path() / "prefix";
        fs::create_directories(prefix / "bin");
        fs::create_directories(prefix / "share/zorvik");
        fs::copy_file(ZVIK_PROGRAM, prefix / "bin/zvik");
        ::chmod((prefix / "bin/zvik").c_str(), 0755);
        std::ofstream(prefix / "share/zorvik/app-info.json")
            << R"({"identifier": "quintaris.zorvik", "shortVersion": "9.9", "build": "7"})";
        program = prefix / "bin/zvik";
        return prefix;
    }

    zorvik::platform::testing::TempFolder temp;
    fs::path runtime, data, work, lists, program;
};

TEST_F(ZvikProgramTest, HandsOverPathsAsFileURLsByteForByte) {
    TestListener listener(runtime);
    ASSERT_TRUE(listener.listening());
    const std::string odd = "a b%\xff\n#?";
    fs::create_directories(work / odd);
    std::ofstream(work / "file.txt").put('x');
    const auto ran = run({odd, "file.txt"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, "");
    const auto requests = listener.requests();
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_EQ(requests[0].size(), 2u);
    EXPECT_EQ(requests[0][0], "file://" + work.string() + "/a%20b%25%FF%0A%23%3F/");
    EXPECT_EQ(zorvik::platform::pathOfFileURL(requests[0][0]), work.string() + "/" + odd + "/");
    EXPECT_EQ(requests[0][1], "file://" + work.string() + "/file.txt");
}

TEST_F(ZvikProgramTest, StandardInputDecidesBetweenPathsAndAList) {
    TestListener listener(runtime);
    std::ofstream(work / "a").put('x');
    const std::string workURL = "file://" + work.string() + "/";

    // A pipe without arguments is a list for the active pane.
    auto ran = run({}, {Input::Kind::pipe, "a\n/b\n"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    std::string id;
    EXPECT_EQ(onlyListFile(&id), std::string("v1 complete\0", 12) + work.string() + "/a" + '\0' + "/b" + '\0');
    ASSERT_EQ(listener.requests().size(), 1u);
    EXPECT_EQ(listener.requests()[0], std::vector<std::string>{"zorvik://list?id=" + id + "&side=active"});
    fs::remove(lists / id);

    // A file with -0 -o: NUL-separated, for the other side.
    const auto input = temp.path() / "input";
    std::ofstream(input) << std::string("/x y\n\0/z\0", 9);
    ran = run({"-0", "-o"}, {Input::Kind::file, input.string()});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(onlyListFile(&id), std::string("v1 complete\0/x y\n\0/z\0", 21));
    EXPECT_EQ(listener.requests()[1], std::vector<std::string>{"zorvik://list?id=" + id + "&side=other"});
    fs::remove(lists / id);

    // With a path argument, redirected input is ignored.
    EXPECT_EQ(run({"a"}, {Input::Kind::file, input.string()}).status, 0);
    EXPECT_EQ(listener.requests()[2], std::vector<std::string>{"file://" + work.string() + "/a"});

    // A terminal or a closed standard input: the current folder; a list request is a usage error.
    EXPECT_EQ(run({}, {Input::Kind::terminal, {}}).status, 0);
    EXPECT_EQ(run({}, {Input::Kind::closed, {}}).status, 0);
    EXPECT_EQ(listener.requests()[3], std::vector<std::string>{workURL});
    EXPECT_EQ(listener.requests()[4], std::vector<std::string>{workURL});
    for (const auto kind : {Input::Kind::terminal, Input::Kind::closed}) {
        ran = run({"-o"}, {kind, {}});
        EXPECT_EQ(ran.status, 64);
        EXPECT_EQ(ran.err, "usage: zvik [path1 [path2]]\n");
    }
    EXPECT_EQ(listener.requests().size(), 5u);
    EXPECT_TRUE(listFiles().empty());
}

TEST_F(ZvikProgramTest, ARefusedListIsRemovedAndReported) {
    TestListener listener(runtime, zorvik::platform::instanceReplyRefused);
    const auto ran = run({}, {Input::Kind::pipe, "/x\n"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "zvik: hand-over to Zorvik failed: " + std::string(std::strerror(EACCES)) + "\n");
    EXPECT_EQ(listener.requests().size(), 1u);
    EXPECT_TRUE(listFiles().empty());
}

TEST_F(ZvikProgramTest, AListenerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a listener as another user";
    // The other user must reach the socket's folder.
    ::chmod(temp.path().c_str(), 0755);
    ::chmod(runtime.c_str(), 0777);
    fs::create_directories(runtime / "zorvik");
    ::chmod((runtime / "zorvik").c_str(), 0777);
    const std::string socket = (runtime / "zorvik/instance.sock").string();
    int ready[2];
    int stop[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(stop, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(stop[1]);
        ::close(ready[0]);
        ::setgroups(0, nullptr);
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) ::_exit(3);
        [[maybe_unused]] ssize_t n = ::write(ready[1], "r", 1);
        char c;
        n = ::read(stop[0], &c, 1);  // until the test closes its end
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the other user's listener did not start";
    const auto ran = run({"/"});
    ::close(stop[1]);
    ::close(ready[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "zvik: hand-over to Zorvik failed: " + std::string(std::strerror(EACCES)) + "\n");
}

// When nobody listens, zvik starts the application of the instance that runs already, found among all
// processes of the user: a test of the start must not meet the machine's own. These run zvik's body
// in this process over the live world, but with no running instance and the test's runtime folder.
class ZvikLaunchTest : public ZvikProgramTest {
protected:
    Ran launch(const std::vector<std::string>& arguments) {
        Ran ran;
        auto environment = ZvikEnvironment::live();
        environment.executablePath = [zvik = program.string()] { return zvik; };
        environment.stdinMode = [] { return std::optional<std::uint32_t>(S_IFCHR | 0620); };
        environment.runningInstances = [this](const std::string& identifier) {
            instancesAskedFor.push_back(identifier);
            return std::vector<ZvikInstance>{};
        };
        environment.open = [env = testEnvironment()](const std::vector<std::string>& urls,
                                                     const std::function<std::string()>& application) {
            return openWithApplication(urls, application, env);
        };
        environment.preferredLanguage = [] { return std::optional<std::string>(); };
        environment.standardOutput = [&ran](std::string_view text) { ran.out.append(text).append("\n"); };
        environment.standardError = [&ran](std::string_view text) { ran.err.append(text).append("\n"); };
        std::vector<std::string> argv{program.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ran.status = ZvikHandOver::run(argv, environment);
        return ran;
    }

    zorvik::platform::EnvLookup testEnvironment() const {
        return [runtime = runtime.string(), home = temp.path().string()](std::string_view name) -> std::optional<std::string> {
            if (name == "XDG_RUNTIME_DIR") return runtime;
            if (name == "HOME") return home;
            return std::nullopt;
        };
    }

    std::vector<std::string> instancesAskedFor;
};

TEST_F(ZvikLaunchTest, StartsTheApplicationWhenNobodyListens) {
    const auto prefix = installCopy();
    const auto started = temp.path() / "started";
    // The stand-in reports its argument count, session, pid and standard input in a file it
    // renames into place, then the test listens.
    const auto errors = temp.path() / "started.err";
    std::ofstream(prefix / "bin/zorvik") << "#!/bin/sh\nexec 2>'" << errors.string() << "'\nn=$#\nset -- $(cat /proc/$$/stat)\n"
                                          << "echo \"$n $6 $$ $(readlink /proc/$$/fd/0)\" > '" << started.string()
                                          << ".part' && mv '" << started.string() << ".part' '" << started.string()
                                          << "'\n";
    ::chmod((prefix / "bin/zorvik").c_str(), 0755);

    std::string report;
    std::unique_ptr<TestListener> listener;
    std::thread application([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(started) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!fs::exists(started)) return;
        std::ifstream in(started);
        std::getline(in, report);
        listener = std::make_unique<TestListener>(runtime);
    });
    const auto ran = launch({"/"});
    application.join();
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(instancesAskedFor, std::vector<std::string>{"quintaris.zorvik"});
    ASSERT_TRUE(listener) << "the stand-in did not report; what it wrote to its standard error: "
                          << (fs::exists(errors) ? contentOf(errors) : std::string("(nothing: it did not start)"));
    EXPECT_EQ(listener->requests(), std::vector<std::vector<std::string>>{{"file:///"}});
    unsigned args = 99;
    long session = 0;
    long pid = 1;
    char input[64] = {};
    ASSERT_EQ(std::sscanf(report.c_str(), "%u %ld %ld %63s", &args, &session, &pid, input), 4) << report;
    EXPECT_EQ(args, 0u);
    EXPECT_EQ(session, pid);  // a session of its own
    EXPECT_STREQ(input, "/dev/null");
    ::waitpid(static_cast<pid_t>(pid), nullptr, 0);  // a child of this process, ended once it reported
}

TEST_F(ZvikLaunchTest, AStartThatFailsIsReported) {
    const auto prefix = installCopy();
    std::ofstream(prefix / "bin/zorvik") << "#!/bin/sh\nexit 3\n";
    ::chmod((prefix / "bin/zorvik").c_str(), 0755);
    const auto ran = launch({"/"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "zvik: hand-over to Zorvik failed: " + std::string(std::strerror(ENOENT)) + "\n");

    fs::remove(prefix / "bin/zorvik");
    EXPECT_EQ(launch({"/"}).status, 1);
}

TEST_F(ZvikProgramTest, VersionAndMissingApplication) {
    installCopy();
    auto ran = run({"--version"});
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, "zvik 9.9 (7)\n");
    fs::remove(temp.path() / "prefix/share/zorvik/app-info.json");
    ran = run({"--version"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "zvik: Zorvik not found (zvik belongs beside zorvik in <prefix>/bin, with <prefix>/share/zorvik/app-info.json).\n");
}

TEST_F(ZvikProgramTest, LinksNoQtICUOrOpenSSL) {
    const std::string command = "readelf -d '" + std::string(ZVIK_PROGRAM) + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 4096> buffer{};
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
    ASSERT_EQ(::pclose(pipe), 0) << "readelf failed";
    EXPECT_NE(output.find("(NEEDED)"), std::string::npos);
    for (const char* library : {"Qt", "libicu", "libssl", "libcrypto"})
        EXPECT_EQ(output.find(library), std::string::npos) << library << " in\n" << output;
}

TEST(ZvikLiveEnvironmentTest, WritesExactlyOneLineFeed) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ZvikEnvironment::writeLine(fds[1], "x\n");
    ZvikEnvironment::writeLine(fds[1], "");
    ZvikEnvironment::writeLine(fds[1], "y");
    ::close(fds[1]);
    char buffer[16] = {};
    EXPECT_EQ(::read(fds[0], buffer, sizeof buffer), 6);
    EXPECT_EQ(std::string(buffer, 6), "x\n\n\ny\n");
    ::close(fds[0]);
}

TEST(ZvikLiveEnvironmentTest, SameFileFollowsLinks) {
    zorvik::platform::testing::TempFolder temp;
    const auto target = temp.path() / "target";
    std::ofstream(target).put('x');
    fs::create_symlink(target, temp.path() / "link");
    fs::create_symlink(temp.path() / "gone", temp.path() / "dangling");
    EXPECT_TRUE(ZvikEnvironment::liveSameFile((temp.path() / "link").string(), target.string()));
    EXPECT_FALSE(ZvikEnvironment::liveSameFile((temp.path() / "dangling").string(), (temp.path() / "gone").string()));
    EXPECT_FALSE(ZvikEnvironment::liveSameFile((temp.path() / "missing").string(), target.string()));
    EXPECT_FALSE(ZvikEnvironment::liveSameFile(temp.path().string(), target.string()));
}

TEST(ZvikLiveEnvironmentTest, PreferredLanguageFromTheLocaleVariables) {
    using Vars = std::map<std::string, std::string>;
    const std::vector<std::pair<Vars, std::optional<std::string>>> cases{
        {{{"LANGUAGE", "de_CH:en"}, {"LANG", "en_US.UTF-8"}}, "de_CH"},
        {{{"LANGUAGE", ""}, {"LC_ALL", "fr_FR.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, "fr_FR.UTF-8"},
        {{{"LC_MESSAGES", "de_AT.UTF-8"}, {"LANG", "en_GB.UTF-8"}}, "de_AT.UTF-8"},
        {{{"LANG", "de_DE.UTF-8"}}, "de_DE.UTF-8"},
        {{{"LC_ALL", "C"}, {"LANG", "de_DE.UTF-8"}}, std::nullopt},
        {{{"LANG", "C.UTF-8"}}, std::nullopt},
        {{{"LANG", "POSIX"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& [vars, expected] : cases) {
        const zorvik::platform::EnvLookup lookup = [&vars](std::string_view name) -> std::optional<std::string> {
            const auto found = vars.find(std::string(name));
            if (found == vars.end()) return std::nullopt;
            return found->second;
        };
        EXPECT_EQ(ZvikEnvironment::languageFrom(lookup), expected) << expected.value_or("(none)");
    }
}

TEST(ZvikLiveEnvironmentTest, AppInfoMustBeAnObject) {
    zorvik::platform::testing::TempFolder temp;
    const auto file = temp.path() / "app-info.json";
    std::ofstream(file) << R"(["quintaris.zorvik"])";
    EXPECT_EQ(ZvikEnvironment::liveReadAppInfo(file.string()), std::nullopt);
    EXPECT_EQ(ZvikEnvironment::liveReadAppInfo((temp.path() / "missing").string()), std::nullopt);
    std::ofstream(file) << R"({"identifier": "quintaris.zorvik"})";
    EXPECT_EQ(ZvikEnvironment::liveReadAppInfo(file.string()), (nlohmann::json{{"identifier", "quintaris.zorvik"}}));
}

TEST(ZvikLiveEnvironmentTest, FindsRunningInstancesOfItsIdentifier) {
    zorvik::platform::testing::TempFolder temp;
    const auto prefix = temp.path() / "prefix";
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "share/zorvik");
    fs::copy_file("/bin/sleep", prefix / "bin/zorvik");
    std::ofstream(prefix / "share/zorvik/app-info.json") << R"({"identifier": "quintaris.zorvik-brimvale"})";
    const std::string program = (prefix / "bin/zorvik").string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("30"), nullptr};
    const auto before = std::chrono::system_clock::now() - std::chrono::seconds(2);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    const auto instances = ZvikEnvironment::liveRunningInstances("quintaris.zorvik-brimvale");
    const auto others = ZvikEnvironment::liveRunningInstances("quintaris.zorvik");
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    const auto found = std::find_if(instances.begin(), instances.end(), [&](const auto& i) { return i.pid == pid; });
    ASSERT_NE(found, instances.end());
    EXPECT_EQ(found->bundleURL, fs::canonical(prefix).string());
    ASSERT_TRUE(found->launchDate);
    EXPECT_GT(*found->launchDate, before);
    EXPECT_LT(*found->launchDate, std::chrono::system_clock::now() + std::chrono::seconds(2));
    EXPECT_TRUE(std::none_of(others.begin(), others.end(), [&](const auto& i) { return i.pid == pid; }));
}

}  // namespace
