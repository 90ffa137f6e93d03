#include "Terminal/Emulator/PtyProcess.h"
#include "Terminal/Emulator/TerminalEngine.h"
#include "Terminal/Launch/LaunchSpec.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <memory>
#include <future>

using namespace zorvik::terminal;
namespace fs = std::filesystem;

namespace ZORVIK_UNITY_ID {

using namespace std::chrono_literals;

LaunchSpec shellSpec(const std::string& shell, const std::string& script, std::map<std::string, std::string> env = {}) {
    LaunchSpec spec;
    spec.executable = shell;
    spec.execName = fs::path(shell).filename().string();
    spec.args = {"-c", script};
    spec.environment = env.empty() ? std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}, {"HOME", "/"}} : std::move(env);
    spec.kind = ShellKind::other("sh");
    return spec;
}

struct TempFolder {
    fs::path path;
    TempFolder() {
        char tmpl[] = "/tmp/zorvik-pty-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Output of the process until `done` holds for it or the output ends; a bounded wait on the
// terminal and the process descriptor, never a timed sleep.
struct Reader {
    PtyProcess& process;
    std::string output;
    explicit Reader(PtyProcess& p) : process(p) {}

    bool until(const std::function<bool(const std::string&)>& done, std::chrono::seconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done(output)) {
            if (process.outputEnded()) return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= 0ms) return false;
            pollfd fds[1] = {{process.masterFd(), POLLIN, 0}};
            ::poll(fds, 1, static_cast<int>(left.count()));
            process.readAvailable(8ms, [&](std::span<const std::uint8_t> b) { output.append(b.begin(), b.end()); });
        }
        return true;
    }
    bool contains(const std::string& s) {
        return until([&](const std::string& out) { return out.find(s) != std::string::npos; });
    }
    bool toEnd() { return until([](const std::string&) { return false; }) || process.outputEnded(); }
};

std::unique_ptr<PtyProcess> started(const LaunchSpec& spec, const fs::path& folder = "/", PtyWindowSize size = {24, 80}) {
    auto result = PtyProcess::start(spec, folder, size);
    if (!result) ADD_FAILURE() << result.error().describe();
    return result ? std::move(*result) : nullptr;
}

std::string sh = "/bin/sh";
std::string bash = "/bin/bash";

TEST(PtyProcess, ExecFailuresAreReportedBeforeStartReturns) {
    TempFolder folder;
    const fs::path plain = folder.path / "plain";
    std::ofstream(plain) << "echo hi\n";
    ::chmod(plain.c_str(), 0644);
    struct Row {
        std::string executable;
        int expected;
    };
    const Row rows[] = {{(folder.path / "missing").string(), ENOENT}, {plain.string(), EACCES}, {folder.path.string(), EACCES}};
    for (const Row& row : rows) {
        LaunchSpec spec = shellSpec(row.executable, "true");
        auto result = PtyProcess::start(spec, "/", {24, 80});
        ASSERT_FALSE(result.has_value()) << row.executable;
        EXPECT_EQ(result.error(), PtyStartError(row.expected, row.executable));
        EXPECT_EQ(result.error().errnoValue(), row.expected);
    }
}

TEST(PtyProcess, ArgumentZeroExactEnvironmentAndStartFolder) {
    TempFolder folder;
    for (const std::string& shell : {sh, bash}) {
        LaunchSpec spec = shellSpec(shell, "tr '\\0' '|' < /proc/$$/cmdline; echo; env; echo PWD=$(pwd); echo =$((40+2))=",
                                    {{"HOME", folder.path.string()}, {"ZORVIK_ONE", "a b"}, {"PATH", "/usr/bin:/bin"}});
        spec.execName = "-zorvik-shell";
        auto process = started(spec, folder.path);
        ASSERT_TRUE(process);
        Reader reader(*process);
        ASSERT_TRUE(reader.contains("=42=")) << reader.output;
        EXPECT_NE(reader.output.find("-zorvik-shell|-c|"), std::string::npos) << reader.output;
        EXPECT_NE(reader.output.find("ZORVIK_ONE=a b\r\n"), std::string::npos);
        EXPECT_NE(reader.output.find("PWD=" + folder.path.string() + "\r\n"), std::string::npos) << reader.output;
        // Nothing inherited: only the given variables and what the shell itself sets.
        EXPECT_EQ(reader.output.find("GTEST"), std::string::npos);
        EXPECT_EQ(reader.output.find("TERM="), std::string::npos);
        EXPECT_EQ(process->waitExit(), 0);
    }
    // A start folder that does not exist: the environment's HOME, else "/".
    LaunchSpec home = shellSpec(sh, "echo PWD=$(pwd)", {{"HOME", folder.path.string()}});
    auto p1 = started(home, folder.path / "gone");
    Reader r1(*p1);
    EXPECT_TRUE(r1.contains("PWD=" + folder.path.string() + "\r\n")) << r1.output;
    LaunchSpec noHome = shellSpec(sh, "echo PWD=$(pwd)", {{"HOME", (folder.path / "gone").string()}});
    auto p2 = started(noHome, folder.path / "gone");
    Reader r2(*p2);
    EXPECT_TRUE(r2.contains("PWD=/\r\n")) << r2.output;
    p1->waitExit();
    p2->waitExit();
}

TEST(PtyProcess, SignalsResetOnlyTerminalDescriptorsAndUTF8) {
    // This process ignores SIGPIPE and blocks SIGUSR1; the child starts with neither, and with
    // none of this process's descriptors.
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &before);
    sigset_t block, oldMask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &block, &oldMask);
    const int stray = ::open("/dev/null", O_RDONLY);  // inherited by a plain fork
    LaunchSpec spec = shellSpec(sh,
                                "yes | head -1; grep -E '^Sig(Ign|Blk)' /proc/self/status; ls /proc/self/fd | tr '\\n' ' '; echo; "
                                "stty -a | grep -o -- '-*iutf8'; echo END",
                                {{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}});
    auto process = started(spec);
    ::close(stray);
    ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    ::sigaction(SIGPIPE, &before, nullptr);
    ASSERT_TRUE(process);
    Reader reader(*process);
    ASSERT_TRUE(reader.contains("END")) << reader.output;
    EXPECT_NE(reader.output.find("y\r\n"), std::string::npos);  // yes ended by SIGPIPE
    EXPECT_NE(reader.output.find("SigIgn:\t0000000000000000"), std::string::npos) << reader.output;
    EXPECT_NE(reader.output.find("SigBlk:\t0000000000000000"), std::string::npos) << reader.output;
    // ls sees the terminal, its pipe and its own listing of the folder: nothing else came along.
    EXPECT_NE(reader.output.find("\r\n0 1 2 3 \r\n"), std::string::npos) << reader.output;
    EXPECT_NE(reader.output.find("\r\niutf8\r\n"), std::string::npos) << reader.output;
    EXPECT_EQ(process->waitExit(), 0);

    LaunchSpec latin = shellSpec(sh, "stty -a | grep -o -- '-*iutf8'; echo END", {{"PATH", "/usr/bin:/bin"}, {"LANG", "de_DE"}});
    auto p2 = started(latin);
    Reader r2(*p2);
    ASSERT_TRUE(r2.contains("END"));
    EXPECT_NE(r2.output.find("-iutf8"), std::string::npos) << r2.output;
    p2->waitExit();
}

TEST(PtyProcess, WindowSizeFollowsResize) {
    auto process = started(shellSpec(bash, "stty size; read line; stty size; echo END"), "/", {30, 100});
    ASSERT_TRUE(process);
    Reader reader(*process);
    ASSERT_TRUE(reader.contains("30 100\r\n")) << reader.output;
    ASSERT_TRUE(process->resize({41, 132}));
    const std::string enter = "\r";
    process->write(TerminalEngine::asBytes(enter));
    const bool ended = reader.contains("END");
    const int status = process->waitExit();
    ASSERT_TRUE(ended) << reader.output << " status " << status;
    EXPECT_NE(reader.output.find("41 132\r\n"), std::string::npos) << reader.output;
}

TEST(PtyProcess, EndOfOutputAndWaitStatus) {
    auto three = started(shellSpec(sh, "echo bye; exit 3"));
    Reader r3(*three);
    EXPECT_TRUE(r3.toEnd());
    EXPECT_TRUE(three->outputEnded());  // EIO once the last writer is gone
    EXPECT_NE(r3.output.find("bye"), std::string::npos);
    const int status = three->waitExit();
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_FALSE(three->running());

    auto hup = started(shellSpec(sh, "echo ready; kill -HUP $$; sleep 100"));
    Reader rh(*hup);
    ASSERT_TRUE(rh.contains("ready"));
    const int hupStatus = hup->waitExit();
    EXPECT_TRUE(WIFSIGNALED(hupStatus));
    EXPECT_EQ(WTERMSIG(hupStatus), SIGHUP);
}

// What waits is counted: the terminal's echo of typed input once it has come, nothing once it is
// read, nothing after the end.
TEST(PtyProcess, OutputWaitingIsTheEchoNotYetRead) {
    auto process = started(shellSpec(sh, "stty -icanon; echo ready; head -c 1 >/dev/null; echo done"));
    ASSERT_TRUE(process);
    Reader reader(*process);
    ASSERT_TRUE(reader.contains("ready"));
    EXPECT_FALSE(process->outputWaiting());
    ASSERT_TRUE(process->write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("x"), 1)));
    pollfd fds[1] = {{process->masterFd(), POLLIN, 0}};
    ASSERT_EQ(::poll(fds, 1, 20000), 1);
    EXPECT_TRUE(process->outputWaiting());
    EXPECT_TRUE(reader.toEnd());
    EXPECT_NE(reader.output.find("xdone"), std::string::npos) << reader.output;
    EXPECT_FALSE(process->outputWaiting());
}

TEST(PtyProcess, ForegroundGroupInputModeAndBackgroundHolder) {
    auto process = started(shellSpec(bash, "set -m; sleep 100 & echo BG=$!; sleep 100; echo after"));
    ASSERT_TRUE(process);
    Reader reader(*process);
    ASSERT_TRUE(reader.contains("BG=")) << reader.output;
    EXPECT_EQ(process->processGroup(), process->pid());
    EXPECT_EQ(process->sessionId(), process->pid());
    // The foreground sleep runs in a group of its own (job control is on).
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (process->foregroundGroup() == process->pid() && std::chrono::steady_clock::now() < deadline) {
        pollfd none[1] = {{-1, 0, 0}};
        ::poll(none, 0, 1);  // yields between checks of the terminal's foreground group
    }
    const pid_t foreground = process->foregroundGroup();
    EXPECT_GT(foreground, 0);
    EXPECT_NE(foreground, process->pid());
    const auto mode = process->inputMode();
    ASSERT_TRUE(mode);
    EXPECT_TRUE(mode->canonical);
    EXPECT_TRUE(mode->echo);

    // The shell ends while a background job still holds the terminal: the end comes through the
    // process descriptor, the output goes on until the job lets go.
    // The shell first: killed after its foreground job, it could go on to `echo after` and end
    // by itself before the signal came.
    const pid_t background = std::stoi(reader.output.substr(reader.output.find("BG=") + 3));
    ::kill(process->pid(), SIGKILL);
    EXPECT_TRUE(PtyProcess::signalGroup(foreground, SIGKILL));
    pollfd end[1] = {{process->pidFd(), POLLIN, 0}};
    ASSERT_EQ(::poll(end, 1, 20000), 1);
    const auto status = process->pollExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status));
    process->readAvailable(8ms, [](std::span<const std::uint8_t>) {});
    EXPECT_FALSE(process->outputEnded());
    ::kill(background, SIGKILL);
    EXPECT_TRUE(reader.toEnd());
    EXPECT_TRUE(process->outputEnded());
}

TEST(PtyProcess, UnreadFloodStopsTheWriterAndShellDrivesTheEngine) {
    // Nobody reads: the writer stops on the full terminal buffer, nothing grows here.
    auto flood = started(shellSpec(sh, "yes flood"));
    ASSERT_TRUE(flood);
    pollfd fds[1] = {{flood->masterFd(), POLLIN, 0}};
    ASSERT_EQ(::poll(fds, 1, 20000), 1);
    std::size_t got = 0;
    EXPECT_EQ(flood->readAvailable(std::chrono::hours(1), [&](std::span<const std::uint8_t> b) { got += b.size(); }),
              PtyProcess::ReadStop::drained);
    EXPECT_GT(got, 0u);
    EXPECT_LT(got, 16u << 20);  // the kernel's buffer, not an endless stream
    EXPECT_TRUE(flood->running());
    ::kill(flood->pid(), SIGKILL);
    EXPECT_TRUE(WIFSIGNALED(flood->waitExit()));

    // A real shell through the engine: typed keys go out, output is drawn, replies come back.
    auto process = started(shellSpec(bash, "printf '\\033[6n'; IFS= read -rs -d R reply; echo \"GOT${reply#?}\"; read line; echo \"LINE=$line\""), "/",
                           {5, 40});
    ASSERT_TRUE(process);
    TerminalEngine engine(5, 40);
    engine.writeToShell = [&](TerminalEngine::Bytes b) { process->write(b); };
    Reader reader(*process);
    // What the shell prints goes through the engine.
    struct Through {
        static void run(Reader& r, TerminalEngine& e, const std::function<bool()>& done) {
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            while (!done() && !r.process.outputEnded() && std::chrono::steady_clock::now() < deadline) {
                pollfd f[1] = {{r.process.masterFd(), POLLIN, 0}};
                ::poll(f, 1, 1000);
                r.process.readAvailable(8ms, [&](std::span<const std::uint8_t> b) { e.consumeOutput(b); });
            }
        }
    };
    auto screenHas = [&](const std::string& want) {
        for (int r = 0; r < engine.rows(); ++r)
            if (engine.rowText(r).find(want) != std::string::npos) return true;
        return false;
    };
    Through::run(reader, engine, [&] { return screenHas("GOT[1;1"); });
    EXPECT_TRUE(screenHas("GOT[1;1")) << engine.rowText(0);
    for (char c : std::string("hello")) engine.sendCharacter(static_cast<unsigned char>(c));
    engine.sendKey(TerminalKey::enter);
    Through::run(reader, engine, [&] { return screenHas("LINE=hello"); });
    EXPECT_TRUE(screenHas("LINE=hello"));
    EXPECT_EQ(process->waitExit(), 0);
}

// A program that asks to repeat the last character before it wrote one (or after a lone
// combining mark, which takes no column) does not stop the terminal: libvterm would loop forever
// on it. The output is drawn on a thread of its own so that a hang fails the test.
TEST(PtyProcess, RepeatingNoCharacterDoesNotHangTheEngine) {
    struct Case {
        const char* script;
        const char* row;
    };
    const Case cases[] = {{"printf '\\033[bfirst\\r\\n'", "first"},
                          {"printf '\\314\\201\\033[3bsecond\\r\\n'", "second"},
                          {"printf 'x\\033[3bthird\\r\\n'", "xxxxthird"},
                          // The alignment test writes a screen of E but is no character to repeat.
                          {"printf '\\314\\201\\033#8\\033[3bfourth\\r\\n'", "fourthEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE"}};
    for (const Case& c : cases) {
        auto process = started(shellSpec(sh, c.script), "/", {5, 40});
        ASSERT_TRUE(process);
        auto engine = std::make_shared<TerminalEngine>(5, 40);
        auto drawn = std::make_shared<std::promise<std::string>>();
        std::thread([process = std::shared_ptr<PtyProcess>(std::move(process)), engine, drawn] {
            while (!process->outputEnded()) {
                pollfd f[1] = {{process->masterFd(), POLLIN, 0}};
                ::poll(f, 1, 1000);
                process->readAvailable(8ms, [&](std::span<const std::uint8_t> b) { engine->consumeOutput(b); });
            }
            process->waitExit();
            drawn->set_value(engine->rowText(0));
        }).detach();
        auto row = drawn->get_future();
        ASSERT_EQ(row.wait_for(20s), std::future_status::ready) << c.script;
        EXPECT_EQ(row.get(), c.row) << c.script;
    }
}

}  // namespace ZORVIK_UNITY_ID
