#include "Terminal/Remote/RemoteFollowGate.h"
#include "Support/BuildPaths.h"

#include "Support/PtyShell.h"
#include "Terminal/Messages/IntegrationEvent.h"
#include "Terminal/Messages/IntegrationParser.h"
#include "Terminal/Remote/RemoteBootstrap.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

using namespace zorvik::terminal;
using namespace std::chrono_literals;
using zorvik::filekitcore::ManualClock;
using zorvik::platform::testing::TempFolder;
using zorvik::terminal::test::PtyShell;
using Event = zorvik::terminal::IntegrationEvent;
namespace fs = std::filesystem;

namespace ZORVIK_UNITY_ID {

const SessionMark mark{"8899aabbccddeeff0011223344556677"};

// A server shell started by the bootstrap command as the server's login shell would run it,
// its output fed to a gate the way the terminal coupling does: the ordinary bytes around each
// located message as output, the messages as reports, every instant from a manual clock.
// The SFTP side sees the jail: its home /home is the shell's <base>/home.
struct FollowedShell {
    TempFolder base;
    fs::path root = fs::canonical(base.path());
    ManualClock clock;
    RemoteFollowGate gate{"/home", {}};
    IntegrationParser parser{mark};
    std::optional<PtyShell> pty;
    std::vector<Event> events;
    std::size_t fed = 0;
    std::size_t lastPromptEnd = 0;  // in the whole output
    bool hideWidget = false;        // the gate is not told of the cd widget: it types the line

    void start(const std::string& shell) {
        const fs::path home = root / "home", tmp = root / "tmp";
        fs::create_directories(home);
        fs::create_directories(tmp);
        // A known prompt text, so that a test can tell when the prompt is drawn.
        std::ofstream(home / ".bashrc") << "PS1='bp> '\n";
        std::ofstream(home / ".zshenv") << "PROMPT='zp> '\n";
        const std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin"},   {"HOME", home.native()},
                                                     {"SHELL", shell},            {"LANG", "C.UTF-8"},
                                                     {"TERM", "xterm-256color"}, {"TMPDIR", tmp.native()}};
        const std::string command = RemoteBootstrap::command(mark, std::nullopt, std::nullopt, ZORVIK_SOURCE_RESOURCES);
        pty.emplace(PtyShell::start({.program = "/bin/sh", .argv0 = "sh", .args = {"-c", command},
                                     .environment = env, .directory = home.native()}));
    }

    void feedNew() {
        const std::string& out = pty->output();
        const std::string_view chunk = std::string_view(out).substr(fed);
        const std::size_t chunkStart = fed;
        fed = out.size();
        const auto now = clock.now();
        std::size_t ordinary = 0;
        for (const auto& located : parser.feedLocated(chunk)) {
            if (hideWidget && located.event.is<Event::RemoteCdWidget>()) continue;
            gate.noteOutput(static_cast<std::int64_t>(located.start) - static_cast<std::int64_t>(ordinary), now);
            gate.observe(located.event, now);
            if (const auto* line = located.event.as<Event::LineChanged>()) gate.noteLinex(line->text.empty(), now);
            if (located.event.is<Event::PromptMarked>()) lastPromptEnd = chunkStart + located.end;
            events.push_back(located.event);
            ordinary = located.end;
        }
        gate.noteOutput(static_cast<std::int64_t>(chunk.size() - ordinary), now);
    }
    bool waitUntil(const std::function<bool()>& done) {
        return pty->waitUntil([&] {
            feedNew();
            return done();
        });
    }
    bool seen(std::size_t from, const std::function<bool(const Event&)>& match) const {
        for (std::size_t i = from; i < events.size(); ++i)
            if (match(events[i])) return true;
        return false;
    }
    // The prompt after event `from` is drawn, and zsh has reported its empty line after that
    // prompt (an empty report of the line just run, before the prompt, proves nothing).
    bool waitForQuietPrompt(std::size_t from, bool zsh) {
        return waitUntil([&] {
            std::optional<std::size_t> prompt;
            for (std::size_t i = from; i < events.size(); ++i)
                if (events[i].is<Event::PromptMarked>()) prompt = i;
            if (!prompt) return false;
            if (pty->output().find("p> ", lastPromptEnd) == std::string::npos) return false;
            return !zsh || seen(*prompt + 1, [](const Event& e) {
                       auto line = e.as<Event::LineChanged>();
                       return line && line->text.empty();
                   });
        });
    }
    void type(std::string_view keys) {
        gate.noteBytesSent(keys, TypedKeyCount::InputMode::raw, clock.now());
        pty->type(keys);
    }
    // Types what the gate decided, as the program's own bytes.
    void sendDecided() {
        const auto decided = gate.decision(clock.now(), true, false);
        ASSERT_EQ(decided.kind, RemoteFollowDecision::Kind::send);
        gate.markSent();
        pty->type(decided.line);
    }
};

struct Run {
    const char* shell;
    bool widget;
};
void PrintTo(const Run& run, std::ostream* out) { *out << run.shell << (run.widget ? " widget" : " line"); }

class RemoteFollowRealShell : public ::testing::TestWithParam<Run> {};

TEST_P(RemoteFollowRealShell, AWishGoesOutAtTheQuietPromptAndAfterARunningCommand) {
    const bool zsh = std::string_view(GetParam().shell).ends_with("zsh");
    FollowedShell s;
    s.hideWidget = !GetParam().widget;
    fs::create_directory(s.root / "one");
    fs::create_directory(s.root / "two words");
    s.start(GetParam().shell);
    ASSERT_TRUE(s.waitForQuietPrompt(0, zsh)) << s.pty->output();
    ASSERT_TRUE(s.gate.helloReceived());
    EXPECT_EQ(s.gate.pathPrefix(), s.root.native());
    EXPECT_EQ(s.gate.shellCwd(), (s.root / "home").native());
    EXPECT_EQ(s.gate.state().lineReported, zsh);
    EXPECT_EQ(s.gate.state().cdWidget, GetParam().widget);

    // At the quiet prompt: sent once the output has been still for the quiet window.
    s.gate.wish("/one");
    EXPECT_EQ(s.gate.decision(s.clock.now(), true, false), RemoteFollowDecision::wait());
    EXPECT_EQ(s.gate.restRemaining(s.clock.now()), RemoteFollowGate::linexQuietWindow);
    s.clock.advance(RemoteFollowGate::linexQuietWindow);
    const std::size_t sent = s.events.size();
    ASSERT_NO_FATAL_FAILURE(s.sendDecided());
    const auto arrived = [&](const fs::path& folder) {
        return s.waitUntil([&] { return s.gate.lastCwdReport() && s.gate.lastCwdReport()->path == folder.native(); });
    };
    ASSERT_TRUE(arrived(s.root / "one")) << s.pty->output();
    // A typed line runs as a command: its prompt comes after its folder report. (The widget
    // moves the shell inside the line editor and draws no new prompt.)
    if (!GetParam().widget) {
        ASSERT_TRUE(s.waitForQuietPrompt(sent, zsh)) << s.pty->output();
    }
    EXPECT_TRUE(s.gate.lastCwdReport()->sentByZorvik);
    EXPECT_TRUE(s.gate.lastCwdReport()->changed);
    EXPECT_FALSE(s.gate.lastCdMissed());
    EXPECT_FALSE(s.gate.state().widgetInFlight);

    // While a command runs the wish waits; it goes out after the next prompt.
    std::size_t from = s.events.size();
    s.type("sleep 5\r");
    ASSERT_TRUE(s.waitUntil([&] { return s.gate.state().phase == RemoteFollowGate::Phase::running; }))
        << s.pty->output();
    s.gate.wish("/two words");
    s.clock.advance(1s);
    EXPECT_EQ(s.gate.decision(s.clock.now(), true, false), RemoteFollowDecision::wait());
    EXPECT_EQ(s.gate.status(true, false, s.clock.now()), RemoteFollowStatus::waits());
    EXPECT_EQ(s.gate.restRemaining(s.clock.now()), std::nullopt);
    s.clock.advance(4s);
    ASSERT_TRUE(s.waitForQuietPrompt(from, zsh)) << s.pty->output();
    ASSERT_TRUE(s.gate.hasWish());
    EXPECT_EQ(s.gate.status(true, false, s.clock.now()), RemoteFollowStatus::follows());
    s.clock.advance(RemoteFollowGate::linexQuietWindow);
    ASSERT_NO_FATAL_FAILURE(s.sendDecided());
    ASSERT_TRUE(arrived(s.root / "two words")) << s.pty->output();
    EXPECT_TRUE(s.gate.lastCwdReport()->sentByZorvik);
    EXPECT_FALSE(s.gate.hasWish());

    s.gate.sessionEnded();
    s.pty->stop();
}

INSTANTIATE_TEST_SUITE_P(Shells, RemoteFollowRealShell,
                         ::testing::Values(Run{"/usr/bin/zsh", true}, Run{"/usr/bin/zsh", false},
                                           Run{"/usr/bin/bash", true}, Run{"/usr/bin/bash", false}),
                         [](const auto& info) {
                             return fs::path(info.param.shell).filename().string() +
                                    (info.param.widget ? "Widget" : "Line");
                         });

}  // namespace ZORVIK_UNITY_ID
