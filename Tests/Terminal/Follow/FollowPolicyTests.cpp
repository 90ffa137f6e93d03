#include "Terminal/Follow/FollowPolicy.h"

#include "Terminal/CommandLine/CommandLineParser.h"
#include "Terminal/Launch/LocalHost.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/MainQueueDelay.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace zorvik::terminal {
inline void PrintTo(const FollowAction& action, std::ostream* os) { *os << describe(action); }
}  // namespace zorvik::terminal

using namespace zorvik::terminal;
using zorvik::filekitcore::FSEndpoint;
using zorvik::filekitcore::FSPath;
using zorvik::filekitcore::MainQueueDelay;
using zorvik::filekitcore::SFTPConnectionID;
using namespace std::chrono_literals;

namespace ZORVIK_UNITY_ID {

using A = FollowAction;
using E = IntegrationEvent;
using P = CommandLineParser;
using S = IntegrationState;

FSPath L(std::string_view posix) { return FSPath::local(posix); }
const FSPath remoteFolder(FSEndpoint::sftp(SFTPConnectionID()), "/srv");

// The folders the resolvers' probe knows; everything else does not exist.
const std::map<std::string, TargetKind, std::less<>> world{
    {"/", TargetKind::directory},     {"/a", TargetKind::directory},     {"/b", TargetKind::directory},
    {"/c", TargetKind::directory},    {"/d", TargetKind::directory},     {"/w", TargetKind::directory},
    {"/w/d", TargetKind::directory},  {"/w/src", TargetKind::directory}, {"/w/src/a.txt", TargetKind::other},
    {"/dst", TargetKind::directory},  {"/h", TargetKind::directory},
};

// One policy with real command-line resolvers over `world`, a manual clock and main queue.
struct Harness {
    zorvik::filekitcore::ManualClock clock;
    zorvik::filekitcore::ManualMainQueue main;
    std::vector<A> emitted;
    std::vector<bool> emittedAsPreview;  // isEmittingPreviewNavigation seen inside each emit
    std::vector<FSPath> reported;        // what the shell directory reporter was told
    bool paneAnswers = false;            // navigations make the pane report back inside the emit
    std::shared_ptr<FollowPolicy> policy;

    Harness() {
        policy = FollowPolicy::make(clock, main, "/h", [this](const A& action) { onEmit(action); });
        const P::Exists exists = [](const FSPath& path) -> std::optional<TargetKind> {
            const auto found = world.find(path.posix());
            if (found == world.end()) return std::nullopt;
            return found->second;
        };
        policy->setTargetResolver([exists](std::string_view line, const FSPath& base) {
            return P::target(line, base, "/h", PaneNames::none(), exists);
        });
        policy->setPreviewResolver([exists](std::string_view line, const FSPath& base) {
            return P::previewTarget(line, base, "/h", PaneNames::none(), exists);
        });
        policy->setPreviewSourceResolver([exists](std::string_view line, const FSPath& base) {
            return P::previewSource(line, base, "/h", PaneNames::none(), exists);
        });
        policy->setShellDirectoryReporter([this](const FSPath& path) { reported.push_back(path); });
    }

    void onEmit(const A& action) {
        emitted.push_back(action);
        emittedAsPreview.push_back(policy->isEmittingPreviewNavigation());
        if (!paneAnswers) return;
        if (const auto* n = action.as<A::NavigateActive>()) policy->paneLocationChanged(n->folder, false, false);
        if (const auto* s = action.as<A::PreviewSource>()) policy->paneLocationChanged(s->folder, false, false);
        if (const auto* o = action.as<A::NavigateOther>()) policy->otherPaneLocationChanged(o->folder);
    }
};

struct Step {
    std::string label;
    std::function<void(Harness&)> act;
    std::vector<A> expect{};
    std::optional<std::vector<bool>> asPreview{};

    Step gives(std::vector<A> actions) && {
        expect = std::move(actions);
        return std::move(*this);
    }
    Step previews(std::vector<bool> flags) && {
        asPreview = std::move(flags);
        return std::move(*this);
    }
};
using Steps = std::vector<Step>;

Step ev(std::string label, E event) {
    return {std::move(label), [event](Harness& h) { h.policy->event(event); }};
}
Step hello(int version) { return ev("hello " + std::to_string(version), {E::Hello{version}}); }
Step cwd(std::string_view path, std::optional<std::string> host) {
    return ev("cwd " + std::string(path) + " @" + host.value_or("-"), {E::Cwd{L(path), host}});
}
Step marked(const FSPath& path) { return ev("cwdMarked " + path.description(), {E::CwdMarked{path}}); }
Step marked(std::string_view path) { return marked(L(path)); }
Step prompt() { return ev("prompt", {E::PromptMarked{}}); }
Step started() { return ev("commandStarted", {E::CommandStarted{}}); }
Step finished() { return ev("commandFinished", {E::CommandFinished{0}}); }
Step commandText(std::string text) { return ev("commandText " + text, {E::CommandText{text}}); }
Step line(std::string text) { return ev("line '" + text + "'", {E::LineChanged{text}}); }
Step start(std::string_view path) {
    return {"start " + std::string(path), [p = L(path)](Harness& h) { h.policy->start(p); }};
}
Step restart(std::string_view path) {
    return {"restart " + std::string(path), [p = L(path)](Harness& h) { h.policy->shellRestarted(p); }};
}
Step pane(const FSPath& path, bool isVirtual = false, bool errorCard = false) {
    return {"pane " + path.description() + (isVirtual ? " (results)" : "") + (errorCard ? " (error card)" : ""),
            [=](Harness& h) { h.policy->paneLocationChanged(path, isVirtual, errorCard); }};
}
Step pane(std::string_view path, bool isVirtual = false, bool errorCard = false) {
    return pane(L(path), isVirtual, errorCard);
}
Step other(std::string_view path) {
    return {"other " + std::string(path), [p = L(path)](Harness& h) { h.policy->otherPaneLocationChanged(p); }};
}
Step accepts(bool value) {
    return {value ? "other accepts" : "other refuses", [value](Harness& h) { h.policy->otherPaneAcceptsTarget(value); }};
}
Step keys(std::string bytes) {
    return {"keys", [bytes](Harness& h) { h.policy->noteBytesSent(bytes); }};
}
Step liveFollow(bool on) {
    return {"live follow", [on](Harness& h) { h.policy->liveFollowChanged(on); }};
}
Step shown() {
    return {"drawer shown", [](Harness& h) { h.policy->drawerVisibilityChanged(true); }};
}
Step hookless() {
    return {"shell without hooks in front", [](Harness& h) { h.policy->shellWithoutHooksHoldsTheTerminal(); }};
}
Step probe(std::string_view path) {
    return {"probe " + std::string(path), [p = L(path)](Harness& h) { h.policy->probeReported(p); }};
}
Step answering(bool on) {
    return {"pane answers", [on](Harness& h) { h.paneAnswers = on; }};
}
// Moves the clock and runs the timers that came due.
Step wait(std::chrono::milliseconds d) {
    return {"wait " + std::to_string(d.count()) + " ms", [d](Harness& h) {
                h.clock.advance(d);
                ASSERT_TRUE(MainQueueDelay::settle(h.clock, 10s));
                h.main.drain();
            }};
}
Step moveOut(std::string_view path, bool expected) {
    return {"moveShellOut " + std::string(path),
            [p = L(path), expected](Harness& h) { EXPECT_EQ(h.policy->moveShellOut(p), expected); }};
}
Step check(std::string label, std::function<bool(const FollowPolicy&)> predicate) {
    return {"check " + label, [predicate](Harness& h) { EXPECT_TRUE(predicate(*h.policy)); }};
}
Step checkHarness(std::string label, std::function<bool(const Harness&)> predicate) {
    return {"check " + label, [predicate](Harness& h) { EXPECT_TRUE(predicate(h)); }};
}
Step wishIs(std::optional<std::string_view> path) {
    return check("wish " + std::string(path.value_or("-")), [path](const FollowPolicy& p) {
        return p.pendingWish() == (path ? std::optional<FSPath>(L(*path)) : std::nullopt);
    });
}

A sendCd(std::string_view p) { return A::sendCd(L(p)); }
A navActive(std::string_view p) { return A::navigateActive(L(p)); }
A navOther(std::string_view p) { return A::navigateOther(L(p)); }
A status(S state) { return A::setStatus(state); }

Steps concat(std::initializer_list<Steps> parts) {
    Steps all;
    for (const Steps& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Hooks of `version` answered, the shell and the pane in `folder`, the shell at an empty prompt.
Steps atPrompt(int version, std::string_view folder) {
    Steps steps;
    steps.push_back(start(folder).gives({status(S::pending)}));
    steps.push_back(hello(version).gives({status(S::active)}));
    steps.push_back(pane(folder));
    steps.push_back(other("/c"));
    steps.push_back(prompt());
    return steps;
}

struct Row {
    std::string name;
    Steps steps;
};

void run(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Harness h;
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            const Step& step = row.steps[i];
            SCOPED_TRACE(fmt::format("step {}: {}", i, step.label));
            h.emitted.clear();
            h.emittedAsPreview.clear();
            step.act(h);
            EXPECT_EQ(h.emitted, step.expect);
            if (step.asPreview) {
                EXPECT_EQ(h.emittedAsPreview, *step.asPreview);
            }
            EXPECT_FALSE(h.policy && h.policy->isEmittingPreviewNavigation());
        }
    }
}

TEST(FollowPolicy, HandshakeAndShellToPane) {
    const std::string here = LocalHost::currentName().empty() ? "localhost" : LocalHost::currentName();
    const auto sshOffer = A::offerServer(P::sshTarget("ssh -p 2222 alice@example.org", "/h"));
    ASSERT_TRUE(sshOffer.as<A::OfferServer>()->target.has_value());
    std::vector<Row> rows = {
        {"nothing before start",
         {check("pending, no timer", [](const FollowPolicy& p) { return p.integration() == S::pending; }),
          wait(1h)}},
        {"hello 3 then 2",
         {start("/a").gives({status(S::pending)}), hello(3).gives({status(S::active)}), hello(2),
          check("version stays 3", [](const FollowPolicy& p) { return p.integrationVersion() == 3 && p.reportsTheLine(); }),
          wait(2s)}},
        {"hello 2 then 3 raises the version",
         {start("/a").gives({status(S::pending)}), hello(2).gives({status(S::active)}),
          check("no line reports", [](const FollowPolicy& p) { return !p.reportsTheLine(); }), hello(3),
          check("line reports", [](const FollowPolicy& p) { return p.reportsTheLine(); })}},
        {"hello 1 drops the pending move",
         {start("/a").gives({status(S::pending)}), pane("/b"),
          check("move", [](const FollowPolicy& p) { return p.pendingMove() == L("/b"); }),
          hello(1).gives({status(S::fallback)}),
          check("no move, no version", [](const FollowPolicy& p) { return !p.pendingMove() && !p.integrationVersion(); }),
          hello(1), wait(2s), prompt(), hello(3).gives({status(S::active)}), wait(1s)}},
        {"hello 4 and 2147483647, twice",
         {start("/a").gives({status(S::pending)}), hello(4).gives({status(S::fallback)}), hello(4),
          hello(2147483647), hello(3).gives({status(S::active)}), hello(2147483647).gives({status(S::fallback)}),
          hello(2147483647)}},
        {"an unknown hello drops the wish",
         concat({atPrompt(3, "/a"),
                 {started(), pane("/b"), wait(150ms), wishIs("/b"), hello(1).gives({status(S::fallback)}), wishIs({}),
                  hello(3).gives({status(S::active)}), finished(), prompt()}})},
        {"deadline: fallback after 2 s, the pending move gone, a late hello",
         {start("/a").gives({status(S::pending)}), pane("/b"), prompt(), wait(1999ms), wait(1ms).gives({status(S::fallback)}),
          check("move gone", [](const FollowPolicy& p) { return !p.pendingMove(); }),
          hello(3).gives({status(S::active)}), wait(150ms), wait(2s)}},
        {"restart during the deadline",
         {start("/a").gives({status(S::pending)}), wait(1500ms), restart("/a").gives({status(S::pending)}),
          check("generation 1", [](const FollowPolicy& p) { return p.generation() == 1; }), wait(1000ms),
          wait(1000ms).gives({status(S::fallback)})}},
        {"restart while the debounce is armed",
         concat({atPrompt(3, "/a"),
                 {pane("/b"), wait(100ms), restart("/a").gives({status(S::pending)}), hello(3).gives({status(S::active)}),
                  prompt(), wait(1s)}})},
        {"plain cwd: another host, this host while pending, ignored once active",
         {start("/a").gives({status(S::pending)}), pane("/a"), cwd("/b", "elsewhere.invalid"), cwd("/b", here).gives({navActive("/b")}),
          checkHarness("reporter not told", [](const Harness& h) { return h.reported.empty(); }),
          cwd("/c", std::nullopt).gives({navActive("/c")}), hello(3).gives({status(S::active)}), cwd("/d", std::nullopt),
          cwd("/d", "localhost"), check("shell still in /c", [](const FollowPolicy& p) { return p.shellCwd() == L("/c"); })}},
        {"plain cwd moves the pane in the fallback",
         {start("/a").gives({status(S::pending)}), pane("/a"), wait(2s).gives({status(S::fallback)}),
          cwd("/b", std::nullopt).gives({navActive("/b")})}},
        {"marked cwd: the reporter once, the pane unless it is there",
         concat({atPrompt(3, "/a"),
                 {marked("/b").gives({navActive("/b")}), marked("/b"), pane("/c"), marked("/c"),
                  checkHarness("told /b and /c", [](const Harness& h) { return h.reported == std::vector{L("/b"), L("/c")}; })}})},
        {"marked cwd equal to the last sendCd",
         concat({atPrompt(3, "/a"),
                 {pane("/b"), wait(150ms).gives({sendCd("/b")}), marked("/b"),
                  check("shell in /b", [](const FollowPolicy& p) { return p.shellCwd() == L("/b"); }),
                  checkHarness("reporter not told", [](const Harness& h) { return h.reported.empty(); })}})},
        {"marked cwd of the shell's folder forgets the sent cd",
         concat({atPrompt(3, "/a"), {pane("/b"), wait(150ms).gives({sendCd("/b")}), marked("/a"), line("ls"), wishIs({})}})},
        {"marked cwd into a results list or a remote pane moves nothing",
         concat({atPrompt(3, "/a"),
                 {pane("/a", true), marked("/b"), pane(remoteFolder), marked("/c"),
                  check("remote", [](const FollowPolicy& p) { return p.paneIsRemote(); }),
                  checkHarness("reporter told twice", [](const Harness& h) { return h.reported.size() == 2; }),
                  pane("/x", false, true), marked("/d").gives({navActive("/d")})}})},
        {"marked cwd from a pane that answers at once is no user move",
         concat({{answering(true)}, atPrompt(3, "/a"), {marked("/b").gives({navActive("/b")}), wait(1s)}})},
        {"ssh: offered, withdrawn at command end and at a new session",
         concat({atPrompt(3, "/a"),
                 {commandText("ssh -p 2222 alice@example.org").gives({sshOffer}), started(),
                  finished().gives({A::offerServer(std::nullopt)}), finished(),
                  commandText("ssh -p 2222 alice@example.org").gives({sshOffer}),
                  restart("/a").gives({A::offerServer(std::nullopt), status(S::pending)}),
                  commandText("ssh -p 2222 alice@example.org")}})},
        {"copy line: the other pane once, again after it stood elsewhere",
         concat({atPrompt(3, "/w"),
                 {commandText("cp src/a.txt /dst"), accepts(true), commandText("cp src/a.txt /dst").gives({navOther("/dst")}),
                  commandText("cp src/a.txt /dst"), other("/dst"), commandText("cp src/a.txt /dst"), other("/c"),
                  commandText("cp src/a.txt /dst").gives({navOther("/dst")}), accepts(false), accepts(true),
                  commandText("cp src/a.txt /dst").gives({navOther("/dst")}), commandText("ls")}})},
        {"typed line at a prompt: hooks 3",
         concat({atPrompt(3, "/a"),
                 {check("empty", [](const FollowPolicy& p) { return p.typedLine() == TypedLineState::empty && p.followsNow(); })}})},
        {"typed line at a prompt: hooks 2, keys make it non-empty",
         concat({atPrompt(2, "/a"),
                 {check("unknown", [](const FollowPolicy& p) { return p.typedLine() == TypedLineState::unknown && p.followsNow(); }),
                  keys("l"),
                  check("non-empty", [](const FollowPolicy& p) { return p.typedLine() == TypedLineState::nonEmpty && !p.followsNow(); })}})},
    };
    run(rows);
}

TEST(FollowPolicy, ShellFollowsPane) {
    std::vector<Row> rows = {
        {"one sendCd 0.15 s after a move",
         concat({atPrompt(3, "/a"),
                 {pane("/b"), wait(149ms), wait(1ms).gives({sendCd("/b")}), marked("/b"), wait(1s),
                  checkHarness("reporter not told", [](const Harness& h) { return h.reported.empty(); })}})},
        {"B then C gives one sendCd(C)",
         concat({atPrompt(3, "/a"), {pane("/b"), wait(100ms), pane("/c"), wait(100ms), wait(50ms).gives({sendCd("/c")})}})},
        {"three moves within 0.15 s",
         concat({atPrompt(3, "/a"), {pane("/b"), wait(50ms), pane("/c"), wait(50ms), pane("/d"), wait(149ms), wait(1ms).gives({sendCd("/d")})}})},
        {"B and back gives none",
         concat({atPrompt(3, "/a"), {pane("/b"), wait(100ms), pane("/a"), wait(1s)}})},
        {"the wish waits for the next prompt",
         concat({atPrompt(3, "/a"), {started(), pane("/b"), wait(150ms), wishIs("/b"), finished(), prompt().gives({sendCd("/b")})}})},
        {"a move back to the shell's folder drops the wish",
         concat({atPrompt(3, "/a"), {started(), pane("/b"), wait(150ms), wishIs("/b"), pane("/a"), wishIs({}), finished(), prompt()}})},
        {"own navigations are no moves",
         concat({atPrompt(3, "/a"), {marked("/b").gives({navActive("/b")}), pane("/b"), wait(1s)}})},
        {"a shell that moved while the pane showed a results list takes the pane along afterwards",
         concat({atPrompt(3, "/a"),
                 {pane("/a", true), marked("/b"),
                  check("no follow shown", [](const FollowPolicy& p) { return p.paneShowsVirtual(); }),
                  pane("/a").gives({navActive("/b")}), wait(1s), pane("/c"), wait(150ms).gives({sendCd("/c")})}})},
        {"a folder report that could not be read: nothing follows until the next one",
         concat({atPrompt(3, "/a"),
                 {ev("unreadable", {E::CwdUnreadable{}}),
                  check("unknown", [](const FollowPolicy& p) {
                      return p.shellCwdUnknown() && !p.shellCwd() && !p.certainShellCwd() && !p.followsNow();
                  }),
                  pane("/b"), wait(1s), prompt(), line(""), marked("/c").gives({navActive("/c")}),
                  check("known", [](const FollowPolicy& p) { return p.certainShellCwd() == L("/c") && p.followsNow(); })}})},
        {"a folder whose name is no UTF-8 is followed byte for byte",
         concat({atPrompt(3, "/a"),
                 {ev("bytes", {E::CwdUnreadable{L("/x\xe9y")}}).gives({navActive("/x\xe9y")}),
                  check("certain", [](const FollowPolicy& p) { return p.certainShellCwd() == L("/x\xe9y"); }),
                  pane("/b"), wait(150ms).gives({sendCd("/b")})}})},
        {"a shell without hooks in front while a command runs is polled until the hooks speak again",
         concat({atPrompt(3, "/a"),
                 {shown(), hookless(), started(),
                  check("watched", [](const FollowPolicy& p) { return p.wantsHookCheck() && !p.wantsProbe(); }),
                  hookless().gives({status(S::fallback)}),
                  check("polled", [](const FollowPolicy& p) { return p.hooksSilent() && p.wantsProbe(); }),
                  probe("/b").gives({navActive("/b")}), pane("/b"), wait(1s), prompt().gives({status(S::active)}),
                  check("hooks again", [](const FollowPolicy& p) { return !p.hooksSilent() && p.followsNow(); })}})},
        {"a results list keeps the wish and disarms",
         concat({atPrompt(3, "/a"),
                 {started(), pane("/b"), wait(150ms), pane("/c"), pane("/c", true), wait(1s), wishIs("/b"), finished(),
                  prompt().gives({sendCd("/b")})}})},
        {"a remote folder drops the wish",
         concat({atPrompt(3, "/a"), {started(), pane("/b"), wait(150ms), pane("/c"), pane(remoteFolder), wishIs({}), wait(1s), prompt()}})},
        {"an error card drops the wish",
         concat({atPrompt(3, "/a"), {started(), pane("/b"), wait(150ms), pane("/c"), pane("/c", false, true), wishIs({}), wait(1s), prompt()}})},
        {"a debounce finding a results list sends nothing",
         concat({atPrompt(3, "/a"), {pane("/b"), pane("/b", true), wait(1s)}})},
        {"a move while pending is replayed after the hello",
         {start("/a").gives({status(S::pending)}), pane("/a"), pane("/b"), prompt(), hello(3).gives({status(S::active)}),
          wait(149ms), wait(1ms).gives({sendCd("/b")})}},
        {"a move while pending back to the shell's folder is forgotten",
         {start("/a").gives({status(S::pending)}), pane("/b"), pane("/a"), prompt(), hello(3).gives({status(S::active)}), wait(1s)}},
        {"a move in the fallback sends nothing",
         {start("/a").gives({status(S::pending)}), wait(2s).gives({status(S::fallback)}), prompt(), pane("/b"),
          check("no move", [](const FollowPolicy& p) { return !p.pendingMove(); }), wait(1s)}},
        {"a refused cd goes again at the next empty line",
         concat({atPrompt(3, "/a"),
                 {pane("/b"), wait(150ms).gives({sendCd("/b")}), line("ls"), wishIs("/b"), line("l"), line("").gives({sendCd("/b")}),
                  marked("/b")}})},
        {"a newer wish wins over a refused cd",
         concat({atPrompt(3, "/a"),
                 {pane("/b"), wait(150ms).gives({sendCd("/b")}), keys("x"), pane("/c"), wait(150ms), wishIs("/c"), line("x"),
                  wishIs("/c")}})},
        {"keys between a prompt and its line report hold the cd",
         concat({atPrompt(3, "/a"),
                 {keys("l"), check("not now", [](const FollowPolicy& p) { return !p.followsNow(); }), pane("/b"), wait(150ms),
                  wishIs("/b"), line("l"), line("").gives({sendCd("/b")}), keys("s\r"), started(), finished(), prompt()}})},
        {"a line emptied by editing and ended frees the held cd",
         concat({atPrompt(3, "/a"),
                 {keys("ab\x7f\x7f\r"), pane("/b"), wait(150ms), wishIs("/b"), prompt().gives({sendCd("/b")})}})},
        {"hooks 2: a line emptied by editing and ended frees the held cd",
         concat({atPrompt(2, "/a"),
                 {keys("ab\x15\r"), pane("/b"), wait(150ms), wishIs("/b"), prompt().gives({sendCd("/b")})}})},
        {"move-out: sent, and never retried",
         concat({atPrompt(3, "/a"),
                 {pane("/b"), moveOut("/m", true).gives({sendCd("/m")}), wait(1s), line("x"), wishIs({}), line("")}})},
        {"move-out refused with a non-empty line", concat({atPrompt(3, "/a"), {line("x"), moveOut("/m", false)}})},
        {"move-out refused with keys pending", concat({atPrompt(3, "/a"), {keys("x"), moveOut("/m", false)}})},
        {"move-out refused with hooks 2", concat({atPrompt(2, "/a"), {moveOut("/m", false)}})},
        {"move-out refused while a command runs", concat({atPrompt(3, "/a"), {started(), moveOut("/m", false)}})},
        {"move-out refused in the fallback",
         {start("/a").gives({status(S::pending)}), wait(2s).gives({status(S::fallback)}), prompt(), line(""), moveOut("/m", false)}},
        {"the policy released while a delay sleeps",
         concat({atPrompt(3, "/a"),
                 {pane("/b"), {"release", [](Harness& h) { h.policy.reset(); }}, wait(1s),
                  checkHarness("nothing queued", [](const Harness& h) { return h.main.pendingCount() == 0; })}})},
    };
    run(rows);
}

TEST(FollowPolicy, TypingPreviews) {
    const A source = A::previewSource(L("/w/src"), "a.txt");
    std::vector<Row> rows = {
        {"hooks 2 move nothing", concat({atPrompt(2, "/w"), {line("cd d"), line("")}})},
        {"live follow off moves nothing", concat({atPrompt(3, "/w"), {liveFollow(false), line("cd d"), line("")}})},
        {"a cd line moves the active pane, the first origin kept, clearing it jumps back",
         concat({{answering(true)}, atPrompt(3, "/w"),
                 {line("cd d").gives({navActive("/w/d")}).previews({true}), line("cd /dst").gives({navActive("/dst")}),
                  check("origin /w", [](const FollowPolicy& p) { return p.previewOrigins().first == L("/w"); }),
                  line("").gives({navActive("/w")}).previews({true}),
                  check("jumped back", [](const FollowPolicy& p) {
                      return p.lastPreviewEndActive() == PreviewEndReason::jumpedBack && !p.previewOrigins().first;
                  }),
                  wait(1s)}})},
        {"the pane not answering at once: its reports are still echoes",
         concat({atPrompt(3, "/w"),
                 {line("cd d").gives({navActive("/w/d")}), line("cd /dst").gives({navActive("/dst")}), pane("/w/d"), pane("/dst"),
                  line("").gives({navActive("/w")}), pane("/w"), wait(1s)}})},
        {"a target the pane already shows moves nothing",
         concat({atPrompt(3, "/w"),
                 {line("cd /w"), check("no origin", [](const FollowPolicy& p) { return !p.previewOrigins().first; })}})},
        {"command start commits; no jump back at the next prompt",
         concat({{answering(true)}, atPrompt(3, "/w"),
                 {line("cd d").gives({navActive("/w/d")}), started(),
                  check("committed", [](const FollowPolicy& p) { return p.lastPreviewEndActive() == PreviewEndReason::committed; }),
                  marked("/w/d"), finished(), prompt(), wait(1s)}})},
        {"an interrupted line moves both panes back",
         concat({{answering(true), accepts(true)}, atPrompt(3, "/w"),
                 {line("cp src/a.txt /dst").gives({source, navOther("/dst")}).previews({true, true}),
                  prompt().gives({navActive("/w"), navOther("/c")}).previews({true, true}),
                  check("both ended", [](const FollowPolicy& p) {
                      return p.lastPreviewEndActive() == PreviewEndReason::jumpedBack &&
                             p.lastPreviewEndOther() == PreviewEndReason::jumpedBack;
                  })}})},
        {"a copy line: the source at command start returns to its origin, the other pane stays",
         concat({{answering(true), accepts(true)}, atPrompt(3, "/w"),
                 {line("cp src/a.txt /dst").gives({source, navOther("/dst")}),
                  check("source home /w", [](const FollowPolicy& p) { return p.sourcePreviewHome() == L("/w"); }),
                  started().gives({navActive("/w")}).previews({true}), finished(), prompt()}})},
        {"a copy line losing its target keeps the source",
         concat({{answering(true), accepts(true)}, atPrompt(3, "/w"),
                 {line("cp src/a.txt /dst").gives({source, navOther("/dst")}), line("cp src/a.txt /nowhere/x").gives({navOther("/c")}),
                  line("").gives({navActive("/w")})}})},
        {"the user takes over the active pane during a preview",
         concat({{answering(true), accepts(true)}, atPrompt(3, "/w"),
                 {line("cp src/a.txt /dst").gives({source, navOther("/dst")}), pane("/b"),
                  check("taken over", [](const FollowPolicy& p) { return p.lastPreviewEndActive() == PreviewEndReason::userTookOver; }),
                  line("").gives({navOther("/c")})}})},
        {"the user takes over the other pane during a preview",
         concat({{answering(true), accepts(true)}, atPrompt(3, "/w"),
                 {line("cp src/a.txt /dst").gives({source, navOther("/dst")}), other("/b"),
                  check("taken over", [](const FollowPolicy& p) { return p.lastPreviewEndOther() == PreviewEndReason::userTookOver; }),
                  prompt().gives({navActive("/w")})}})},
        {"a results list in the active pane gets no preview",
         concat({{answering(true), accepts(true)}, atPrompt(3, "/w"),
                 {pane("/w", true), line("cd d"), line("cp src/a.txt /dst").gives({navOther("/dst")}), line("").gives({navOther("/c")})}})},
        {"a jump back into a results list ends with userTookOver and moves nothing",
         concat({{answering(true)}, atPrompt(3, "/w"),
                 {line("cd d").gives({navActive("/w/d")}), pane("/w/d", true), line(""),
                  check("taken over", [](const FollowPolicy& p) { return p.lastPreviewEndActive() == PreviewEndReason::userTookOver; })}})},
        {"an error card in the active pane gets no preview",
         concat({atPrompt(3, "/w"), {pane("/w", false, true), line("cd d")}})},
        {"no preview while a command runs", concat({atPrompt(3, "/w"), {started(), line("cd d")}})},
        {"the flag is set only for preview navigations",
         concat({{answering(true)}, atPrompt(3, "/w"),
                 {marked("/b").gives({navActive("/b")}).previews({false}), line("cd /dst").gives({navActive("/dst")}).previews({true}),
                  started(), marked("/dst"), finished(), prompt()}})},
        {"endPreviewReturningOrigins returns both origins and emits nothing",
         concat({{answering(true), accepts(true)}, atPrompt(3, "/w"),
                 {line("cp src/a.txt /dst").gives({source, navOther("/dst")}),
                  {"end preview",
                   [](Harness& h) {
                       const auto origins = h.policy->endPreviewReturningOrigins();
                       EXPECT_EQ(origins.first, L("/w"));
                       EXPECT_EQ(origins.second, L("/c"));
                   }},
                  check("no origin left", [](const FollowPolicy& p) {
                      return !p.previewOrigins().first && !p.previewOrigins().second &&
                             p.lastPreviewEndActive() == PreviewEndReason::jumpedBack &&
                             p.lastPreviewEndOther() == PreviewEndReason::jumpedBack;
                  }),
                  prompt()}})},
    };
    run(rows);
}

TEST(FollowPolicy, FallbackProbe) {
    std::vector<Row> rows = {
        {"probe reports only count in the fallback",
         {start("/a").gives({status(S::pending)}), pane("/a"),
          {"probe while pending", [](Harness& h) { h.policy->probeReported(L("/b")); }},
          check("no probe wanted", [](const FollowPolicy& p) { return !p.wantsProbe(); }),
          wait(2s).gives({status(S::fallback)}),
          check("hidden drawer: no probe", [](const FollowPolicy& p) { return !p.wantsProbe(); }),
          {"drawer shown", [](Harness& h) { h.policy->drawerVisibilityChanged(true); }},
          check("probe wanted", [](const FollowPolicy& p) { return p.wantsProbe(); }),
          {"probe /a", [](Harness& h) { h.policy->probeReported(L("/a")); }},
          {"probe /b", [](Harness& h) { h.policy->probeReported(L("/b")); }, {navActive("/b")}},
          {"probe /b again", [](Harness& h) { h.policy->probeReported(L("/b")); }},
          checkHarness("reporter not told", [](const Harness& h) { return h.reported.empty(); }),
          hello(3).gives({status(S::active)}),
          check("no probe once active", [](const FollowPolicy& p) { return !p.wantsProbe(); }),
          {"probe /c", [](Harness& h) { h.policy->probeReported(L("/c")); }}}},
    };
    run(rows);
}

}  // namespace ZORVIK_UNITY_ID
