// The start of a server tab on the loopback sshd, for bash and zsh on the server: from asking the
// server launcher for the session (the bootstrap, the session folder) and starting it in a
// terminal view until the remote hooks' first prompt message; against a plain `ssh -tt` with the
// same options running `exec "$SHELL" -l -i` until its first prompt. Median of 10 starts each.
// Usage: ServerTerminalBench

#include "BenchSupport.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "PaneUI/Terminal/TerminalEmulatorSession.h"
#include "PaneUI/Terminal/TerminalHostView.h"
#include "PaneUI/TerminalCoupling/ServerTerminalLauncher.h"
#include "RemoteFS/Support/SSHServer.h"
#include "RemoteFS/Transport/ServerTerminalInvocation.h"
#include "Terminal/Launch/ShellIntegration.h"
#include "Terminal/Messages/IntegrationParser.h"

#include <QApplication>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

using namespace zorvik;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int runs = 10;
constexpr auto giveUp = std::chrono::seconds(5);

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

// Our road: the launcher's session started in a terminal view, until the first prompt message.
double serverTab(const remotefs::test::SSHServer& server, const std::string& home, const fs::path& support) {
    filekitcore::ManualMainQueue queue;
    const filekitcore::SFTPConnectionID connection;
    paneui::SSHServerTerminalLauncher launcher(
        support, [&] { return std::make_shared<paneui::TerminalEmulatorSession>(filekitcore::ContinuousClock::shared(), queue); },
        [&](const filekitcore::SFTPConnectionID&, const paneui::SSHServerTerminalLauncher::BootstrapBuilder& builder)
            -> std::optional<paneui::ServerTerminalCommand> {
            auto invocation = remotefs::ServerTerminalInvocation::make(server.invocation(), builder(home, {}), home);
            if (!invocation) return std::nullopt;
            paneui::ServerTerminalCommand command;
            command.executable = remotefs::ServerTerminalInvocation::executable;
            command.arguments = invocation->arguments();
            const auto sealed = server.isolation().arguments();
            command.arguments.insert(command.arguments.begin() + 1, sealed.begin(), sealed.end());
            command.environment = invocation->environment({{"PATH", "/usr/bin:/bin"}, {"HOME", home}});
            command.sftpHome = invocation->sftpHome();
            return command;
        });
    const auto start = Clock::now();
    auto handle = launcher.makeSession(connection, {"u", "127.0.0.1", server.port()}, home);
    if (!handle) return -1;
    terminal::IntegrationParser parser(handle->spec.mark, 65536);
    bool prompted = false;
    handle->session->onBytes = [&](paneui::TerminalSession::Bytes bytes) {
        for (const auto& event : parser.feed(bytes))
            if (event.is<terminal::IntegrationEvent::PromptMarked>()) prompted = true;
    };
    handle->session->start(handle->spec, filekitcore::FSPath::local(home));
    while (!prompted && Clock::now() - start < giveUp) {
        QApplication::processEvents(QEventLoop::AllEvents, 1);
        queue.drain();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    handle->session->onBytes = nullptr;
    handle->session->onExit = nullptr;
    handle->session->terminate();
    bool settled = false;
    handle->session->awaitSettled(std::chrono::seconds(2), [&](bool done) {
        if (!done) handle->session->kill();
        settled = true;
    });
    while (!settled) {
        QApplication::processEvents(QEventLoop::AllEvents, 1);
        queue.drain();
    }
    terminal::ShellIntegration::removeSessionDirectory(handle->spec.directory);
    return prompted ? seconds : -1;
}

// The text without the escape sequences it ends with: control sequences (ESC [ parameters, a
// final byte) and two-byte ones (ESC and one character, as ESC = for keypad mode).
std::string_view withoutTrailingEscapes(std::string_view text) {
    for (;;) {
        const std::size_t escape = text.rfind('\x1b');
        if (escape == std::string_view::npos) return text;
        const std::string_view sequence = text.substr(escape + 1);
        bool whole = false;
        if (sequence.size() == 1) {
            whole = sequence[0] >= 0x30 && sequence[0] <= 0x7e && sequence[0] != '[';
        } else if (sequence.size() >= 2 && sequence[0] == '[') {
            const std::string_view body = sequence.substr(1, sequence.size() - 2);
            const char final = sequence.back();
            whole = final >= 0x40 && final <= 0x7e &&
                    std::ranges::all_of(body, [](char c) { return c >= 0x20 && c <= 0x3f; });
        }
        if (!whole) return text;
        text = text.substr(0, escape);
    }
}

// The plain ssh: a pseudo-terminal of its own, until the output ends in a prompt.
double plainSSH(const remotefs::test::SSHServer& server, const std::string& home) {
    std::vector<std::string> args{"ssh", "-tt"};
    const auto sealed = server.isolation().arguments();
    args.insert(args.end(), sealed.begin(), sealed.end());
    args.insert(args.end(), {"-l", remotefs::test::SSHServer::currentUser(), "-p", std::to_string(server.port()), "-i",
                             server.userKey(), "--", "127.0.0.1", "exec \"$SHELL\" -l -i"});
    const auto start = Clock::now();
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return -1;
    if (pid == 0) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("TERM", "xterm-256color", 1);
        ::execv("/usr/bin/ssh", argv.data());
        ::_exit(127);
    }
    std::string output;
    bool prompted = false;
    while (!prompted && Clock::now() - start < giveUp) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        output.append(buffer, static_cast<std::size_t>(n));
        // The prompt's end, maybe followed by mode settings (zsh: erase to the line's end, keypad
        // mode, bracketed paste).
        const std::string_view tail = withoutTrailingEscapes(output);
        for (const char* end : {"# ", "$ ", "% "})
            if (tail.ends_with(end)) prompted = true;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::kill(pid, SIGHUP);
    ::close(master);
    bench::reapWithin(pid, std::chrono::seconds(5));
    return prompted ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The hook scripts as staged with the program.
    ::setenv("ZORVIK_RESOURCES", ZORVIK_TERMINAL_RESOURCES, 0);
    QApplication app(argc, argv);
    remotefs::test::TempFolder temp;
    const std::string home = fs::canonical(temp.path()).native();
    // No first-start wizard of zsh in the plain session.
    remotefs::test::writeWholeFile(home + "/.zshrc", "");
    for (const char* shell : {"/usr/bin/bash", "/usr/bin/zsh"}) {
        auto server = remotefs::test::SSHServer::start({.extraConfig = {std::string("SetEnv SHELL=") + shell + " HOME=" + home}});
        if (!server) {
            std::printf("ServerTerminalBench: no test server: %s\n", server.error().c_str());
            return 1;
        }
        (*server)->trustHostKey();
        std::vector<double> ours, theirs;
        for (int i = 0; i < runs; ++i) {
            ours.push_back(serverTab(**server, home, fs::path(temp / "support")));
            theirs.push_back(plainSSH(**server, home));
        }
        if (std::ranges::any_of(ours, [](double s) { return s < 0; })) {
            std::printf("ServerTerminalBench: %s: the server tab gave no prompt\n", shell);
            return 1;
        }
        const std::string what = std::string("server tab to first prompt (") + fs::path(shell).filename().native() + ")";
        bench::reportRatio(what.c_str(), median(ours), "ssh -tt", median(theirs));
        std::fflush(stdout);
    }
    return 0;
}
