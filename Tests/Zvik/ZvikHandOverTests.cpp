#include "FakeEnvironment.h"

#include "Zvik/ZvikHandOver.h"
#include "Zvik/ZvikText.h"

#include <gtest/gtest.h>

#include <future>

using namespace zorvik::zvik;
using zorvik::zvik::testing::FakeWorld;

namespace ZORVIK_UNITY_ID {

struct Result {
    int status = -1;
    std::vector<std::string> out;
    std::vector<std::string> err;
};

class ZvikHandOverTest : public ::testing::Test {
protected:
    // Runs to the end; the fake open answers at once unless told to hold.
    Result run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "/somewhere/zvik");
        const int status = ZvikHandOver::run(arguments, world.environment());
        return {status, world.out, world.err};
    }
    // Runs on another thread, lets the deadline pass on the manual clock, and returns the result.
    Result runPastDeadline(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "zvik");
        auto environment = world.environment();
        auto pending = std::async(std::launch::async, [&] { return ZvikHandOver::run(arguments, environment); });
        EXPECT_TRUE(world.openLog->waitRequests(1));
        EXPECT_TRUE(world.clock.waitForSleepers(1, std::chrono::seconds(10)));
        world.clock.advance(ZvikHandOver::deadline);
        const int status = pending.get();
        return {status, world.out, world.err};
    }
    std::string english(ZvikText::Key key, std::string_view path = {}, std::string_view reason = {}) {
        return ZvikText::message(key, false, "zvik", path, reason);
    }
    std::vector<std::filesystem::path> listFiles() {
        std::vector<std::filesystem::path> files;
        if (std::filesystem::exists(world.lists))
            for (const auto& entry : std::filesystem::directory_iterator(world.lists)) files.push_back(entry.path());
        return files;
    }

    FakeWorld world;
};

TEST_F(ZvikHandOverTest, UsageErrorsTouchNothing) {
    const auto result = run({"a", "b", "c"});
    EXPECT_EQ(result.status, 64);
    EXPECT_EQ(result.err, std::vector<std::string>{"usage: zvik [path1 [path2]]"});
    EXPECT_TRUE(result.out.empty());
    EXPECT_TRUE(world.openLog->requests.empty());
}

TEST_F(ZvikHandOverTest, LanguageFollowsTheFirstPreferredLanguage) {
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases{
        {"de-CH", "Aufruf: zvik [pfad1 [pfad2]]"}, {"de_DE.UTF-8", "Aufruf: zvik [pfad1 [pfad2]]"},
        {"en-DE", "usage: zvik [path1 [path2]]"},  {"fr", "usage: zvik [path1 [path2]]"},
        {std::nullopt, "usage: zvik [path1 [path2]]"}};
    for (const auto& [language, line] : cases) {
        world.err.clear();
        world.language = language;
        EXPECT_EQ(run({"-x"}).err, std::vector<std::string>{line}) << language.value_or("(none)");
    }
}

TEST_F(ZvikHandOverTest, HelpIsPrintedByteForByteInBothLanguages) {
    const std::string german =
        "Aufruf: zvik [pfad1 [pfad2]]\n"
        "        \xE2\x80\xA6 | zvik [-0] [-o]\n"
        "\xC3\x96" "ffnet pfad1 auf der aktiven Seite von Zorvik und pfad2 auf der Gegenseite; ohne Pfad den aktuellen Ordner.\n"
        "Eine Datei \xC3\xB6" "ffnet ihren Ordner mit dem Cursor auf ihr.\n"
        "Ohne Pfad und mit Eingabe aus einer Pipe oder Datei liest zvik eine Liste (eine Zeile je Pfad, mit -0 durch NUL "
        "getrennt) und zeigt sie auf der aktiven Seite, mit -o auf der Gegenseite.\n"
        "Exit: 0 \xC3\xBC" "bergeben, 1 Pfad fehlt, keine Pfade oder Zorvik nicht erreichbar, 64 falscher Aufruf.";
    const std::string english =
        "usage: zvik [path1 [path2]]\n"
        "       \xE2\x80\xA6 | zvik [-0] [-o]\n"
        "Opens path1 in the active pane of Zorvik and path2 on the other side; without a path, the current folder.\n"
        "A file opens its folder with the cursor on it.\n"
        "Without a path and with input from a pipe or file, zvik reads a list (one path per line, NUL-separated with "
        "-0) and shows it in the active pane, with -o on the other side.\n"
        "Exit: 0 handed over, 1 path missing, no paths or Zorvik not reachable, 64 wrong usage.";
    world.language = "de";
    auto result = run({"--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, std::vector<std::string>{german});
    EXPECT_TRUE(result.err.empty());
    world.out.clear();
    world.language = std::nullopt;
    EXPECT_EQ(run({"-h"}).out, std::vector<std::string>{english});
}

TEST_F(ZvikHandOverTest, MessagesFillReasonThenNameThenPath) {
    EXPECT_EQ(ZvikText::message(ZvikText::Key::unreadable, false, "zv", "/a/{reason}/{name}", "why {name}"),
              "zv: \u201C/a/{reason}/{name}\u201D cannot be read: why zv");
    EXPECT_EQ(ZvikText::message(ZvikText::Key::notFound, true, "zv", "x"), "zv: \u201Ex\u201C gibt es nicht.");
    EXPECT_EQ(ZvikText::message(ZvikText::Key::handOverFailed, false, "zv"), "zv: hand-over to Zorvik failed: ");
    for (const auto key : ZvikText::allKeys) {
        EXPECT_EQ(ZvikText::fromRawValue(ZvikText::rawValue(key)), key);
        EXPECT_TRUE(ZvikText::german().contains(key) && ZvikText::english().contains(key));
    }
    EXPECT_EQ(ZvikText::fromRawValue("nope"), std::nullopt);
}

TEST_F(ZvikHandOverTest, VersionNamesTheEnclosingApplication) {
    auto result = run({"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, std::vector<std::string>{"zvik 2.1 (245)"});

    // Through a link placed elsewhere, as on the user's PATH.
    std::filesystem::create_symlink(world.prefix / "bin/zvik", world.work / "zv");
    world.executable = (world.work / "zv").string();
    world.writeAppInfo(R"({"identifier": "quintaris.zorvik"})");
    world.out.clear();
    EXPECT_EQ(run({"--version"}).out, std::vector<std::string>{"zvik ? (?)"});

    world.out.clear();
    world.executable = std::nullopt;
    result = run({"--version"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.out.empty());
    EXPECT_EQ(result.err, std::vector<std::string>{english(ZvikText::Key::appMissing)});
}

TEST_F(ZvikHandOverTest, PathsAreCheckedBeforeAnythingIsHandedOver) {
    const auto w = world.work.string();
    std::filesystem::create_directories(world.work / "dir");
    std::ofstream(world.work / "file").put('x');
    world.physical = w;
    const std::string longName(300, 'n');

    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    const std::vector<Case> cases{
        {{"dir", "sftp://host/x"}, 64, english(ZvikText::Key::localOnly)},
        {{"dir", "missing"}, 1, english(ZvikText::Key::notFound, "missing")},
        {{"file/x"}, 1, english(ZvikText::Key::notFound, "file/x")},
        {{"file/"}, 1, english(ZvikText::Key::notFound, "file/")},
        {{w + "/file/."}, 1, english(ZvikText::Key::notFound, w + "/file/.")},
        {{longName}, 1, english(ZvikText::Key::unreadable, longName, std::strerror(ENAMETOOLONG))},
    };
    for (const auto& c : cases) {
        world.err.clear();
        const auto result = run(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments.back();
        EXPECT_EQ(result.err, std::vector<std::string>{c.message}) << c.arguments.back();
    }
    EXPECT_TRUE(world.openLog->requests.empty());

    // Without a working directory a relative path is "." not found; an absolute one needs none.
    world.physical = std::nullopt;
    world.err.clear();
    EXPECT_EQ(run({"dir"}).err, std::vector<std::string>{english(ZvikText::Key::notFound, ".")});
    world.err.clear();
    EXPECT_EQ(run({w + "/dir/", w + "/file"}).status, 0);
    ASSERT_EQ(world.openLog->requests.size(), 1u);
    EXPECT_EQ(world.openLog->requests[0], (std::vector<std::string>{"file://" + w + "/dir/", "file://" + w + "/file"}));
}

TEST_F(ZvikHandOverTest, NoArgumentAtATerminalHandsOverTheLogicalWorkingDirectory) {
    std::filesystem::create_directories(world.work / "real");
    std::filesystem::create_directory_symlink(world.work / "real", world.work / "link");
    world.physical = (world.work / "real").string();
    world.pwd = (world.work / "link").string();
    EXPECT_EQ(run({}).status, 0);
    ASSERT_EQ(world.openLog->requests.size(), 1u);
    EXPECT_EQ(world.openLog->requests[0], std::vector<std::string>{"file://" + world.work.string() + "/link/"});
    // With no instance running, the application is started from our own prefix.
    EXPECT_EQ(world.openLog->targets, std::vector<std::string>{world.prefix.string()});
}

TEST_F(ZvikHandOverTest, AListRequestNeedsAPipeOrAFile) {
    for (const std::optional<std::uint32_t> mode : {std::optional<std::uint32_t>(S_IFCHR | 0620),
                                                     std::optional<std::uint32_t>(S_IFSOCK | 0600),
                                                     std::optional<std::uint32_t>()}) {
        world.stdinMode = mode;
        world.err.clear();
        const auto result = run({"-o"});
        EXPECT_EQ(result.status, 64);
        EXPECT_EQ(result.err, std::vector<std::string>{english(ZvikText::Key::usage)});
    }
    EXPECT_FALSE(std::filesystem::exists(world.lists));
}

TEST_F(ZvikHandOverTest, AListIsStoredAndItsURLHandedOver) {
    world.physical = world.work.string();
    std::ofstream(world.work / "a").put('x');
    world.pipeInput("a\n/b\n");
    world.instances = {{41, std::nullopt, "/other/prefix"}};
    ASSERT_EQ(run({"-o"}).status, 0);
    const auto files = listFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string id = files[0].filename().string();
    EXPECT_EQ(world.openLog->requests[0], std::vector<std::string>{"zorvik://list?id=" + id + "&side=other"});
    EXPECT_EQ(world.openLog->targets, std::vector<std::string>{"/other/prefix"});
    EXPECT_EQ(world.listsAskedFor, std::vector<std::string>{"quintaris.zorvik"});
    EXPECT_EQ(world.instancesAskedFor, std::vector<std::string>{"quintaris.zorvik"});
    std::ifstream file(files[0], std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, std::string("v1 complete\0", 12) + world.work.string() + "/a" + std::string(1, '\0') + "/b" +
                           std::string(1, '\0'));
}

TEST_F(ZvikHandOverTest, TheOtherEditionAddressesOnlyItsOwnInstancesAndFolder) {
    world.writeAppInfo(R"({"identifier": "quintaris.zorvik-brimvale"})");
    world.pipeInput("/x\n");
    ASSERT_EQ(run({}).status, 0);
    EXPECT_EQ(world.listsAskedFor, std::vector<std::string>{"quintaris.zorvik-brimvale"});
    EXPECT_EQ(world.instancesAskedFor, std::vector<std::string>{"quintaris.zorvik-brimvale"});
}

TEST_F(ZvikHandOverTest, ListFailuresAreReported) {
    struct Case {
        std::string what;
        std::function<void(FakeWorld&)> setUp;
        std::function<std::string(const FakeWorld&)> message;
    };
    const auto english = [](ZvikText::Key key, std::string_view path = {}, std::string_view reason = {}) {
        return ZvikText::message(key, false, "zvik", path, reason);
    };
    const std::vector<Case> cases{
        {"empty input", [](FakeWorld& w) { w.pipeInput("\n\n"); },
         [&](const FakeWorld&) { return english(ZvikText::Key::noPaths); }},
        {"relative entry without working directory",
         [](FakeWorld& w) {
             w.physical = std::nullopt;
             w.pipeInput("/abs\nrel\n");
         },
         [&](const FakeWorld&) { return english(ZvikText::Key::notFound, "."); }},
        {"unreadable input",
         [](FakeWorld& w) {
             w.stdinFd = ::open(w.work.c_str(), O_RDONLY | O_DIRECTORY);
             w.stdinMode = S_IFREG | 0600;
         },
         [&](const FakeWorld&) { return english(ZvikText::Key::listUnreadable, {}, std::strerror(EISDIR)); }},
        {"no application",
         [](FakeWorld& w) {
             w.executable = w.work.string();
             w.pipeInput("/x\n");
         },
         [&](const FakeWorld&) { return english(ZvikText::Key::appMissing); }},
        {"lists folder not private",
         [](FakeWorld& w) {
             std::filesystem::create_directories(w.lists);
             ::chmod(w.lists.c_str(), 0755);
             w.pipeInput("/x\n");
         },
         [&](const FakeWorld& w) { return english(ZvikText::Key::listFolder, w.lists); }},
        {"lists folder cannot be made",
         [](FakeWorld& w) {
             std::ofstream(w.work / "plain").put('x');
             w.lists = (w.work / "plain/lists").string();
             w.pipeInput("/x\n");
         },
         [&](const FakeWorld&) { return english(ZvikText::Key::listFailed, {}, std::strerror(ENOTDIR)); }},
    };
    for (const auto& c : cases) {
        FakeWorld w;
        c.setUp(w);
        const std::vector<std::string> arguments{"zvik"};
        EXPECT_EQ(ZvikHandOver::run(arguments, w.environment()), 1) << c.what;
        EXPECT_EQ(w.err, std::vector<std::string>{c.message(w)}) << c.what;
        EXPECT_TRUE(w.openLog->requests.empty()) << c.what;
    }
}

TEST_F(ZvikHandOverTest, DeliveredAtOnceCancelsTheTimer) {
    const auto outcome = ZvikHandOver::deliver({"u"}, [] { return std::string("/p"); }, world.environment());
    EXPECT_EQ(outcome, ZvikHandOver::Outcome::delivered());
    // The clock never moved, and no timer is left sleeping on it.
    EXPECT_EQ(world.clock.sleeperCount(), 0u);
    EXPECT_EQ(world.clock.now(), zorvik::filekitcore::ClockInstant{});
}

TEST_F(ZvikHandOverTest, NoAnswerTimesOutAndKeepsTheListFile) {
    world.openLog->hold = true;
    world.pipeInput("/x\n");
    const auto result = runPastDeadline({});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, std::vector<std::string>{english(ZvikText::Key::noAnswer)});
    EXPECT_EQ(listFiles().size(), 1u);

    // A late answer changes nothing.
    world.openLog->release.resume(true);
    ASSERT_TRUE(world.openLog->waitFinished(1));
    EXPECT_EQ(world.err.size(), 1u);
    EXPECT_EQ(listFiles().size(), 1u);
}

TEST_F(ZvikHandOverTest, ALateAnswerLeavesTheOutcomeTimedOut) {
    world.openLog->hold = true;
    auto environment = world.environment();
    auto pending = std::async(std::launch::async, [&] {
        return ZvikHandOver::deliver({"u"}, [] { return std::string("/p"); }, environment);
    });
    ASSERT_TRUE(world.openLog->waitRequests(1));
    ASSERT_TRUE(world.clock.waitForSleepers(1, std::chrono::seconds(10)));
    world.clock.advance(ZvikHandOver::deadline - std::chrono::nanoseconds(1));
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    world.clock.advance(std::chrono::nanoseconds(1));
    EXPECT_EQ(pending.get(), ZvikHandOver::Outcome::timedOut());
    world.openLog->release.resume(true);
    ASSERT_TRUE(world.openLog->waitFinished(1));
}

TEST_F(ZvikHandOverTest, AFailedHandOverRemovesTheListFileBeforeReporting) {
    world.openLog->error = "Connection refused";
    world.pipeInput("/x\n");
    bool fileLeftAtMessage = true;
    world.onError = [&] { fileLeftAtMessage = !listFiles().empty(); };
    const auto result = run({"-0"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, std::vector<std::string>{english(ZvikText::Key::handOverFailed, {}, "Connection refused")});
    EXPECT_FALSE(fileLeftAtMessage);
    EXPECT_TRUE(std::filesystem::exists(world.lists));
}

TEST(OnceGateTest, ExactlyOneClaimWins) {
    OnceGate gate;
    std::atomic<int> wins{0};
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { wins += gate.claim() ? 1 : 0; });
    threads.clear();
    EXPECT_EQ(wins.load(), 1);
    EXPECT_FALSE(gate.claim());
}

}  // namespace
