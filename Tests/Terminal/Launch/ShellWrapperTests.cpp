#include "Terminal/Launch/HookScripts.h"
#include "Support/BuildPaths.h"
#include "Terminal/Launch/ShellIntegration.h"
#include "Terminal/Launch/ShellWrapper.h"
#include "Terminal/Launch/TerminalFileError.h"

#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

using namespace zorvik::terminal;
using zorvik::platform::testing::TempFolder;
namespace fs = std::filesystem;

namespace ZORVIK_UNITY_ID {

std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

mode_t modeOf(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

const SessionMark mark{"0123456789abcdef0123456789abcdef"};

ShellIntegration::WrapperInputs inputs(std::map<std::string, std::string> inherited = {}) {
    return {.shellPath = "/usr/bin/zsh",
            .appVersion = "1.2",
            .helpersDirectory = "/opt/zorvik/bin",
            .home = "/home/anna",
            .inherited = std::move(inherited),
            .mark = mark,
            .paneNameHint = "@@NAME@@: kein lokaler Ordner",
            .resources = ZORVIK_SOURCE_RESOURCES};
}

TEST(PathWithHelpers, AppendsTheFolderOnceAndOnlyWhenAShellReadsItPlainly) {
    struct Case {
        std::optional<std::string> inherited;
        std::string folder, expected;
    };
    const std::vector<Case> cases{
        {std::nullopt, "/X", "/usr/bin:/bin:/usr/sbin:/sbin:/X"},
        {"/a:/X:/b", "/X", "/a:/X:/b"},
        {"/a", "/X", "/a:/X"},
        {"", "/X", "/X"},
        {"/a::/b", "", "/a::/b"},
        {"/a", "/X:Y", "/a"},
        {"/a", "/X\"Y", "/a"},
        {"/a", "/X$Y", "/a"},
        {"/a", "/X`Y", "/a"},
        {"/a", "/X\\Y", "/a"},
        {"/a:", "/X", "/a::/X"},
        {"/Xa", "/X", "/Xa:/X"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShellIntegration::pathWithHelpers(c.inherited, c.folder), c.expected)
            << c.inherited.value_or("<none>") << " + " << c.folder;
}

TEST(MakeWrapper, AnotherShellStartsAsALoginShellWithoutFilesOrMark) {
    TempFolder session;
    auto in = inputs({{"ZORVIK_TERMINAL_DIR", "/old"}, {"ZDOTDIR", "/z"}, {"ZORVIK_NO_INTEGRATION", "1"},
                      {"HOME", "/elsewhere"}, {"LANG", "sv_SE.UTF-8"}, {"PATH", "/usr/bin"}, {"KEEP", "me"}});
    in.shellPath = "/usr/bin/fish";
    auto spec = ShellIntegration::makeWrapper(ShellKind::other("fish"), session.path(), in);
    ASSERT_TRUE(spec.has_value()) << spec.error().describe();
    EXPECT_EQ(spec->executable, "/usr/bin/fish");
    EXPECT_EQ(spec->args, std::vector<std::string>{"-l"});
    EXPECT_EQ(spec->execName, "-fish");
    EXPECT_FALSE(spec->mark.has_value());
    EXPECT_TRUE(fs::is_empty(session.path()));
    const std::map<std::string, std::string> expected{
        {"COLORTERM", "truecolor"}, {"HOME", "/home/anna"},     {"KEEP", "me"},
        {"LANG", "sv_SE.UTF-8"},    {"PATH", "/usr/bin:/opt/zorvik/bin"}, {"TERM", "xterm-256color"},
        {"TERM_PROGRAM", "Zorvik"}, {"TERM_PROGRAM_VERSION", "1.2"}, {"ZORVIK", "1"}};
    EXPECT_EQ(spec->environment, expected);
}

TEST(MakeWrapper, LanguageFallsBackToAnInstalledLocaleAndPathStaysWithoutHelpers) {
    TempFolder session;
    auto in = inputs({{"PATH", "/only"}});
    in.helpersDirectory = std::nullopt;
    auto spec = ShellIntegration::makeWrapper(ShellKind::bash(), session.path(), in);
    ASSERT_TRUE(spec.has_value()) << spec.error().describe();
    const std::string lang = spec->environment.at("LANG");
    EXPECT_TRUE(lang == "de_DE.UTF-8" || lang == "C.UTF-8") << lang;
    EXPECT_EQ(lang, ShellIntegration::fallbackLanguage());
    EXPECT_EQ(spec->environment.at("PATH"), "/only");
    EXPECT_FALSE(spec->environment.contains("ZDOTDIR"));
}

TEST(MakeWrapper, BashGetsItsStartFileAndTheFilledHooks) {
    TempFolder session;
    auto in = inputs({{"ZDOTDIR", "/z"}});
    in.paneNameHint = "@@NAME@@: Anna's Ordner";
    auto spec = ShellIntegration::makeWrapper(ShellKind::bash(), session.path(), in);
    ASSERT_TRUE(spec.has_value()) << spec.error().describe();
    const fs::path folder = session.path() / "bash";
    EXPECT_EQ(spec->args, (std::vector<std::string>{"--rcfile", (folder / "rc").native(), "-i"}));
    EXPECT_EQ(spec->execName, "bash");
    EXPECT_EQ(spec->mark, mark);
    EXPECT_EQ(spec->environment.at("ZORVIK_TERMINAL_DIR"), session.path().native());
    EXPECT_EQ(spec->environment.at("BASH_SILENCE_DEPRECATION_WARNING"), "1");
    EXPECT_FALSE(spec->environment.contains("ZDOTDIR"));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder / "rc"), 0600u);
    EXPECT_EQ(modeOf(folder / "hooks.bash"), 0600u);

    // What the start file does is for a real bash to show (HookScriptShellTests).
    EXPECT_EQ(contentOf(folder / "rc"), ShellIntegration::bashStartFile());

    const std::string hooks = contentOf(folder / "hooks.bash");
    EXPECT_NE(hooks.find("'" + mark.value + "'"), std::string::npos);
    EXPECT_EQ(hooks.find("@@ZORVIK_MARK@@"), std::string::npos);
    EXPECT_NE(hooks.find("'@@NAME@@: Anna'\\''s Ordner'"), std::string::npos);
}

TEST(MakeWrapper, ZshGetsFourWrappersThatQuoteTheFolderAndLeaveZdotdirAtHome) {
    TempFolder base;
    const fs::path session = base.path() / "it's";
    fs::create_directory(session);
    auto spec = ShellIntegration::makeWrapper(ShellKind::zsh(), session, inputs());
    ASSERT_TRUE(spec.has_value()) << spec.error().describe();
    const fs::path folder = session / "zsh";
    EXPECT_EQ(spec->args, std::vector<std::string>{"-l"});
    EXPECT_EQ(spec->execName, "-zsh");
    EXPECT_EQ(spec->environment.at("ZDOTDIR"), folder.native());
    EXPECT_EQ(spec->environment.at("ZORVIK_TERMINAL_DIR"), session.native());
    const std::string q = "'" + base.path().native() + "/it'\\''s/zsh'";
    const std::string head = "# Zorvik-Wrapper, erzeugt beim Shell-Start - nicht editieren.\nZDOTDIR=\"$HOME\"\n";
    EXPECT_EQ(contentOf(folder / ".zshenv"), head + "[ -r \"$HOME/.zshenv\" ] && source \"$HOME/.zshenv\"\nZDOTDIR=" + q + "\n");
    EXPECT_EQ(contentOf(folder / ".zprofile"),
              head + "[ -r \"$HOME/.zprofile\" ] && source \"$HOME/.zprofile\"\nZDOTDIR=" + q + "\n");
    EXPECT_EQ(contentOf(folder / ".zshrc"),
              head + "[ \"$HISTFILE\" = " + q + "/.zsh_history ] && HISTFILE=\"$HOME/.zsh_history\"\n" +
                  "[ -r \"$HOME/.zshrc\" ] && source \"$HOME/.zshrc\"\nZDOTDIR=" + q + "\nsource '" +
                  base.path().native() + "/it'\\''s/zsh/hooks.zsh'\nZDOTDIR=\"$HOME\"\n");
    EXPECT_EQ(contentOf(folder / ".zlogin"),
              head + "[ -r \"$HOME/.zlogin\" ] && source \"$HOME/.zlogin\"\nZDOTDIR=\"$HOME\"\n");
    for (const char* name : {".zshenv", ".zprofile", ".zshrc", ".zlogin", "hooks.zsh"})
        EXPECT_EQ(modeOf(folder / name), 0600u) << name;
    EXPECT_NE(contentOf(folder / "hooks.zsh").find(mark.value), std::string::npos);
}

TEST(MakeWrapper, AResourceFolderWithoutTheHookScriptFailsTyped) {
    TempFolder resources, session;
    fs::create_directory(resources.path() / "terminal");
    auto in = inputs();
    in.resources = resources.path().native();
    auto spec = ShellIntegration::makeWrapper(ShellKind::bash(), session.path(), in);
    ASSERT_FALSE(spec.has_value());
    ASSERT_TRUE(spec.error().is<ShellIntegrationError>()) << spec.error().describe();
    EXPECT_EQ(*spec.error().as<ShellIntegrationError>(), ShellIntegrationError::missingHookScript("hooks.bash"));

    auto other = HookScripts::templateFor(ShellKind::other("fish"), ZORVIK_SOURCE_RESOURCES);
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(*other.error().as<ShellIntegrationError>(), ShellIntegrationError::missingHookScript("fish"));

    // Bytes that are not UTF-8 are a read error, not a missing script.
    std::ofstream(resources.path() / "terminal" / "hooks.zsh", std::ios::binary) << "\xff\xfe";
    auto bad = HookScripts::templateFor(ShellKind::zsh(), resources.path().native());
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(bad.error().is<TerminalFileError>());
}

}  // namespace ZORVIK_UNITY_ID

namespace ZORVIK_UNITY_ID {

TEST(HelpersDirectory, IsTheFolderOfTheRunningProgram) {
    EXPECT_EQ(ShellIntegration::helpersDirectory(), fs::read_symlink("/proc/self/exe").parent_path().native());
}

}  // namespace ZORVIK_UNITY_ID
