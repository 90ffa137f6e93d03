#include "Terminal/Remote/RemoteBootstrap.h"
#include "Support/BuildPaths.h"

#include "Support/PtyShell.h"
#include "Terminal/Remote/HexPath.h"

#include "Platform/TempFolder.h"
#include "RemoteFS/Support/SSHServer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

using namespace zorvik::terminal;
using zorvik::terminal::test::PtyShell;
using zorvik::platform::testing::TempFolder;
using Event = zorvik::terminal::IntegrationEvent;
namespace fs = std::filesystem;
namespace RB = zorvik::terminal::RemoteBootstrap;

namespace ZORVIK_UNITY_ID {

const SessionMark mark{"00112233445566778899aabbccddeeff"};
const std::optional<std::string> resources = ZORVIK_SOURCE_RESOURCES;

std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(RemoteBootstrapText, TheZshStartScriptMakesItsFolderBeforeTheTestRun) {
    EXPECT_EQ(RB::minify(RB::zshStartScript()),
              "d=${TMPDIR:-/tmp}/zorvik.$$.$RANDOM$RANDOM; zmodload -F zsh/files b:mkdir b:rm b:rmdir 2>/dev/null; "
              "(umask 077; mkdir -- \"$d\") 2>/dev/null || exec \"$0\" -l; if [[ $(ZDOTDIR=$d \"$0\" -c '[[ -o rcs ]] "
              "&& print -rn -- \"$ZDOTDIR\"' 2>&1 </dev/null) == $d ]] && (umask 077; print -r -- \"$1\" >| "
              "\"$d/.zshenv\") 2>/dev/null; then export ZDOTDIR=$d; exec \"$0\" -l -i; fi; rm -f -- \"$d/.zshenv\" "
              "2>/dev/null; rmdir -- \"$d\" 2>/dev/null; exec \"$0\" -l\n");
    const std::string encoded = RB::encode(RB::minify(RB::zshStartScript()));
    EXPECT_NE(encoded.find("-c \\047[[ -o rcs"), std::string::npos);
    EXPECT_TRUE(encoded.ends_with("exec \"$0\" -l\\012"));
    EXPECT_EQ(RB::encode(RB::minify(RB::bashStartScript())),
              "exec \"$0\" --rcfile <(builtin printf \\045s \"$1\") -i\\012");
}

TEST(RemoteBootstrapText, MinifierJoinsLinesAsTheShellReadsThem) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases{
        {"a\n  # note\nb\n", "a; b\n"},
        {"a\n#|\nb\n", "a\nb\n"},
        {"#!/bin/sh\n\t a \t\n\n", "a\n"},
        {"x\xc2\xa0\n\xe2\x80\x83y\n", "x; y\n"},
        {"echo ${__zvik_dir}\n", "echo $_zv_dir\n"},
        {"echo ${__zvik_dir}x ${__zvik_dir}[1] ${HOME:-/} ${__ZVIK_A}\n", "echo ${_zv_dir}x ${_zv_dir}[1] ${HOME:-/} $_ZV_A\n"},
        {"if a; then\nb\nelse\nc\nfi\n", "if a; then b; else c; fi\n"},
        {"for x in\na b; do\nc\ndone\n", "for x in a b; do c; done\n"},
        {"f() {\na &&\nb ||\nc |\nd\n}\n", "f() { a && b || c | d; }\n"},
        {"case $x in\n*/zsh)\na ;;\nfoo)\nb\n;;\nesac\n", "case $x in */zsh) a ;; foo) b ;; esac\n"},
        {"x=$(pwd)\ny\n", "x=$(pwd); y\n"},
        {"(\na\n)\n", "( a; )\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(RB::minify(c.in), c.out) << c.in;
}

TEST(RemoteBootstrapText, EncoderPassesTheSafeSetAndWritesEveryOtherByteInOctal) {
    const std::string safe = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 _.,:;=+-/@()[]{}<>|&*?~^$\"#";
    std::size_t passed = 0;
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        const std::string out = RB::encode(one);
        if (safe.find(static_cast<char>(b)) != std::string::npos && b != 0) {
            EXPECT_EQ(out, one) << b;
            ++passed;
        } else {
            const std::string octal = {'\\', static_cast<char>('0' + b / 64), static_cast<char>('0' + (b / 8) % 8),
                                       static_cast<char>('0' + b % 8)};
            EXPECT_EQ(out, octal) << b;
        }
    }
    EXPECT_EQ(passed, 90u);
    EXPECT_EQ(RB::encode("\n'%\\"), "\\012\\047\\045\\134");
}

TEST(RemoteBootstrapText, CommandKeepsOnlyUsableFoldersAndFitsItsLimit) {
    const std::string withoutFolders = RB::command(mark, std::nullopt, std::nullopt, resources);
    EXPECT_TRUE(withoutFolders.starts_with("sh -c 'unset SSH_ORIGINAL_COMMAND; case \"$SHELL\" in */zsh)"));
    // The head ends with the opening quote of the first argument, 246 bytes in.
    EXPECT_EQ(withoutFolders.find("d=${TMPDIR:-/tmp}"), 246u);
    EXPECT_EQ(withoutFolders.substr(240, 6), "' sh '");
    EXPECT_TRUE(withoutFolders.ends_with(";hello;1;other;2f\\007'"));
    EXPECT_NE(withoutFolders.find(mark.value), std::string::npos);
    for (const auto& bad : {std::string("2F"), std::string("2"), std::string(), std::string("2f0")})
        EXPECT_EQ(RB::command(mark, bad, "2f68", resources), withoutFolders) << bad;
    const std::string start = HexPath::encode("/srv/data");
    const std::string withStart = RB::command(mark, start, "61", resources);
    EXPECT_EQ(withStart, RB::command(mark, start, std::nullopt, resources));
    EXPECT_NE(withStart, withoutFolders);
    EXPECT_NE(RB::command(mark, start, "2f68", resources), withStart);
    // Every argument stays inside its quotes.
    EXPECT_EQ(std::count(withStart.begin(), withStart.end(), '\''), 12);

    const std::string longest(8192, '6');
    EXPECT_EQ(RB::command(mark, longest, longest, resources), withoutFolders);
    EXPECT_LE(withoutFolders.size(), RB::maxCommandBytes);
    // Each folder stands once in either template: the longest pair that fits, and one more.
    const std::size_t each = ((RB::maxCommandBytes - withoutFolders.size()) / 4) & ~std::size_t{1};
    const std::string fits = "2f" + std::string(each - 2, '6');
    const std::string both = RB::command(mark, fits, fits, resources);
    EXPECT_EQ(both.size(), withoutFolders.size() + 4 * each);
    EXPECT_LE(both.size(), RB::maxCommandBytes);
    EXPECT_EQ(RB::command(mark, fits + "66", fits + "66", resources), withoutFolders);
    RecordProperty("withoutFolders", static_cast<int>(withoutFolders.size()));
}

// Small templates show exactly what goes where.
TEST(RemoteBootstrapText, TemplatesGetTheMarkAndTheUsableFoldersFilledIn) {
    TempFolder folder;
    fs::create_directory(folder.path() / "terminal");
    std::ofstream(folder.path() / "terminal" / "remote.zsh") << "# zsh\nz @@ZORVIK_MARK@@\n  s=@@ZORVIK_START@@ h=@@ZORVIK_SFTP@@\n";
    std::ofstream(folder.path() / "terminal" / "remote.bash") << "b '@@ZORVIK_START@@'\n";
    const std::optional<std::string> small = folder.path().native();
    const auto arguments = [](const std::string& command) {
        std::vector<std::string> parts;
        std::size_t at = command.find("' sh '") + 6;
        while (at < command.size()) {
            const std::size_t end = command.find('\'', at);
            parts.push_back(command.substr(at, end - at));
            at = end + 3;  // past "' '"
        }
        return parts;
    };
    auto parts = arguments(RB::command(mark, "2f61", "2f68", small));
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_EQ(parts[2], "z " + mark.value + "; s=2f61 h=2f68\\012");
    EXPECT_EQ(parts[3], "b \\0472f61\\047\\012");
    EXPECT_EQ(parts[4], "\\033]7777;" + mark.value + ";hello;1;other;2f\\007");
    EXPECT_EQ(arguments(RB::command(mark, "2f61", "61", small))[2], "z " + mark.value + "; s=2f61 h=\\012");
    EXPECT_EQ(arguments(RB::command(mark, "2f61", "2F68", small))[2], "z " + mark.value + "; s=2f61 h=\\012");
    for (const auto& bad : {std::string("2F"), std::string("2"), std::string(), std::string("2g")})
        EXPECT_EQ(arguments(RB::command(mark, bad, "2f68", small))[2], "z " + mark.value + "; s= h=\\012") << bad;
    // The start folder stands in both templates: 3600 digits fit twice, 8192 digits do not.
    const std::string fits = "2f" + std::string(3598, '6');
    EXPECT_EQ(arguments(RB::command(mark, fits, std::nullopt, small))[3], "b \\047" + fits + "\\047\\012");
    const std::string longest = "2f" + std::string(8190, '6');
    EXPECT_EQ(arguments(RB::command(mark, longest, std::nullopt, small))[3], "b \\047\\047\\012");
}

// The command as a server's login shell runs it: /bin/sh -c under a pty, SHELL naming the shell.
struct RemoteRun {
    TempFolder base;
    fs::path home, tmp;
    std::optional<PtyShell> pty;

    void start(const std::string& shell, const std::string& command, std::map<std::string, std::string> extra = {}) {
        home = base.path() / "home";
        tmp = base.path() / "tmp";
        fs::create_directories(home);
        fs::create_directories(tmp);
        std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin"}, {"HOME", home.native()},
                                               {"SHELL", shell},         {"LANG", "C.UTF-8"},
                                               {"TERM", "xterm-256color"}, {"TMPDIR", tmp.native()}};
        for (auto& [k, v] : extra) env[k] = v;
        pty.emplace(PtyShell::start({.program = "/bin/sh", .argv0 = "sh", .args = {"-c", command},
                                     .environment = env, .directory = home.native(), .mark = mark}));
    }
    PtyShell& shell() { return *pty; }
};

struct RemoteShell {
    const char* name;
    const char* path;
};
void PrintTo(const RemoteShell& shell, std::ostream* out) { *out << shell.name; }

class RemoteRealShell : public ::testing::TestWithParam<RemoteShell> {};

TEST_P(RemoteRealShell, HelloWidgetPromptAndBothWaysOfMovingTheShell) {
    RemoteRun run;
    // A home reached through a link is reported as the folder it leads to. (The link is in place
    // before the shell starts in its home.)
    fs::create_directory(run.base.path() / "real");
    fs::create_directory_symlink(run.base.path() / "real", run.base.path() / "home");
    run.start(GetParam().path, RB::command(mark, std::nullopt, std::nullopt, resources));
    PtyShell& pty = run.shell();
    auto hello = pty.waitFor<Event::RemoteHello>();
    ASSERT_TRUE(hello) << pty.output();
    const auto* h = pty.events()[*hello].as<Event::RemoteHello>();
    EXPECT_EQ(h->version, 1);
    EXPECT_EQ(h->shell, GetParam().name);
    EXPECT_EQ(h->physicalHome, (run.base.path() / "real").native());
    auto widget = pty.waitFor<Event::RemoteCdWidget>();
    ASSERT_TRUE(widget);
    EXPECT_TRUE(pty.events()[*widget].as<Event::RemoteCdWidget>()->available);
    ASSERT_TRUE(pty.waitFor<Event::PromptMarked>()) << pty.output();
    // The private folder is gone once the shell runs.
    EXPECT_TRUE(fs::is_empty(run.tmp));

    const auto movedTo = [&](const fs::path& target, std::size_t from) {
        return pty.waitFor(
            [&](const Event& e) {
                auto c = e.as<Event::CwdMarked>();
                return c && c->folder.posix() == target.native();
            },
            from);
    };
    if (std::string_view(GetParam().name) == "zsh") {
        // The edited line, after each change.
        const std::size_t at = pty.events().size();
        pty.type("ab");
        ASSERT_TRUE(pty.waitFor(
            [](const Event& e) {
                auto l = e.as<Event::LineChanged>();
                return l && l->text == "ab";
            },
            at))
            << pty.output();
        pty.type("\x15");
    }
    const fs::path typed = run.base.path() / "real" / "it's $(touch pwned)";
    fs::create_directory(typed);
    std::size_t from = pty.events().size();
    pty.type(" __zorvik_cd " + HexPath::encode(typed.native()) + "\r");
    ASSERT_TRUE(movedTo(typed, from)) << pty.output();

    const fs::path keyed = run.base.path() / "real" / "-rf\nx";
    fs::create_directory(keyed);
    from = pty.events().size();
    pty.type(std::string(TerminalLimits::remoteCdKeySequence) + HexPath::encode(keyed.native()) + "~");
    ASSERT_TRUE(movedTo(keyed, from)) << pty.output();
    EXPECT_FALSE(fs::exists(typed / "pwned"));
    EXPECT_FALSE(fs::exists(run.base.path() / "real" / "pwned"));
}

TEST_P(RemoteRealShell, TheStartFolderIsEnteredAndAnUnwritableTempStillGivesAShell) {
    RemoteRun run;
    TempFolder target;
    run.start(GetParam().path, RB::command(mark, HexPath::encode(target.path().native()), std::nullopt, resources));
    ASSERT_TRUE(run.shell().waitFor([&](const Event& e) {
        auto c = e.as<Event::CwdMarked>();
        return c && c->folder.posix() == target.path().native();
    })) << run.shell().output();

    RemoteRun locked;
    locked.start(GetParam().path, RB::command(mark, std::nullopt, std::nullopt, resources),
                 {{"TMPDIR", "/proc/no-such-folder"}});
    locked.shell().type("echo sh$((6*7))\r");
    ASSERT_TRUE(locked.shell().waitForText("sh42")) << locked.shell().output();
}

INSTANTIATE_TEST_SUITE_P(Shells, RemoteRealShell,
                         ::testing::Values(RemoteShell{"zsh", "/usr/bin/zsh"}, RemoteShell{"bash", "/usr/bin/bash"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RemoteOtherShell, FishAndDashAnnounceOtherAndStartPlainly) {
    for (const char* shell : {"/usr/bin/fish", "/usr/bin/dash"}) {
        SCOPED_TRACE(shell);
        RemoteRun run;
        run.start(shell, RB::command(mark, std::nullopt, std::nullopt, resources));
        auto hello = run.shell().waitFor<Event::RemoteHello>();
        ASSERT_TRUE(hello) << run.shell().output();
        EXPECT_EQ(*run.shell().events()[*hello].as<Event::RemoteHello>(),
                  (Event::RemoteHello{.version = 1, .shell = "other", .physicalHome = "/"}));
        run.shell().type("echo ab\"\"cd\r");
        ASSERT_TRUE(run.shell().waitForText("abcd")) << run.shell().output();
    }
}

// A stand-in zsh that notes, for every start with ZDOTDIR set, what that folder was then.
TEST(RemoteZshFolder, EveryStartWithThePrivateFolderFindsItMadeAndOwnerOnly) {
    RemoteRun run;
    const fs::path stand = run.base.path() / "bin" / "zsh";
    const fs::path log = run.base.path() / "log";
    fs::create_directories(stand.parent_path());
    std::ofstream(stand) << "#!/bin/sh\n"
                            "if [ -n \"${ZDOTDIR-}\" ]; then\n"
                            "  if [ -d \"$ZDOTDIR\" ]; then stat -c '%u %a' -- \"$ZDOTDIR\" >> '"
                         << log.native() << "'; else echo missing >> '" << log.native()
                         << "'; fi\n"
                            "fi\n"
                            "exec /usr/bin/zsh \"$@\"\n";
    fs::permissions(stand, fs::perms::owner_all);
    run.start(stand.native(), RB::command(mark, std::nullopt, std::nullopt, resources));
    ASSERT_TRUE(run.shell().waitFor<Event::PromptMarked>()) << run.shell().output();
    const std::string lines = contentOf(log);
    const std::string expected = std::to_string(::getuid()) + " 700\n";
    // The test run and the interactive shell.
    EXPECT_EQ(lines, expected + expected);
}

// One real ssh session per shell through the loopback sshd, the shell chosen by SetEnv.
TEST(RemoteThroughSSH, EachShellAnswersThroughARealSession) {
    for (const char* shell : {"/usr/bin/zsh", "/usr/bin/bash", "/usr/bin/fish"}) {
        SCOPED_TRACE(shell);
        TempFolder home;
        auto server = zorvik::remotefs::test::SSHServer::start(
            {.sftpSubsystem = true, .extraConfig = {std::string("SetEnv SHELL=") + shell + " HOME=" + home.path().native()}});
        ASSERT_TRUE(server.has_value()) << server.error();
        (*server)->trustHostKey();
        std::vector<std::string> args = (*server)->invocation().arguments();
        // The SFTP invocation's options, then a terminal session with the command instead.
        const auto subsystem = std::find(args.begin(), args.end(), "-s");
        std::vector<std::string> full{"-tt"};
        full.insert(full.end(), args.begin(), subsystem);
        full.insert(full.end(), {"--", "127.0.0.1", RB::command(mark, std::nullopt, std::nullopt, resources)});
        PtyShell pty = PtyShell::start({.program = "/usr/bin/ssh", .argv0 = "ssh", .args = full,
                                        .environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", home.path().native()},
                                                        {"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"}},
                                        .mark = mark});
        auto hello = pty.waitFor<Event::RemoteHello>();
        ASSERT_TRUE(hello) << pty.output() << (*server)->log();
        const std::string expected = std::string(shell).ends_with("fish") ? "other" : fs::path(shell).filename().native();
        EXPECT_EQ(pty.events()[*hello].as<Event::RemoteHello>()->shell, expected);
        if (expected != "other") {
            // The server's SetEnv gave the session the test's home too.
            EXPECT_EQ(pty.events()[*hello].as<Event::RemoteHello>()->physicalHome,
                      fs::canonical(home.path()).native());
            ASSERT_TRUE(pty.waitFor<Event::PromptMarked>()) << pty.output();
        }
        // The session ends from the server's side, so that no shell outlives the server.
        pty.type("exit\r");
        EXPECT_FALSE(pty.waitUntil([] { return false; }));
        pty.stop();
    }
}

}  // namespace ZORVIK_UNITY_ID
