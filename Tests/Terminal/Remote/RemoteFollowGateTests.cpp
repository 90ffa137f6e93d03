#include "Terminal/Remote/RemoteFollowGate.h"

#include "Terminal/Messages/IntegrationEvent.h"
#include "Terminal/Remote/HexPath.h"

#include "FileKitCore/Paths/FSPath.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zorvik::terminal;
using namespace std::chrono_literals;
using zorvik::filekitcore::ClockInstant;
using zorvik::filekitcore::FSPath;
using zorvik::filekitcore::ServerPathMapEntry;

namespace ZORVIK_UNITY_ID {

using Gate = RemoteFollowGate;
using Phase = RemoteFollowGate::Phase;
using D = RemoteFollowDecision;
using S = RemoteFollowStatus;
using R = RemoteFollowReason;
using Mode = TypedKeyCount::InputMode;
using E = IntegrationEvent;

ClockInstant at(std::chrono::milliseconds ms) { return ClockInstant{} + ms; }

E hello(std::string shell = "bash", int version = 1, std::string home = "/srv/jail/home/anna") {
    return E{E::RemoteHello{version, std::move(shell), std::move(home)}};
}
E cwd(std::string_view path) { return E{E::CwdMarked{FSPath::local(path)}}; }
E prompt() { return E{E::PromptMarked{}}; }
E started() { return E{E::CommandStarted{}}; }
E finished() { return E{E::CommandFinished{0}}; }
E line(std::string text) { return E{E::LineChanged{std::move(text)}}; }
E widget(bool available) { return E{E::RemoteCdWidget{available}}; }
E unreadable() { return E{E::CwdUnreadable{}}; }

// A line report as the caller feeds it: the message, then whether its text is empty.
void linex(Gate& g, std::string text, ClockInstant when) {
    const bool empty = text.empty();
    g.observe(line(std::move(text)), when);
    g.noteLinex(empty, when);
}

// A shell in a jail below /srv/jail, quiet at its prompt in its home since 0 ms.
Gate ready(std::string shell = "bash", std::vector<ServerPathMapEntry> map = {}) {
    Gate g("/home/anna", std::move(map));
    const bool zsh = shell == "zsh";
    g.observe(hello(std::move(shell)), at(0ms));
    g.observe(cwd("/srv/jail/home/anna"), at(0ms));
    g.observe(prompt(), at(0ms));
    if (zsh) linex(g, "", at(0ms));
    return g;
}

const std::string sendTmp = " __zorvik_cd " + HexPath::encode("/srv/jail/tmp") + "\r";

TEST(RemoteFollowGateReports, MessagesBeforeTheHelloAndASecondHello) {
    Gate g("/home/anna", {});
    const Gate fresh = g;
    g.observe(prompt(), at(5ms));
    g.observe(cwd("/srv/jail/tmp"), at(6ms));
    g.wish("/tmp");
    g.noteOutput(0, at(9ms));
    EXPECT_EQ(g.state().lastOutputAt, at(6ms));
    EXPECT_EQ(g.state().phase, Phase::starting);
    EXPECT_FALSE(g.shellCwd() || g.hasWish() || g.helloReceived());

    g.observe(hello("zsh"), at(10ms));
    EXPECT_TRUE(g.state().lineReported);
    ASSERT_TRUE(g.pathPrefix());
    EXPECT_EQ(*g.pathPrefix(), "/srv/jail");
    g.observe(prompt(), at(11ms));
    g.observe(hello("bash", 1, "/home/anna"), at(12ms));
    EXPECT_TRUE(g.state().lineReported);
    EXPECT_EQ(g.state().shellHome, "/srv/jail/home/anna");
    EXPECT_EQ(g.state().phase, Phase::atPrompt);
    EXPECT_EQ(g.state().lastOutputAt, at(12ms));
}

TEST(RemoteFollowGateReports, HelloRulesAndMappings) {
    struct Row {
        const char* name;
        E hello;
        std::optional<std::string> sftpHome;
        std::vector<ServerPathMapEntry> map;
        bool unsupported, lineReported;
        std::optional<std::string> serverOfTmp;  // the wished /tmp as a server path; none: no mapping
    };
    const std::vector<ServerPathMapEntry> rows{{"/", "/srv/jail"}, {"/tmp", "/var/tmp"}};
    const Row table[] = {
        {"zsh in a jail", hello("zsh"), "/home/anna", {}, false, true, "/srv/jail/tmp"},
        {"bash, same homes", hello("bash", 1, "/home/anna"), "/home/anna", {}, false, false, "/tmp"},
        {"bash, homes unrelated", hello("bash", 1, "/a/b"), "/c", {}, false, false, std::nullopt},
        {"no SFTP home", hello("bash"), std::nullopt, {}, false, false, std::nullopt},
        {"path map wins over homes", hello("bash"), "/home/anna", rows, false, false, "/var/tmp"},
        {"fish", hello("fish"), "/home/anna", {}, true, false, std::nullopt},
        {"other", hello("other"), "/home/anna", rows, true, false, std::nullopt},
        {"version 2", hello("zsh", 2), "/home/anna", {}, true, false, std::nullopt},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        Gate g(row.sftpHome, row.map);
        g.observe(row.hello, at(0ms));
        EXPECT_TRUE(g.helloReceived());
        EXPECT_EQ(g.state().unsupported, row.unsupported);
        EXPECT_EQ(g.state().lineReported, row.lineReported);
        EXPECT_EQ(g.pathMapping().has_value(), row.serverOfTmp.has_value());
        g.wish("/tmp");
        EXPECT_EQ(g.wishedServerPath(), row.serverOfTmp);
    }
    // The home mapping ignores the path map.
    Gate mapped("/home/anna", rows);
    EXPECT_FALSE(mapped.homeMapping());
    mapped.observe(hello("bash"), at(0ms));
    ASSERT_TRUE(mapped.homeMapping());
    EXPECT_EQ(mapped.homeMapping()->prefix, "/srv/jail");
    EXPECT_FALSE(mapped.pathPrefix());
}

TEST(RemoteFollowGateReports, TheLifeOfAWish) {
    // Kept on reports of the same folder, dropped when the user moves the shell elsewhere.
    Gate g = ready();
    g.wish("/tmp");
    EXPECT_EQ(g.state().wish->shellCwdAtWish, "/srv/jail/home/anna");
    g.observe(started(), at(1ms));
    g.observe(cwd("/srv/jail/home/anna"), at(2ms));
    g.observe(prompt(), at(3ms));
    EXPECT_EQ(g.wishedSftpPath(), "/tmp");
    EXPECT_FALSE(g.lastCwdReport()->changed);
    g.observe(cwd("/srv/jail/home"), at(4ms));
    EXPECT_FALSE(g.hasWish());
    EXPECT_EQ(*g.lastCwdReport(), (Gate::CwdReport{"/srv/jail/home", true, false}));

    // Already satisfied: dropped at once.
    g.wish("/home");
    EXPECT_FALSE(g.hasWish());

    // Unusable paths drop the wish that was pending.
    const std::string longest = "/" + std::string(1023, 'a');
    for (const std::string& bad : {std::string("tmp"), std::string("/t\0p", 4), "/" + std::string(1024, 'a')}) {
        g.wish("/tmp");
        ASSERT_TRUE(g.hasWish());
        g.wish(bad);
        EXPECT_FALSE(g.hasWish()) << bad.size();
    }
    g.wish(longest);
    EXPECT_TRUE(g.hasWish());

    // The path map limits server paths to 1024 bytes; the prefix form does not.
    EXPECT_EQ(g.wishedServerPath(), "/srv/jail" + longest);
    Gate mapped = ready("bash", {{"/", "/srv/jail"}});
    mapped.wish(longest);
    EXPECT_TRUE(mapped.hasWish());
    EXPECT_FALSE(mapped.wishedServerPath());
    EXPECT_EQ(mapped.decision(at(1s), true, false), D::never(R::pathsDiffer));
    mapped.wish("/" + std::string(1014, 'a'));
    EXPECT_EQ(mapped.wishedServerPath()->size(), 1024u);

    // A new hello cannot come, the session's end is final.
    g.wish("/tmp");
    g.sessionEnded();
    const Gate ended = g;
    EXPECT_FALSE(g.hasWish());
    g.observe(prompt(), at(5ms));
    g.noteOutput(10, at(5ms));
    g.wish("/tmp");
    g.observe(cwd("/srv/jail/tmp"), at(5ms));
    EXPECT_EQ(g, ended);
    EXPECT_EQ(g.state().phase, Phase::ended);
}

TEST(RemoteFollowGateReports, TypedCdArrivesOrIsMissed) {
    // Without the widget: the typed line starts a command.
    Gate g = ready();
    g.wish("/tmp");
    g.markSent();
    EXPECT_FALSE(g.hasWish());
    EXPECT_EQ(g.state().sentTarget, "/srv/jail/tmp");
    EXPECT_EQ(g.state().phase, Phase::running);
    g.observe(cwd("/srv/jail/tmp"), at(1ms));
    EXPECT_EQ(*g.lastCwdReport(), (Gate::CwdReport{"/srv/jail/tmp", true, true}));
    EXPECT_FALSE(g.state().missedCd || g.state().sentTarget);

    // The shell lands elsewhere: missed until it moves again.
    g.observe(prompt(), at(2ms));
    g.wish("/home");
    g.markSent();
    g.observe(cwd("/srv/jail/elsewhere"), at(3ms));
    EXPECT_FALSE(g.lastCwdReport()->sentByZorvik);
    EXPECT_EQ(g.state().missedCd, (Gate::MissedCd{"/srv/jail/home", "/srv/jail/elsewhere"}));
    EXPECT_TRUE(g.lastCdMissed());
    g.observe(prompt(), at(4ms));
    g.observe(cwd("/srv/jail/elsewhere"), at(5ms));
    EXPECT_TRUE(g.lastCdMissed());
    g.observe(cwd("/srv/jail/third"), at(6ms));
    EXPECT_FALSE(g.lastCdMissed());

    // A new wish clears the missed cd; an unreadable folder forgets everything about folders.
    g.wish("/home");
    g.markSent();
    g.observe(cwd("/srv/jail/x"), at(7ms));
    ASSERT_TRUE(g.lastCdMissed());
    g.wish("/tmp");
    EXPECT_FALSE(g.state().missedCd);
    g.observe(unreadable(), at(8ms));
    EXPECT_FALSE(g.hasWish() || g.shellCwd() || g.lastCwdReport() || g.state().missedCd);

    // With the widget: in flight until the shell's next folder report, prompt or command.
    Gate w = ready();
    w.observe(widget(true), at(0ms));
    w.noteOutput(100, at(0ms));
    w.wish("/tmp");
    w.markSent();
    EXPECT_TRUE(w.state().widgetInFlight);
    EXPECT_EQ(w.state().phase, Phase::atPrompt);
    EXPECT_EQ(w.state().outputAfterPrompt, 0);
    w.noteOutput(500, at(1ms));
    EXPECT_EQ(w.state().outputAfterPrompt, 0);
    EXPECT_EQ(w.state().lastOutputAt, at(1ms));
    for (const E& end : {cwd("/srv/jail/tmp"), prompt(), started(), unreadable()}) {
        Gate each = w;
        each.observe(end, at(2ms));
        EXPECT_FALSE(each.state().widgetInFlight);
    }
    w.observe(cwd("/srv/jail/tmp"), at(2ms));
    EXPECT_TRUE(w.lastCwdReport()->sentByZorvik);
    w.noteOutput(500, at(3ms));
    EXPECT_EQ(w.state().outputAfterPrompt, 500);
}

TEST(RemoteFollowGateReports, NewPathMapDropsTheWishOnlyWhenRowsDiffer) {
    const std::vector<ServerPathMapEntry> rows{{"/", "/srv/jail"}};
    Gate g = ready("bash", rows);
    g.wish("/tmp");
    EXPECT_FALSE(g.setPathMap(rows));
    EXPECT_TRUE(g.hasWish());
    EXPECT_TRUE(g.setPathMap({{"/", "/srv/other"}}));
    EXPECT_FALSE(g.hasWish());
    g.wish("/tmp");
    EXPECT_EQ(g.wishedServerPath(), "/srv/other/tmp");
    // Back to no rows: the homes decide again.
    EXPECT_TRUE(g.setPathMap({}));
    EXPECT_EQ(g.pathPrefix(), "/srv/jail");
    // Before the hello the rows are only kept.
    Gate early("/home/anna", {});
    EXPECT_TRUE(early.setPathMap(rows));
    EXPECT_FALSE(early.pathMapping());
}

TEST(RemoteFollowGateReports, LineReportsProveTheLineEmpty) {
    Gate g = ready("zsh");
    EXPECT_EQ(g.state().proofAt, at(0ms));  // nothing typed since the prompt
    // Two letters typed and deleted, each followed by its line report.
    const std::pair<const char*, const char*> keys[] = {{"a", "a"}, {"b", "ab"}, {"\x7f", "a"}, {"\x7f", ""}};
    auto t = at(100ms);
    for (auto [key, text] : keys) {
        g.noteBytesSent(key, Mode::raw, t);
        EXPECT_FALSE(g.state().proofAt);
        linex(g, text, t);
        t += 10ms;
    }
    EXPECT_TRUE(g.state().textLinexSincePrompt);
    EXPECT_FALSE(g.state().proofAt);  // the last key is younger than 2 s
    const auto lastKey = t - 10ms;
    linex(g, "", lastKey + 3s);
    EXPECT_EQ(g.state().proofAt, lastKey + 3s);
    linex(g, "", lastKey + 3100ms);
    EXPECT_FALSE(g.state().proofAt);  // a second empty report in a row withdraws it
    linex(g, "", lastKey + 3200ms);
    EXPECT_EQ(g.state().proofAt, lastKey + 3200ms);

    // Typing without a line report after it, or bytes without a time, prove nothing.
    Gate blind = ready("zsh");
    blind.noteBytesSent("x", Mode::raw, at(0ms));
    linex(blind, "", at(3s));
    EXPECT_FALSE(blind.state().proofAt);
    Gate unknown = ready("zsh");
    unknown.noteBytesSent(std::span<const std::uint8_t>{});
    EXPECT_FALSE(unknown.state().byteTimeUnknown);
    unknown.noteBytesSent(1, false);
    EXPECT_TRUE(unknown.state().byteTimeUnknown);
    linex(unknown, "x", at(3s));
    linex(unknown, "", at(6s));
    EXPECT_FALSE(unknown.state().proofAt);
    // bash reports no line; line reports outside a prompt are ignored.
    Gate bash = ready("bash");
    linex(bash, "", at(3s));
    EXPECT_FALSE(bash.state().proofAt);
    Gate running = ready("zsh");
    running.observe(started(), at(1ms));
    linex(running, "", at(3s));
    EXPECT_FALSE(running.state().proofAt);
}

// Each row is a gate that passes every earlier step of the decision and stops at its own.
TEST(RemoteFollowGateDecision, EachStepOfTheTable) {
    struct Row {
        int step;
        const char* name;
        std::function<Gate()> make;
        D expected;
        bool followEnabled = true, alternateScreen = false;
    };
    const auto now = at(1s);
    const auto wished = [](Gate g) {
        g.wish("/tmp");
        return g;
    };
    const Row table[] = {
        {1, "switched off before the hello", [] { return Gate("/home/anna", {}); }, D::never(R::switchedOff), false},
        {1, "switched off after the end",
         [&] {
             Gate g = wished(ready());
             g.sessionEnded();
             return g;
         },
         D::never(R::switchedOff), false},
        {2, "no hello", [] { return Gate("/home/anna", {}); }, D::wait()},
        {2, "ended with a wish pending",
         [&] {
             Gate g = wished(ready());
             g.sessionEnded();
             return g;
         },
         D::wait()},
        {3, "fish",
         [] {
             Gate g("/home/anna", {});
             g.observe(hello("fish"), at(0ms));
             return g;
         },
         D::never(R::unsupportedShell)},
        {4, "homes unrelated",
         [] {
             Gate g("/c", {});
             g.observe(hello("bash", 1, "/a/b"), at(0ms));
             return g;
         },
         D::never(R::pathsDiffer)},
        {5, "no wish", [] { return ready(); }, D::wait()},
        {6, "wish outside the path map, while a command runs",
         [] {
             Gate g = ready("bash", {{"/data", "/mnt/data"}});
             g.observe(started(), at(0ms));
             g.wish("/tmp");
             return g;
         },
         D::never(R::pathsDiffer)},
        {7, "a command runs",
         [&] {
             Gate g = wished(ready());
             g.observe(started(), at(0ms));
             return g;
         },
         D::wait()},
        {7, "after the hello, before the first prompt",
         [] {
             Gate g("/home/anna", {});
             g.observe(hello(), at(0ms));
             g.wish("/tmp");
             return g;
         },
         D::wait()},
        {8, "keys typed ahead",
         [&] {
             Gate g = wished(ready());
             g.noteBytesSent("ab", Mode::raw, at(0ms));
             return g;
         },
         D::wait()},
        {9, "zsh without a line report since the prompt",
         [&] {
             Gate g = wished(ready("zsh"));
             g.observe(prompt(), at(0ms));
             return g;
         },
         D::wait()},
        {9, "zsh with text on the line",
         [&] {
             Gate g = wished(ready("zsh"));
             g.observe(line("ls"), at(0ms));
             return g;
         },
         D::wait()},
        {10, "2049 bytes after the prompt",
         [&] {
             Gate g = wished(ready());
             g.noteOutput(2049, at(0ms));
             return g;
         },
         D::wait()},
        {11, "output 0.1 s ago",
         [&] {
             Gate g = wished(ready());
             g.noteOutput(1, at(900ms));
             return g;
         },
         D::wait()},
        {12, "alternate screen", [&] { return wished(ready()); }, D::wait(), true, true},
        {13, "the shell already stands in the wished folder",
         [] {
             Gate g("/home/anna", {});
             g.observe(hello(), at(0ms));
             g.observe(prompt(), at(0ms));
             g.wish("/tmp");
             g.observe(cwd("/srv/jail/tmp"), at(0ms));
             return g;
         },
         D::wait()},
        {14, "a widget cd in flight",
         [&] {
             Gate g = ready();
             g.observe(widget(true), at(0ms));
             g = wished(g);
             g.markSent();
             g.wish("/home");
             return g;
         },
         D::wait()},
        {15, "quiet empty bash prompt, 2048 bytes after it", [&] {
             Gate g = wished(ready());
             g.noteOutput(2048, at(0ms));
             return g;
         },
         D::send(sendTmp)},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(testing::Message() << "step " << row.step << ": " << row.name);
        Gate g = row.make();
        EXPECT_EQ(g.decision(now, row.followEnabled, row.alternateScreen), row.expected);
    }
}

TEST(RemoteFollowGateDecision, TheLineOfBothKinds) {
    Gate g = ready();
    g.wish("/tmp");
    EXPECT_EQ(g.decision(at(150ms), true, false), D::send(" __zorvik_cd 2f7372762f6a61696c2f746d70\r"));
    g.observe(widget(true), at(0ms));
    EXPECT_EQ(g.decision(at(150ms), true, false), D::send("\x1b[7778~2f7372762f6a61696c2f746d70~"));
}

TEST(RemoteFollowGateStatus, EachStepOfTheTable) {
    struct Row {
        int step;
        std::function<Gate()> make;
        S expected;
        bool followEnabled = true, alternateScreen = false;
    };
    const Row table[] = {
        {1, [] { return Gate("/home/anna", {}); }, S::never(R::switchedOff), false},
        {2, [] { return Gate("/home/anna", {}); }, S::waits()},
        {2,
         [] {
             Gate g = ready();
             g.sessionEnded();
             return g;
         },
         S::waits()},
        {3,
         [] {
             Gate g("/home/anna", {});
             g.observe(hello("bash", 2), at(0ms));
             return g;
         },
         S::never(R::unsupportedShell)},
        {4,
         [] {
             Gate g(std::nullopt, {});
             g.observe(hello(), at(0ms));
             return g;
         },
         S::never(R::pathsDiffer)},
        {5,
         [] {
             Gate g = ready("bash", {{"/data", "/mnt/data"}});
             g.wish("/tmp");
             return g;
         },
         S::never(R::pathsDiffer)},
        {6,
         [] {
             Gate g = ready();
             g.wish("/tmp");
             g.markSent();
             g.observe(cwd("/srv/jail/other"), at(0ms));
             g.observe(prompt(), at(0ms));
             return g;
         },
         S::waits()},
        {7,
         [] {
             Gate g = ready();
             g.observe(started(), at(0ms));
             return g;
         },
         S::waits()},
        {8,
         [] {
             Gate g = ready();
             g.observe(widget(true), at(0ms));
             g.wish("/tmp");
             g.markSent();
             return g;
         },
         S::waits()},
        {9,
         [] {
             Gate g = ready();
             g.noteBytesSent("a", Mode::raw, at(0ms));
             return g;
         },
         S::waits()},
        {10,
         [] {
             Gate g = ready("zsh");
             g.observe(line("x"), at(0ms));
             return g;
         },
         S::waits()},
        {10, [] { return ready(); }, S::waits(), true, true},
        {11,
         [] {
             Gate g = ready();
             g.noteOutput(2048, at(0ms));
             return g;
         },
         S::follows()},
        {12,
         [] {
             Gate g = ready();
             g.noteOutput(2049, at(0ms));
             return g;
         },
         S::waits()},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(testing::Message() << "step " << row.step);
        EXPECT_EQ(row.make().status(row.followEnabled, row.alternateScreen, at(1s)), row.expected);
    }
    // The same gate one step earlier follows: the missed cd alone made row 6 wait.
    Gate missed = table[6].make();
    missed.wish("/tmp");
    EXPECT_EQ(missed.status(true, false, at(1s)), S::follows());
}

TEST(RemoteFollowGateTime, QuietOutputAfterABashPrompt) {
    Gate g = ready();
    g.wish("/tmp");
    g.noteOutput(10, at(0ms));
    EXPECT_EQ(g.decision(at(100ms), true, false), D::wait());
    EXPECT_EQ(g.restRemaining(at(100ms)), 50ms);
    EXPECT_EQ(g.decision(at(150ms), true, false), D::send(sendTmp));
    EXPECT_EQ(g.restRemaining(at(150ms)), std::nullopt);
    // Output past the limit blocks until the next prompt.
    Gate chatty = g;
    chatty.noteOutput(2039, at(0ms));
    EXPECT_EQ(chatty.decision(at(10s), true, false), D::wait());
    chatty.observe(prompt(), at(10s));
    EXPECT_EQ(chatty.decision(at(10s) + 150ms, true, false), D::send(sendTmp));
    // No waiting time without a wish, away from the prompt, or once ended.
    Gate none = ready();
    EXPECT_EQ(none.restRemaining(at(10ms)), std::nullopt);
    Gate running = g;
    running.observe(started(), at(0ms));
    EXPECT_EQ(running.restRemaining(at(10ms)), std::nullopt);
    g.sessionEnded();
    EXPECT_EQ(g.restRemaining(at(10ms)), std::nullopt);
}

TEST(RemoteFollowGateTime, AnEmptyLineReportLongAfterTheLastKeyLetsTheWishGo) {
    // Two letters typed and deleted at a zsh prompt, each key followed by its report.
    const auto typed = [](std::chrono::milliseconds emptyReportAfter) {
        Gate g = ready("zsh");
        g.wish("/tmp");
        auto t = at(100ms);
        const std::pair<const char*, const char*> keys[] = {{"a", "a"}, {"b", "ab"}, {"\x7f", "a"}};
        for (auto [key, text] : keys) {
            g.noteBytesSent(key, Mode::raw, t);
            linex(g, text, t);
        }
        g.noteBytesSent("\x7f", Mode::raw, t);
        linex(g, "", t + emptyReportAfter);
        return std::pair{g, t + emptyReportAfter};
    };
    auto [proven, reported] = typed(2500ms);
    EXPECT_EQ(proven.state().proofAt, reported);
    EXPECT_EQ(proven.decision(reported + 100ms, true, false), D::wait());
    EXPECT_EQ(proven.restRemaining(reported + 100ms), 50ms);
    EXPECT_EQ(proven.status(true, false, reported + 100ms), S::waits());
    EXPECT_EQ(proven.decision(reported + 150ms, true, false), D::send(sendTmp));
    EXPECT_EQ(proven.status(true, false, reported + 150ms), S::follows());
    EXPECT_EQ(proven.status(true, false, std::nullopt), S::waits());
    EXPECT_GT(proven.state().keys.keys(), 0);  // the relief works on a copy

    // Output after the proof: the longer of the two waits counts.
    Gate later = proven;
    later.noteOutput(5, reported + 50ms);
    EXPECT_EQ(later.restRemaining(reported + 100ms), 100ms);

    auto [unproven, early] = typed(1000ms);
    EXPECT_FALSE(unproven.state().proofAt);
    EXPECT_EQ(unproven.decision(early + 10s, true, false), D::wait());
    EXPECT_EQ(unproven.restRemaining(early + 10s), std::nullopt);
}

TEST(RemoteFollowGateTime, KeysOfAFullScreenProgramThatEnded) {
    Gate g = ready();
    g.observe(started(), at(0ms));
    g.noteAlternateScreen(true);
    g.noteBytesSent("q", Mode::alternateScreen, at(1000ms));
    g.noteAlternateScreen(false);
    // The prompt comes while the program's key is still counted.
    g.observe(prompt(), at(1500ms));
    g.wish("/tmp");
    EXPECT_TRUE(g.state().altPromptSeen);
    EXPECT_EQ(g.decision(at(1700ms), true, false), D::wait());
    EXPECT_EQ(g.restRemaining(at(1600ms)), 1400ms);  // the larger of 50 ms and 1400 ms
    EXPECT_EQ(g.restRemaining(at(1700ms)), 1300ms);
    EXPECT_EQ(g.decision(at(3000ms), true, false), D::send(sendTmp));
    EXPECT_EQ(g.state().keys.keys(), 1);
}

TEST(RemoteFollowGateTime, AWishTheShellAlreadyMetWaitsAndGoesAtThePrompt) {
    Gate g("/home/anna", {});
    g.observe(hello(), at(0ms));
    g.wish("/tmp");
    g.observe(cwd("/srv/jail/tmp"), at(0ms));
    ASSERT_TRUE(g.hasWish());
    g.observe(finished(), at(0ms));
    EXPECT_EQ(g.status(true, false, at(1s)), S::waits());
    g.observe(prompt(), at(0ms));
    EXPECT_FALSE(g.hasWish());
    EXPECT_EQ(g.decision(at(1s), true, false), D::wait());
}

}  // namespace ZORVIK_UNITY_ID
