#include "Terminal/Launch/LaunchSpec.h"
#include "Terminal/Launch/LocalHost.h"
#include "Terminal/Launch/ShellIntegration.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace zorvik::terminal;

namespace ZORVIK_UNITY_ID {

TEST(ShellKindOf, NamesFromThePathsLastComponent) {
    struct Row {
        const char* path;
        ShellKind expected;
    };
    const Row rows[] = {
        {"/bin/zsh", ShellKind::zsh()},
        {"zsh", ShellKind::zsh()},
        {"/opt/local/bin/bash/", ShellKind::bash()},
        {"/usr/local/bin/fish", ShellKind::other("fish")},
        {"/bin/ZSH", ShellKind::other("ZSH")},
        {"", ShellKind::other("")},
        {"/", ShellKind::other("")},
        {"//usr//bin//bash", ShellKind::bash()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        ShellKind kind = ShellIntegration::kind(row.path);
        EXPECT_EQ(kind, row.expected);
        EXPECT_EQ(kind.supportsIntegration(), row.expected.kind != ShellKind::Case::other);
    }
    EXPECT_EQ(ShellIntegration::kind("/usr/local/bin/fish").name(), "fish");
    EXPECT_EQ(ShellKind::zsh().name(), "zsh");
    EXPECT_NE(ShellKind::other("a"), ShellKind::other("b"));
}

TEST(LaunchSpecValues, EnvironmentStringsAreSortedByKeyAndKeepEmptyValues) {
    LaunchSpec launch;
    EXPECT_TRUE(launch.environmentStrings().empty());
    launch.environment["PATH"] = "/usr/bin:/bin";
    launch.environment["HOME"] = "/home/anna";
    launch.environment["LANG"] = "";
    launch.environment["Z_EQ"] = "a=b;c";
    EXPECT_EQ(launch.environmentStrings(),
              (std::vector<std::string>{"HOME=/home/anna", "LANG=", "PATH=/usr/bin:/bin", "Z_EQ=a=b;c"}));
    launch.directory = "/data/Zorvik/terminal/12/AB";
    EXPECT_EQ(launch.wishFile(), std::filesystem::path("/data/Zorvik/terminal/12/AB/cd"));
}

TEST(LaunchSpecValues, EqualRegardlessOfEnvironmentOrderButNotOfArgumentOrder) {
    auto make = [](std::vector<std::pair<std::string, std::string>> env, std::vector<std::string> args) {
        LaunchSpec launch{"/bin/zsh", std::move(args), {}, "-zsh", "/tmp/s", ShellKind::zsh(),
                        SessionMark{std::string(32, 'a')}};
        for (auto& [k, v] : env) launch.environment.emplace(k, v);
        return launch;
    };
    LaunchSpec a = make({{"A", "1"}, {"B", "2"}}, {"-l", "-i"});
    LaunchSpec b = make({{"B", "2"}, {"A", "1"}}, {"-l", "-i"});
    LaunchSpec c = make({{"A", "1"}, {"B", "2"}}, {"-i", "-l"});
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<LaunchSpec>{}(a), std::hash<LaunchSpec>{}(b));
    EXPECT_NE(a, c);
    LaunchSpec withoutMark = a;
    withoutMark.mark.reset();
    EXPECT_NE(a, withoutMark);
    std::unordered_set<LaunchSpec> set{a, b, c};
    EXPECT_EQ(set.size(), 2u);
}

TEST(LocalHostMatching, RulesAgainstAnInjectedLocalName) {
    struct Row {
        std::optional<std::string_view> host;
        std::string_view localName;
        bool matches;
    };
    const Row rows[] = {
        {std::nullopt, "mira.example.org", true},
        {"", "mira.example.org", true},
        {"LocalHost", "mira.example.org", true},
        {"localhost", "", true},
        {"MIRA", "mira.example.org", true},
        {"mira.other.net", "Mira.example.org", true},
        {"miras", "mira.example.org", false},
        {"vega.example.org", "mira.example.org", false},
        {"mira", "", false},
        {"", "", true},
        {".x", ".y", false},  // both short names empty: only the first two rules may match
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.host.value_or("<none>")) + " vs " + std::string(row.localName));
        EXPECT_EQ(LocalHost::matches(row.host, row.localName), row.matches);
    }
    EXPECT_EQ(LocalHost::shortName("Mira.Example.org"), "mira");
}

TEST(LocalHostMatching, CurrentNameIsTheSystemsHostName) {
    const std::string name = LocalHost::currentName();
    EXPECT_FALSE(name.empty());
    EXPECT_TRUE(LocalHost::matches(name));
    EXPECT_TRUE(LocalHost::matches(std::nullopt));
}

}  // namespace ZORVIK_UNITY_ID
