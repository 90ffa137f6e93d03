// Real zsh and bash under a pseudo-terminal with the session's wrappers and hook scripts, a
// temp HOME and LANG=C.UTF-8.

#include "Support/PtyShell.h"
#include "Support/BuildPaths.h"
#include "Terminal/Launch/PaneNames.h"
#include "Terminal/Launch/ShellIntegration.h"
#include "Terminal/Launch/ShellWrapper.h"

#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace zorvik::terminal;
using zorvik::terminal::test::PtyShell;
using zorvik::platform::testing::TempFolder;
using Event = zorvik::terminal::IntegrationEvent;
namespace fs = std::filesystem;

namespace ZORVIK_UNITY_ID {

const SessionMark mark{"fedcba9876543210fedcba9876543210"};

std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct Shell {
    const char* name;
    const char* path;
    ShellKind kind;
    int version;
};
void PrintTo(const Shell& shell, std::ostream* out) { *out << shell.name; }
const Shell zsh{"zsh", "/usr/bin/zsh", ShellKind::zsh(), 3};
const Shell bash{"bash", "/usr/bin/bash", ShellKind::bash(), 2};

// A shell started as the terminal starts it, in a temp home with a session folder.
struct Session {
    TempFolder base;
    fs::path home, folder;
    std::optional<PtyShell> pty;

    explicit Session(const Shell& shell, const std::map<std::string, std::string>& rcFiles = {}) {
        home = base.path() / "home";
        folder = base.path() / "session";
        fs::create_directory(home);
        fs::create_directory(folder);
        for (const auto& [name, text] : rcFiles) writeFile(home / name, text);
        auto spec = ShellIntegration::makeWrapper(
            shell.kind, folder,
            {.shellPath = shell.path,
             .appVersion = "1",
             .helpersDirectory = std::nullopt,
             .home = home,
             .inherited = {{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}},
             .mark = mark,
             .paneNameHint = "@@NAME@@: kein lokaler Ordner",
             .resources = ZORVIK_SOURCE_RESOURCES});
        EXPECT_TRUE(spec.has_value()) << spec.error().describe();
        if (!spec) return;
        pty.emplace(PtyShell::start({.program = spec->executable,
                                     .argv0 = spec->execName,
                                     .args = spec->args,
                                     .environment = spec->environment,
                                     .directory = home.native(),
                                     .mark = mark}));
    }

    PtyShell& shell() { return *pty; }
    std::size_t eventCount() const { return pty->events().size(); }
    // Waits for the next prompt mark after event `from`; its index.
    std::optional<std::size_t> prompt(std::size_t from) { return pty->waitFor<Event::PromptMarked>(from); }
    // The last marked folder between two event indices.
    std::optional<std::string> cwdBetween(std::size_t from, std::size_t to) const {
        std::optional<std::string> found;
        for (std::size_t i = from; i < to && i < pty->events().size(); ++i)
            if (auto c = pty->events()[i].as<Event::CwdMarked>()) found = c->folder.posix();
        return found;
    }
    // Types a line and waits for the prompt after it; the index of that prompt.
    std::optional<std::size_t> run(const std::string& line) {
        const std::size_t from = eventCount();
        pty->type(line + "\r");
        if (!pty->waitFor<Event::CommandStarted>(from)) return std::nullopt;
        return prompt(from);
    }
    // Writes the wish file, types the wish key and waits for the report of the new folder
    // (a folder whose name is not UTF-8 is reported as unreadable).
    std::optional<std::size_t> wish(const fs::path& target) {
        EXPECT_TRUE(ShellIntegration::write(target.native(), folder / "cd").has_value());
        const std::size_t from = eventCount();
        const bool readable = zorvik::filekitcore::unicode::isValidUTF8(target.native());
        pty->type(TerminalLimits::cdKeySequence);
        return pty->waitFor(
            [&](const Event& e) {
                if (!readable) return e.is<Event::CwdUnreadable>();
                auto c = e.as<Event::CwdMarked>();
                return c && c->folder.posix() == target.native();
            },
            from);
    }
};

class RealShell : public ::testing::TestWithParam<Shell> {};

TEST_P(RealShell, ReportsHelloFolderPromptCommandsAndTheirEnd) {
    Session s(GetParam());
    ASSERT_TRUE(s.pty && s.shell().started());
    auto hello = s.shell().waitFor<Event::Hello>();
    ASSERT_TRUE(hello) << s.shell().output();
    EXPECT_EQ(s.shell().events()[*hello].as<Event::Hello>()->version, GetParam().version);
    auto first = s.prompt(0);
    ASSERT_TRUE(first) << s.shell().output();
    EXPECT_EQ(s.cwdBetween(0, *first), s.home.native());

    for (auto [line, status] : {std::pair{"false", 1}, std::pair{"true", 0}}) {
        const std::size_t from = s.eventCount();
        auto next = s.run(line);
        ASSERT_TRUE(next) << line << s.shell().output();
        std::vector<std::string> seen;
        std::optional<int> exit;
        std::optional<std::string> text;
        for (std::size_t i = from; i <= *next; ++i) {
            const Event& e = s.shell().events()[i];
            if (auto t = e.as<Event::CommandText>()) text = t->text;
            if (auto d = e.as<Event::CommandFinished>()) exit = d->exit;
        }
        EXPECT_EQ(text, line);
        EXPECT_EQ(exit, status) << line;
        EXPECT_EQ(s.cwdBetween(from, *next), s.home.native());
    }
    fs::create_directory(s.home / "sub");
    const std::size_t from = s.eventCount();
    auto next = s.run("cd sub");
    ASSERT_TRUE(next);
    EXPECT_EQ(s.cwdBetween(from, *next), (s.home / "sub").native());
    EXPECT_EQ(s.shell().droppedPrivateCount(), 0u);
}

// Folder names a shell must never read as code or options; the marker file proves nothing ran.
TEST_P(RealShell, TheWishKeyMovesIntoHostileNamesByteForByte) {
    Session s(GetParam());
    ASSERT_TRUE(s.pty && s.prompt(0)) << s.shell().output();
    const std::vector<std::string> names{"$(touch pwned)", "a'b",       "-rf",        "trail\n", "em\nbedded",
                                         "back\\slash",    std::string(255, 'n'), "bad\xff\xfe", "`touch pwned`"};
    for (const auto& name : names) {
        const fs::path target = s.home / name;
        ASSERT_TRUE(fs::create_directory(target)) << name;
        auto moved = s.wish(target);
        ASSERT_TRUE(moved) << "into " << name << "\n" << s.shell().output();
        // The shell itself says where it stands, through a file and not the terminal.
        ASSERT_TRUE(s.run("builtin printf %s \"$PWD\" > \"$HOME/../where\"")) << s.shell().output();
        EXPECT_EQ(contentOf(s.base.path() / "where"), target.native()) << name;
    }
    EXPECT_FALSE(fs::exists(s.home / "pwned"));
    for (const auto& name : names) EXPECT_FALSE(fs::exists(s.home / name / "pwned"));
    // The shell really stands there: a command run next reports the same folder.
    const std::size_t from = s.eventCount();
    auto next = s.run("true");
    ASSERT_TRUE(next);
    EXPECT_EQ(s.cwdBetween(from, *next), (s.home / names.back()).native());
}

TEST_P(RealShell, TheOptOutInTheUsersStartFileKeepsTheShellQuiet) {
    const bool isZsh = GetParam().kind == ShellKind::zsh();
    Session s(GetParam(), {{isZsh ? ".zshrc" : ".bashrc", "ZORVIK_NO_INTEGRATION=1\nPS1='READY> '\n"}});
    ASSERT_TRUE(s.pty && s.shell().waitForText("READY> ")) << s.shell().output();
    s.shell().type("echo $((6*7))\r");
    ASSERT_TRUE(s.shell().waitForText("42\r\n"));
    EXPECT_TRUE(s.shell().events().empty());
    EXPECT_EQ(s.shell().droppedPrivateCount(), 0u);
}

// User start files that each could break a hook: the user's own hook must still run once per
// prompt, and the shell must still report its folder.
TEST_P(RealShell, UserStartFilesKeepTheirHooksAndTheReportsGoOn) {
    const bool isZsh = GetParam().kind == ShellKind::zsh();
    const std::string count = "print -rn x >> \"$HOME/count\"";
    const std::string countBash = "printf x >> \"$HOME/count\"";
    std::vector<std::pair<std::string, std::string>> variants;
    if (isZsh) {
        variants = {
            {"nounset", "setopt nounset\nprecmd() { " + count + "; }\n"},
            {"precmd functions", "autoload -Uz add-zsh-hook\nh() { " + count + "; }\nadd-zsh-hook precmd h\n"},
            {"vi keys and HISTFILE", "bindkey -v\nHISTFILE=$HOME/hist\nprecmd() { " + count + "; }\n"},
            {"prints", "print 'welcome to the machine'\nprecmd_functions+=(c)\nc() { " + count + "; }\n"},
            {"ksh arrays and word splitting",
             "setopt ksh_arrays sh_word_split glob_subst\nprecmd_functions+=(c)\nc() { " + count + "; }\n"},
            {"sh globbing", "setopt sh_glob\nprecmd_functions+=(c)\nc() { " + count + "; }\n"},
        };
    } else {
        variants = {
            {"nounset and string", "set -u\nPROMPT_COMMAND='" + countBash + "'\n"},
            {"array", "PROMPT_COMMAND=('" + countBash + "' ':')\n"},
            {"vi keys and HISTFILE", "set -o vi\nHISTFILE=$HOME/hist\nPROMPT_COMMAND='" + countBash + "'\n"},
            {"prints", "echo welcome to the machine\nPROMPT_COMMAND='" + countBash + "'\n"},
        };
    }
    for (const auto& [what, rc] : variants) {
        SCOPED_TRACE(what);
        Session s(GetParam(), {{isZsh ? ".zshrc" : ".bashrc", rc}});
        ASSERT_TRUE(s.pty && s.prompt(0)) << s.shell().output();
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(s.run("true")) << s.shell().output();
        EXPECT_EQ(contentOf(s.home / "count"), "xxx");
        fs::create_directory(s.home / "w");
        ASSERT_TRUE(s.wish(s.home / "w")) << s.shell().output();
    }
}

// The text of each command arrives byte for byte: a plain line as it stands in the message, one
// with a control character (a line break inside quotes) encoded; long lines too, more than the hooks'
// scratch file holds before it starts afresh.
TEST_P(RealShell, CommandTextsArriveExactlyAndPlainOnesUnencoded) {
    Session s(GetParam());
    ASSERT_TRUE(s.pty && s.prompt(0)) << s.shell().output();
    const std::string plain = ": 'a;b' \"$HOME\" $(x) `y` \\ \xc3\xa9 ~l %s %%";
    struct Line {
        std::string typed, text;
        bool unencoded;
    };
    std::vector<Line> lines{{plain, plain, true}, {": 'a\rb'", ": 'a\nb'", false}};
    // bash takes the line from its history through a file; zsh hands it over. (Lines shorter than
    // the terminal's line buffer: keys may come before the shell's editor has taken the terminal.)
    if (GetParam().kind == ShellKind::bash())
        for (char c = 'a'; c < 'a' + 25; ++c) lines.push_back({": " + std::string(3000, c), ": " + std::string(3000, c), true});
    lines.push_back({plain, plain, true});
    for (const auto& line : lines) {
        SCOPED_TRACE(line.text.substr(0, 20));
        const std::size_t from = s.eventCount();
        const std::size_t at = s.shell().output().size();
        // Typed in pieces, reading the echo meanwhile, so that neither side's buffer fills.
        for (std::size_t i = 0; i < line.typed.size(); i += 1024) {
            ASSERT_TRUE(s.shell().type(std::string_view(line.typed).substr(i, 1024)));
            s.shell().pump(std::chrono::milliseconds(0));
        }
        s.shell().type("\r");
        std::optional<std::size_t> next;
        if (s.shell().waitFor<Event::CommandStarted>(from)) next = s.prompt(from);
        ASSERT_TRUE(next) << s.shell().output().substr(at, 2000);
        std::vector<std::string> texts;
        for (std::size_t i = from; i <= *next; ++i)
            if (auto t = s.shell().events()[i].as<Event::CommandText>()) texts.push_back(t->text);
        EXPECT_EQ(texts, std::vector<std::string>{line.text});
        EXPECT_EQ(s.shell().output().find(";cmdt;", at) != std::string::npos, line.unencoded);
    }
    EXPECT_EQ(s.shell().droppedPrivateCount(), 0u);
}

// The prompt says whether typed input waits for the shell: not after lines a program read, but
// after one that left a line typed ahead of the next command.
TEST_P(RealShell, ThePromptSaysWhetherTypedInputWaitsForTheShell) {
    Session s(GetParam());
    ASSERT_TRUE(s.pty && s.prompt(0)) << s.shell().output();
    auto idle = [&](std::size_t at) { return s.shell().events()[at].as<Event::PromptMarked>()->inputIdle; };
    std::size_t from = s.eventCount();
    s.shell().type("cat\r");
    ASSERT_TRUE(s.shell().waitFor<Event::CommandStarted>(from)) << s.shell().output();
    s.shell().type("a\rb\r\x04");
    auto after = s.prompt(from);
    ASSERT_TRUE(after) << s.shell().output();
    EXPECT_TRUE(idle(*after));

    from = s.eventCount();
    s.shell().type("read answer\r");
    ASSERT_TRUE(s.shell().waitFor<Event::CommandStarted>(from)) << s.shell().output();
    s.shell().type("y\rtrue\r");
    after = s.prompt(from);
    ASSERT_TRUE(after) << s.shell().output();
    EXPECT_FALSE(idle(*after));
    const auto ran = s.shell().waitFor<Event::CommandStarted>(*after);
    ASSERT_TRUE(ran) << s.shell().output();
    after = s.prompt(*ran);
    ASSERT_TRUE(after) << s.shell().output();
    EXPECT_TRUE(idle(*after));
}

INSTANTIATE_TEST_SUITE_P(Shells, RealShell, ::testing::Values(zsh, bash),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RealBash, ThePriorDebugTrapRunsOncePerCommandAndPreexecStillComes) {
    Session s(bash, {{".bashrc", "trap 'printf d >> \"$HOME/count\"' DEBUG\n"}});
    ASSERT_TRUE(s.pty && s.prompt(0)) << s.shell().output();
    const std::string before = contentOf(s.home / "count");
    ASSERT_TRUE(s.run("true")) << s.shell().output();
    EXPECT_EQ(contentOf(s.home / "count"), before + "d");
    ASSERT_TRUE(s.run("true"));
    EXPECT_EQ(contentOf(s.home / "count"), before + "dd");
}

// bash names a command by its history entry: a line the history leaves out (a leading space under
// ignorespace) starts its command without a text, and never the previous line's.
TEST(RealBash, ALineKeptOutOfTheHistoryStartsWithoutText) {
    Session s(bash, {{".bashrc", "HISTCONTROL=ignorespace\n"}});
    ASSERT_TRUE(s.pty && s.prompt(0)) << s.shell().output();
    for (const auto& [typed, text] : std::vector<std::pair<std::string, std::string>>{
             {": first", ": first"}, {" : secret", ""}, {" : secret", ""}, {": third", ": third"}}) {
        SCOPED_TRACE(typed);
        const std::size_t from = s.eventCount();
        auto next = s.run(typed);
        ASSERT_TRUE(next) << s.shell().output();
        std::vector<std::string> texts;
        for (std::size_t i = from; i <= *next; ++i)
            if (auto t = s.shell().events()[i].as<Event::CommandText>()) texts.push_back(t->text);
        EXPECT_EQ(texts, text.empty() ? std::vector<std::string>{} : std::vector<std::string>{text});
    }
}

TEST(RealZsh, ReportsTheLineAfterEachKey) {
    Session s(zsh);
    ASSERT_TRUE(s.pty && s.prompt(0)) << s.shell().output();
    std::string typed;
    for (std::string key : {"l", "s", " ", "\xc3\xa4"}) {
        typed += key;
        const std::size_t from = s.eventCount();
        s.shell().type(key);
        auto line = s.shell().waitFor(
            [&](const Event& e) {
                auto l = e.as<Event::LineChanged>();
                return l && l->text == typed;
            },
            from);
        ASSERT_TRUE(line) << typed << s.shell().output();
    }
    const std::size_t from = s.eventCount();
    s.shell().type("\x15");  // kill the line
    ASSERT_TRUE(s.shell().waitFor(
        [](const Event& e) {
            auto l = e.as<Event::LineChanged>();
            return l && l->text.empty();
        },
        from));
}

// A line typed with its Return in one burst (a paste) arrives once, as the command's text: the
// redraw after the line was accepted reports nothing more. A burst without Return still ends
// with the line's report.
TEST(RealZsh, ALineAcceptedInABurstArrivesAsTheCommandAlone) {
    Session s(zsh);
    ASSERT_TRUE(s.pty && s.prompt(0)) << s.shell().output();
    const std::size_t from = s.eventCount();
    auto next = s.run(": pasted");
    ASSERT_TRUE(next) << s.shell().output();
    std::vector<std::string> lines, texts;
    for (std::size_t i = from; i <= *next; ++i) {
        if (auto l = s.shell().events()[i].as<Event::LineChanged>()) lines.push_back(l->text);
        if (auto t = s.shell().events()[i].as<Event::CommandText>()) texts.push_back(t->text);
    }
    EXPECT_EQ(texts, std::vector<std::string>{": pasted"});
    EXPECT_EQ(lines, std::vector<std::string>{});

    const std::size_t typed = s.eventCount();
    s.shell().type(": typed");
    ASSERT_TRUE(s.shell().waitFor(
        [](const Event& e) {
            auto l = e.as<Event::LineChanged>();
            return l && l->text == ": typed";
        },
        typed))
        << s.shell().output();
}

// A prompt hook the user adds at the prompt runs once per prompt, and from the next prompt on
// what it prints comes before the prompt mark, as from a hook of the start file.
TEST(RealZsh, APromptHookAddedAtThePromptPrintsBeforeThePromptMark) {
    Session s(zsh);
    ASSERT_TRUE(s.pty && s.prompt(0)) << s.shell().output();
    ASSERT_TRUE(s.run("h() { print -rn -- '<hook>'; print -rn x >> \"$HOME/count\"; }; precmd_functions+=(h)"))
        << s.shell().output();
    const std::string promptMark = "\x1b]7777;" + mark.value + ";prompt";
    for (int i = 0; i < 3; ++i) {
        const std::size_t at = s.shell().output().size();
        ASSERT_TRUE(s.run("true")) << s.shell().output();
        const std::string since = s.shell().output().substr(at);
        SCOPED_TRACE(since);
        if (i == 0) continue;  // the prompt right after the hook came may still have the old order
        const std::size_t hook = since.find("<hook>"), marked = since.find(promptMark);
        ASSERT_NE(hook, std::string::npos);
        ASSERT_NE(marked, std::string::npos);
        EXPECT_LT(hook, marked);
        EXPECT_EQ(since.find(promptMark, marked + 1), std::string::npos);
    }
    EXPECT_EQ(contentOf(s.home / "count"), "xxxx");
}

TEST(RealZsh, PaneWordsAreNamedFoldersAndAnEmptyOneNamesItsHint) {
    Session s(zsh);
    ASSERT_TRUE(s.pty);
    auto panesCapable = s.shell().waitFor<Event::PaneNamesCapable>();
    ASSERT_TRUE(panesCapable) << s.shell().output();
    ASSERT_TRUE(s.prompt(0));
    fs::create_directory(s.home / "left side");
    ASSERT_TRUE(PaneNamesFile::write(std::nullopt, (s.home / "left side").native(), std::nullopt, s.folder));
    std::size_t from = s.eventCount();
    auto next = s.run("cd ~l");
    ASSERT_TRUE(next) << s.shell().output();
    EXPECT_EQ(s.cwdBetween(from, *next), (s.home / "left side").native());

    const std::size_t at = s.shell().output().size();
    from = s.eventCount();
    ASSERT_TRUE(s.run("cd ~o"));
    EXPECT_TRUE(s.shell().waitForText("~o: kein lokaler Ordner", at)) << s.shell().output().substr(at);
}

// The user's own named folders of the pane words' names stay the user's, across command lines
// that name pane words, also one the user defines while such a line runs.
TEST(RealZsh, PaneWordsNeverReplaceOrRemoveTheUsersOwnNamedFolders) {
    Session s(zsh, {{".zshrc", "hash -d o=/usr/share\n"}});
    ASSERT_TRUE(s.pty);
    ASSERT_TRUE(s.shell().waitFor<Event::PaneNamesCapable>()) << s.shell().output();
    ASSERT_TRUE(s.prompt(0));
    fs::create_directory(s.home / "pane");
    ASSERT_TRUE(PaneNamesFile::write((s.home / "pane").native(), (s.home / "pane").native(), std::nullopt, s.folder));
    const fs::path out = s.home / "out";
    for (const std::string line : {"print -r -- ~o ~l >> ~/out", "print -r -- ~o >> ~/out",
                                   "hash -d l=/usr; print -r -- ~l >> ~/out", "print -r -- ~o ~l >> ~/out"})
        ASSERT_TRUE(s.run(line)) << line << s.shell().output();
    EXPECT_EQ(contentOf(out), "/usr/share " + (s.home / "pane").native() + "\n/usr/share\n/usr\n/usr/share /usr\n");
}

TEST(RealZsh, PaneWordsLeaveTheWayThePromptShortensPathsAlone) {
    Session s(zsh, {{".zshrc", "PROMPT='<%~>%# '\n"}});
    ASSERT_TRUE(s.pty);
    ASSERT_TRUE(s.shell().waitFor<Event::PaneNamesCapable>()) << s.shell().output();
    ASSERT_TRUE(s.prompt(0));
    fs::create_directories(s.home / "work" / "inj");
    ASSERT_TRUE(PaneNamesFile::write(std::nullopt, (s.home / "work").native(), std::nullopt, s.folder));
    const std::size_t at = s.shell().output().size();
    ASSERT_TRUE(s.run("cd ~l/inj")) << s.shell().output();
    EXPECT_TRUE(s.shell().waitForText("<~/work/inj>", at)) << s.shell().output().substr(at);
    EXPECT_EQ(s.shell().output().find("<~l", at), std::string::npos) << s.shell().output().substr(at);
}

TEST(RealBash, TheWishKeyRedrawsThePromptWithTheNewFolderAndKeepsTheLine) {
    Session s(bash, {{".bashrc", "PS1='<\\w>$ '\n"}});
    ASSERT_TRUE(s.pty && s.prompt(0)) << s.shell().output();
    fs::create_directory(s.home / "w");
    s.shell().type("echo kept");
    ASSERT_TRUE(s.shell().waitForText("echo kept", 0));
    const std::size_t at = s.shell().output().size();
    const std::size_t wished = s.eventCount();
    ASSERT_TRUE(s.wish(s.home / "w")) << s.shell().output();
    EXPECT_TRUE(s.shell().waitForText("<~/w>$ ", at)) << s.shell().output().substr(at);
    // The line typed before is back and runs in the new folder.
    ASSERT_TRUE(s.shell().waitForText("<~/w>$ echo kept", at)) << s.shell().output().substr(at);
    const std::size_t ran = s.eventCount();
    s.shell().type("\r");
    EXPECT_TRUE(s.shell().waitFor(
        [](const Event& e) {
            auto c = e.as<Event::CommandText>();
            return c && c->text == "echo kept";
        },
        ran))
        << s.shell().output().substr(at);
    // The fresh prompt is no prompt of its own: none is reported between the wish and the command.
    const auto started = s.shell().waitFor<Event::CommandStarted>(wished);
    ASSERT_TRUE(started);
    for (std::size_t i = wished; i < *started; ++i) EXPECT_FALSE(s.shell().events()[i].is<Event::PromptMarked>()) << i;
}

TEST(RealZsh, AnEmptyHomeStartsWithoutTheNewUserMenu) {
    Session s(zsh);
    ASSERT_TRUE(s.pty && s.prompt(0)) << s.shell().output();
    EXPECT_EQ(s.shell().output().find("zsh-newuser-install"), std::string::npos);
    EXPECT_EQ(s.shell().output().find("(q)"), std::string::npos);
}

}  // namespace ZORVIK_UNITY_ID

namespace ZORVIK_UNITY_ID {

// The wish key typed while a command runs waits in the terminal and moves the shell at the
// next prompt; the command itself never sees it as a line.
TEST_P(RealShell, AWishKeyWhileACommandRunsMovesTheShellAfterwards) {
    Session s(GetParam());
    ASSERT_TRUE(s.pty && s.prompt(0)) << s.shell().output();
    const fs::path fifo = s.base.path() / "gate";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path target = s.home / "later";
    fs::create_directory(target);
    ASSERT_TRUE(ShellIntegration::write(target.native(), s.folder / "cd").has_value());
    std::size_t from = s.eventCount();
    s.shell().type("read -r x < '" + fifo.native() + "'\r");
    ASSERT_TRUE(s.shell().waitFor<Event::CommandStarted>(from));
    s.shell().type(TerminalLimits::cdKeySequence);
    {
        std::ofstream gate(fifo);  // opens once the shell reads from it
        gate << "go\n";
    }
    ASSERT_TRUE(s.shell().waitFor(
        [&](const Event& e) {
            auto c = e.as<Event::CwdMarked>();
            return c && c->folder.posix() == target.native();
        },
        from))
        << s.shell().output();
}


// The integrated bash is a login shell by its start file: the first of the three login files it
// finds, then ~/.bashrc unless that login file reads it itself.
TEST(RealBash, TheStartFileReadsTheFirstLoginFileAndTheBashrcOnce) {
    auto note = [](const char* letter) { return std::string("printf ") + letter + " >> \"$HOME/read\"\n"; };
    const struct {
        const char* what;
        std::map<std::string, std::string> files;
        const char* read;
    } cases[] = {
        {"profile and bashrc", {{".profile", note("P")}, {".bashrc", note("R")}}, "PR"},
        {"bash_profile first, reading the bashrc",
         {{".bash_profile", note("B") + ". \"$HOME/.bashrc\"\n"}, {".bash_login", note("L")},
          {".profile", note("P")}, {".bashrc", note("R")}},
         "BR"},
        {"bash_login before profile", {{".bash_login", note("L")}, {".profile", note("P")}}, "L"},
        {"only a bashrc", {{".bashrc", note("R")}}, "R"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Session s(bash, c.files);
        ASSERT_TRUE(s.pty && s.prompt(0)) << s.shell().output();
        EXPECT_EQ(contentOf(s.home / "read"), c.read);
    }
}

}  // namespace ZORVIK_UNITY_ID
