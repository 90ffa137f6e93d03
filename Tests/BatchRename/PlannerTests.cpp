#include "BatchRename/RenamePlanner.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zorvik::batchrename {
namespace ZORVIK_UNITY_ID {

using filekitcore::FileKind;
using filekitcore::FSPath;
using Status = RenamePlan::Status;
using K = Status::Kind;
using R = RenamePlan::Reason;

RenameInput entry(std::string_view path, FileKind kind = FileKind::file) {
    return RenameInput{FSPath::local(path), kind, {}};
}

std::pair<FSPath, FolderNames> listing(std::string_view folder, std::vector<std::string> names, bool foldsCase = false,
                                       bool isComplete = true) {
    return {FSPath::local(folder), FolderNames({names.begin(), names.end()}, foldsCase, isComplete)};
}

// Draws ".zorv-rn-<16 hex digits>.tmp" names from 1 on and counts the calls.
struct Drawer {
    int calls = 0;
    std::function<std::string()> function() {
        return [this] { return fmt::format(".zorv-rn-{:016x}.tmp", ++calls); };
    }
};

// "from > to" for a final step, "from >> to" for an intermediate one.
std::vector<std::string> describe(const std::vector<RenamePlan::Step>& steps) {
    std::vector<std::string> out;
    for (const auto& step : steps)
        out.push_back(step.from.posix() + (step.isIntermediate ? " >> " : " > ") + step.to.posix());
    return out;
}

std::string intermediate(int n) { return fmt::format("/f/.zorv-rn-{:016x}.tmp", n); }

RenamePlan planWith(const std::vector<RenameInput>& inputs, const RenameRule& rule,
                    const std::vector<std::pair<std::string, std::string>>& typed, const RenamePlanner::Folders& folders,
                    Drawer& drawer) {
    RenamePlanner::ManualNames manual;
    for (const auto& [path, name] : typed) manual.emplace(FSPath::local(path), name);
    return RenamePlanner::plan(inputs, CompiledRule::compile(rule).value(), manual, folders, drawer.function(),
                               [] { return false; });
}

TEST(RenameValues, InputNamesAndFolderListings) {
    const RenameInput root = entry("/");
    EXPECT_EQ(root.name(), "");
    EXPECT_EQ(root.folder(), FSPath::local("/"));
    EXPECT_EQ(entry("/p/q.txt").name(), "q.txt");
    EXPECT_EQ(entry("/p/q.txt").folder(), FSPath::local("/p"));

    const FolderNames folding({"Foto.JPG"}, true, true);
    EXPECT_TRUE(folding.contains("foto.jpg"));
    EXPECT_TRUE(folding.contains("FOTO.jpg"));
    const FolderNames exact({"Foto.JPG"}, false, true);
    EXPECT_TRUE(exact.contains("Foto.JPG"));
    EXPECT_FALSE(exact.contains("foto.jpg"));
    EXPECT_TRUE(exact.foldedNames().empty());

    const std::string precomposed = "R\u00E9sum\u00E9";
    const std::string decomposed = "Re\u0301sume\u0301";
    EXPECT_TRUE(FolderNames({precomposed}, true, true).contains(decomposed));
    EXPECT_TRUE(FolderNames({decomposed}, true, true).contains(precomposed));
    EXPECT_TRUE(FolderNames({precomposed}, true, true).contains("r\u00E9SUM\u00E9"));
    EXPECT_FALSE(FolderNames({precomposed}, true, true).contains("Resume"));
    // Names are bytes on a folder that does not fold case: the two spellings are two names.
    EXPECT_FALSE(FolderNames({precomposed}, false, true).contains(decomposed));
    EXPECT_EQ(FolderNames({"Straße", "STRASSE"}, true, true).foldedNames().size(), 1u);

    RenamePlan plan;
    plan.rows = {{entry("/f/a"), "", Status::invalid(R::empty), false},
                 {entry("/f/b"), "c", Status::of(K::ok), false},
                 {entry("/f/d"), "e", Status::of(K::chain), false},
                 {entry("/f/g"), "g", Status::of(K::unchanged), false}};
    EXPECT_EQ(plan.blockingRows(), 1u);
    EXPECT_EQ(plan.changingRows(), 2u);
    EXPECT_NE(Status::invalid(R::tooLong), Status::invalid(R::nul));
    EXPECT_EQ(Status::invalid(R::tooLong), Status::invalid(R::tooLong));
}

TEST(RenamePlanner, VerdictsFollowTheirPrecedence) {
    struct Case {
        const char* what;
        std::vector<RenameInput> inputs;
        std::function<void(RenameRule&)> edit;
        std::vector<std::pair<std::string, std::string>> typed;
        RenamePlanner::Folders folders;
        std::vector<std::string> newNames;
        std::vector<Status> statuses;
        bool canStart;
        std::vector<std::string> steps;
        bool incomplete = false;
    };
    const auto keep = [](RenameRule&) {};
    const auto ok = Status::of(K::ok);
    const auto bad = [](R reason) { return Status::invalid(reason); };
    const std::string a255(255, 'a'), a256(256, 'a');
    std::string umlaut127, umlaut128, euro85, emoji64;
    for (int i = 0; i < 127; ++i) umlaut127 += "ä";
    umlaut128 = umlaut127 + "ä";
    for (int i = 0; i < 85; ++i) euro85 += "€";
    for (int i = 0; i < 64; ++i) emoji64 += "\U0001F600";
    const std::string nfd = "Cafe\u0301", nfc = "Caf\u00E9";
    const std::vector<Case> cases = {
        {"no inputs", {}, keep, {}, {}, {}, {}, false, {}},
        {"typed name equal to the current one", {entry("/f/a")}, keep, {{"/f/a", "a"}}, {listing("/f", {"a"})}, {"a"},
         {Status::of(K::unchanged)}, false, {}},
        {"counter counts typed rows", {entry("/f/a"), entry("/f/b"), entry("/f/c")},
         [](RenameRule& r) { r.namePattern = "[N][C]"; }, {{"/f/b", "x"}}, {listing("/f", {"a", "b", "c"})},
         {"a1", "x", "c3"}, {ok, Status::of(K::manual), ok}, true, {"/f/a > /f/a1", "/f/b > /f/x", "/f/c > /f/c3"}},
        {"upper name part", {entry("/f/foto.jpg")}, [](RenameRule& r) { r.caseMode = CaseMode::upper; }, {},
         {listing("/f", {"foto.jpg"})}, {"FOTO.jpg"}, {ok}, true, {"/f/foto.jpg > /f/FOTO.jpg"}},
        {"upper with extension", {entry("/f/foto.jpg")},
         [](RenameRule& r) {
             r.caseMode = CaseMode::upper;
             r.searchIncludesExtension = true;
         },
         {}, {listing("/f", {"foto.jpg"})}, {"FOTO.JPG"}, {ok}, true, {"/f/foto.jpg > /f/FOTO.JPG"}},
        {"folder keeps its dot", {entry("/f/Archiv.alt", FileKind::directory)},
         [](RenameRule& r) { r.namePattern = "[N]_1"; }, {}, {listing("/f", {"Archiv.alt"})}, {"Archiv.alt_1"}, {ok}, true,
         {"/f/Archiv.alt > /f/Archiv.alt_1"}},
        {"lengths in units and bytes",
         {entry("/f/1"), entry("/f/2"), entry("/f/3"), entry("/f/4"), entry("/f/5"), entry("/f/6")}, keep,
         {{"/f/1", a255}, {"/f/2", a256}, {"/f/3", umlaut127}, {"/f/4", umlaut128}, {"/f/5", euro85}, {"/f/6", emoji64}},
         {listing("/f", {"1", "2", "3", "4", "5", "6"})},
         {a255, a256, umlaut127, umlaut128, euro85, emoji64},
         {Status::of(K::manual), bad(R::tooLong), Status::of(K::manual), bad(R::tooLong), Status::of(K::manual),
          bad(R::tooLong)},
         false, {}},
        {"name rules",
         {entry("/f/1"), entry("/f/2"), entry("/f/3"), entry("/f/4"), entry("/f/5"), entry("/f/6"), entry("/f/7"),
          entry("/f/8"), entry("/f/9")},
         keep,
         {{"/f/1", ""},
          {"/f/2", "a/b"},
          {"/f/3", std::string("a\0b", 3)},
          {"/f/4", "."},
          {"/f/5", ".."},
          {"/f/6", ".zorv-x"},
          {"/f/7", ".zorv-" + std::string(300, 'x')},
          {"/f/8", std::string(300, 'x') + "/"},
          {"/f/9", ".zorvx"}},
         {listing("/f", {"1", "2", "3", "4", "5", "6", "7", "8", "9"})},
         {"", "a/b", std::string("a\0b", 3), ".", "..", ".zorv-x", ".zorv-" + std::string(300, 'x'),
          std::string(300, 'x') + "/", ".zorvx"},
         {bad(R::empty), bad(R::separator), bad(R::nul), bad(R::dotOrDotDot), bad(R::dotOrDotDot), bad(R::internalName),
          bad(R::tooLong), bad(R::separator), Status::of(K::manual)},
         false, {}},
        {"control and bidi characters are names", {entry("/f/1"), entry("/f/2"), entry("/f/3")}, keep,
         {{"/f/1", "a\nb"}, {"/f/2", "\x1b[31m"}, {"/f/3", "\u202Egpj.exe"}}, {listing("/f", {"1", "2", "3"})},
         {"a\nb", "\x1b[31m", "\u202Egpj.exe"}, {Status::of(K::manual), Status::of(K::manual), Status::of(K::manual)}, true,
         {"/f/1 > /f/a\nb", "/f/2 > /f/\x1b[31m", "/f/3 > /f/\u202Egpj.exe"}},
        {"case only, folding", {entry("/f/a.txt")}, keep, {{"/f/a.txt", "A.txt"}}, {listing("/f", {"a.txt"}, true)},
         {"A.txt"}, {Status::of(K::manual)}, true, {"/f/a.txt > /f/A.txt"}},
        {"case only, case-sensitive and free", {entry("/f/a.txt")}, [](RenameRule& r) { r.caseMode = CaseMode::upper; }, {},
         {listing("/f", {"a.txt"})}, {"A.txt"}, {ok}, true, {"/f/a.txt > /f/A.txt"}},
        {"case only, case-sensitive and taken", {entry("/f/a.txt")}, [](RenameRule& r) { r.caseMode = CaseMode::upper; },
         {}, {listing("/f", {"a.txt", "A.txt"})}, {"A.txt"}, {Status::of(K::collidesExternal)}, false, {}},
        {"same new name", {entry("/f/a"), entry("/f/b")}, [](RenameRule& r) { r.namePattern = "z"; }, {},
         {listing("/f", {"a", "b"})}, {"z", "z"}, {Status::of(K::collidesInternal), Status::of(K::collidesInternal)}, false,
         {}},
        {"same new name, folding", {entry("/f/a"), entry("/f/b")}, keep, {{"/f/a", "Z"}, {"/f/b", "z"}},
         {listing("/f", {"a", "b"}, true)}, {"Z", "z"}, {Status::of(K::collidesInternal), Status::of(K::collidesInternal)},
         false, {}},
        {"same new name in two folders", {entry("/f/a"), entry("/g/b")}, [](RenameRule& r) { r.namePattern = "z"; }, {},
         {listing("/f", {"a"}), listing("/g", {"b"})}, {"z", "z"}, {ok, ok}, true, {"/f/a > /f/z", "/g/b > /g/z"}},
        {"name of an unchanged input", {entry("/f/x"), entry("/f/y")}, keep, {{"/f/x", "y"}}, {listing("/f", {"x", "y"})},
         {"y", "y"}, {Status::of(K::collidesExternal), Status::of(K::unchanged)}, false, {}},
        {"chain", {entry("/f/f1"), entry("/f/f2")}, [](RenameRule& r) { r.namePattern = "f[C2+1]"; }, {},
         {listing("/f", {"f1", "f2"})}, {"f2", "f3"}, {Status::of(K::chain), ok}, true, {"/f/f2 > /f/f3", "/f/f1 > /f/f2"}},
        {"typed chain", {entry("/f/f1"), entry("/f/f2")}, [](RenameRule& r) { r.namePattern = "f[C2+1]"; },
         {{"/f/f1", "f2"}}, {listing("/f", {"f1", "f2"})}, {"f2", "f3"}, {Status::of(K::manual), ok}, true,
         {"/f/f2 > /f/f3", "/f/f1 > /f/f2"}},
        {"folder without listing", {entry("/m/a"), entry("/m/c"), entry("/m/d")}, keep, {{"/m/a", "b"}, {"/m/d", ""}}, {},
         {"b", "c", ""}, {Status::of(K::folderUnreadable), Status::of(K::unchanged), bad(R::empty)}, false, {}},
        {"incomplete listing", {entry("/f/a")}, keep, {{"/f/a", "b"}}, {listing("/f", {"a"}, false, false)}, {"b"},
         {Status::of(K::manual)}, true, {"/f/a > /f/b"}, true},
        {"incomplete listing of an unchanged folder", {entry("/f/a")}, keep, {}, {listing("/f", {"a"}, false, false)},
         {"a"}, {Status::of(K::unchanged)}, false, {}, true},
        {"folder and its child", {entry("/p/q", FileKind::directory), entry("/p/q/f")}, keep, {{"/p/q", "r"}, {"/p/q/f", "g"}},
         {listing("/p", {"q"}), listing("/p/q", {"f"})}, {"r", "g"}, {Status::of(K::manual), Status::of(K::manual)}, true,
         {"/p/q/f > /p/q/g", "/p/q > /p/r"}},
        // Names are bytes on a case-sensitive folder: the other spelling is another name.
        {"decomposed to precomposed, case-sensitive", {entry("/f/" + nfd)}, keep, {{"/f/" + nfd, nfc}},
         {listing("/f", {nfd})}, {nfc}, {Status::of(K::manual)}, true, {"/f/" + nfd + " > /f/" + nfc}},
        {"decomposed to precomposed, both listed", {entry("/f/" + nfd)}, keep, {{"/f/" + nfd, nfc}},
         {listing("/f", {nfd, nfc})}, {nfc}, {Status::of(K::collidesExternal)}, false, {}},
        {"both spellings renamed into each other", {entry("/f/" + nfd), entry("/f/" + nfc)}, keep,
         {{"/f/" + nfd, nfc}, {"/f/" + nfc, "Cafe"}}, {listing("/f", {nfd, nfc})}, {nfc, "Cafe"},
         {Status::of(K::manual), Status::of(K::manual)}, true, {"/f/" + nfc + " > /f/Cafe", "/f/" + nfd + " > /f/" + nfc}},
        {"folders spelled apart are two folders", {entry("/" + nfd + "/a"), entry("/" + nfc + "/a")},
         [](RenameRule& r) { r.namePattern = "z"; }, {}, {listing("/" + nfd, {"a"}), listing("/" + nfc, {"a"})},
         {"z", "z"}, {ok, ok}, true, {"/" + nfd + "/a > /" + nfd + "/z", "/" + nfc + "/a > /" + nfc + "/z"}},
        {"decomposed to precomposed, folding", {entry("/f/" + nfd)}, keep, {{"/f/" + nfd, nfc}},
         {listing("/f", {nfd}, true)}, {nfc}, {Status::of(K::unchanged)}, false, {}},
    };
    for (const Case& c : cases) {
        RenameRule rule;
        c.edit(rule);
        Drawer drawer;
        const RenamePlan plan = planWith(c.inputs, rule, c.typed, c.folders, drawer);
        ASSERT_EQ(plan.rows.size(), c.inputs.size()) << c.what;
        for (std::size_t i = 0; i < plan.rows.size(); ++i) {
            EXPECT_EQ(plan.rows[i].input, c.inputs[i]) << c.what;
            EXPECT_EQ(plan.rows[i].newName, c.newNames.at(i)) << c.what << " row " << i;
            EXPECT_EQ(plan.rows[i].status, c.statuses.at(i)) << c.what << " row " << i;
        }
        EXPECT_EQ(plan.canStart, c.canStart) << c.what;
        EXPECT_EQ(describe(plan.steps), c.steps) << c.what;
        EXPECT_EQ(plan.hasIncompleteFolder, c.incomplete) << c.what;
        EXPECT_EQ(drawer.calls, 0) << c.what;
    }
}

TEST(RenamePlanner, UnknownPlaceholderFlagIsPerRenderedRow) {
    RenameRule rule;
    rule.namePattern = "[N][X]";
    rule.extensionPattern = "[d:]";
    Drawer drawer;
    const RenamePlan plan =
        planWith({entry("/f/a.txt"), entry("/f/b.txt")}, rule, {{"/f/b.txt", "c"}}, {listing("/f", {"a.txt", "b.txt"})}, drawer);
    EXPECT_EQ(plan.rows[0].newName, "a[X]");
    EXPECT_TRUE(plan.rows[0].hasUnknownPlaceholder);
    EXPECT_FALSE(plan.rows[1].hasUnknownPlaceholder);
}

TEST(RenamePlanner, StepsUnwindChainsAndBreakCyclesThroughOneIntermediate) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> renames;  // current name, new name in /f
        bool foldsCase;
        std::vector<std::string> steps;
        std::vector<K> statuses;
    };
    const std::vector<Case> cases = {
        {"swap", {{"a", "b"}, {"b", "a"}}, false, {"/f/a >> " + intermediate(1), "/f/b > /f/a", intermediate(1) + " > /f/b"},
         {K::manual, K::manual}},
        {"rotation",
         {{"a", "b"}, {"b", "c"}, {"c", "a"}},
         false,
         {"/f/a >> " + intermediate(1), "/f/c > /f/a", "/f/b > /f/c", intermediate(1) + " > /f/b"},
         {K::manual, K::manual, K::manual}},
        {"chain", {{"a", "b"}, {"b", "c"}}, false, {"/f/b > /f/c", "/f/a > /f/b"}, {K::manual, K::manual}},
        {"two chains breadth first",
         {{"a", "b"}, {"b", "c"}, {"x", "y"}, {"y", "z"}},
         false,
         {"/f/b > /f/c", "/f/y > /f/z", "/f/a > /f/b", "/f/x > /f/y"},
         {K::manual, K::manual, K::manual, K::manual}},
        {"chain into a cycle and a free row",
         {{"a", "b"}, {"b", "a"}, {"c", "d"}, {"e", "c"}},
         false,
         {"/f/c > /f/d", "/f/e > /f/c", "/f/a >> " + intermediate(1), "/f/b > /f/a", intermediate(1) + " > /f/b"},
         {K::manual, K::manual, K::manual, K::manual}},
        {"two cycles", {{"a", "b"}, {"b", "a"}, {"c", "d"}, {"d", "c"}}, false,
         {"/f/a >> " + intermediate(1), "/f/b > /f/a", intermediate(1) + " > /f/b", "/f/c >> " + intermediate(2),
          "/f/d > /f/c", intermediate(2) + " > /f/d"},
         {K::manual, K::manual, K::manual, K::manual}},
        {"case swap, folding", {{"a", "B"}, {"b", "A"}}, true,
         {"/f/a >> " + intermediate(1), "/f/b > /f/A", intermediate(1) + " > /f/B"}, {K::manual, K::manual}},
        {"case only, folding", {{"a.txt", "A.txt"}}, true, {"/f/a.txt > /f/A.txt"}, {K::manual}},
    };
    for (const Case& c : cases) {
        std::vector<RenameInput> inputs;
        std::vector<std::pair<std::string, std::string>> typed;
        std::vector<std::string> names;
        for (const auto& [from, to] : c.renames) {
            inputs.push_back(entry("/f/" + from));
            typed.emplace_back("/f/" + from, to);
            names.push_back(from);
        }
        Drawer drawer;
        const RenamePlan plan = planWith(inputs, RenameRule{}, typed, {listing("/f", names, c.foldsCase)}, drawer);
        EXPECT_TRUE(plan.canStart) << c.what;
        EXPECT_EQ(describe(plan.steps), c.steps) << c.what;
        std::vector<K> statuses;
        for (const auto& row : plan.rows) statuses.push_back(row.status.kind);
        EXPECT_EQ(statuses, c.statuses) << c.what;
    }
}

TEST(RenamePlanner, ThreeTakenDrawsMakeTheCycleUnavailable) {
    for (const bool foldsCase : {false, true}) {
        // Each draw gives a name the folder holds (in other case where the folder folds case).
        const std::string taken = ".zorv-rn-00000000000000ab.tmp";
        const std::string listed = foldsCase ? ".ZORV-RN-00000000000000AB.TMP" : taken;
        int calls = 0;
        const auto draw = [&] {
            ++calls;
            return taken;
        };
        RenamePlanner::ManualNames manual = {{FSPath::local("/f/a"), "b"}, {FSPath::local("/f/b"), "a"},
                                             {FSPath::local("/g/c"), "d"}, {FSPath::local("/g/d"), "c"},
                                             {FSPath::local("/h/e"), "f"}};
        const RenamePlanner::Folders folders = {listing("/f", {"a", "b", listed}, foldsCase),
                                                listing("/g", {"c", "d"}, foldsCase), listing("/h", {"e"}, foldsCase)};
        const std::vector<RenameInput> inputs = {entry("/f/a"), entry("/f/b"), entry("/g/c"), entry("/g/d"), entry("/h/e")};
        const RenamePlan plan = RenamePlanner::plan(inputs, CompiledRule::compile({}).value(), manual, folders, draw,
                                                    [] { return false; });
        EXPECT_EQ(plan.rows[0].status, Status::invalid(R::intermediateUnavailable)) << foldsCase;
        EXPECT_EQ(plan.rows[1].status, Status::of(K::manual)) << foldsCase;
        EXPECT_EQ(plan.rows[2].status, Status::of(K::manual)) << foldsCase;
        EXPECT_FALSE(plan.canStart);
        EXPECT_TRUE(plan.steps.empty());
        // Three draws for the first folder's cycle; the second folder is still planned and its
        // cycle finds the drawn name free.
        EXPECT_EQ(calls, 4) << foldsCase;
    }
}

TEST(RenamePlanner, CancellationAbandonsThePlan) {
    const std::vector<RenameInput> inputs = {entry("/f/a"), entry("/f/b"), entry("/f/c")};
    const RenamePlanner::Folders folders = {listing("/f", {"a", "b", "c"})};
    RenameRule swap;
    swap.namePattern = "[N]2";
    for (const int cancelAt : {1, 3}) {
        int asked = 0;
        Drawer drawer;
        const RenamePlan plan = RenamePlanner::plan(inputs, CompiledRule::compile(swap).value(), {}, folders,
                                                    drawer.function(), [&] { return ++asked >= cancelAt; });
        EXPECT_EQ(plan, RenamePlanner::abandoned()) << cancelAt;
        EXPECT_EQ(asked, cancelAt);
        EXPECT_EQ(drawer.calls, 0);
    }
    EXPECT_TRUE(RenamePlanner::abandoned().rows.empty());
    EXPECT_FALSE(RenamePlanner::abandoned().canStart);
    EXPECT_FALSE(RenamePlanner::abandoned().hasIncompleteFolder);

    // A runaway expression on one entry asks the same probe while it matches.
    RenameRule runaway;
    runaway.search = "(a+)+$";
    runaway.searchIsRegex = true;
    const std::string name = std::string(40, 'a') + "b";
    int asked = 0;
    Drawer drawer;
    const RenamePlan plan = RenamePlanner::plan({entry("/f/" + name)}, CompiledRule::compile(runaway).value(), {},
                                                {listing("/f", {name})}, drawer.function(), [&] { return ++asked > 1; });
    EXPECT_EQ(plan, RenamePlanner::abandoned());
    EXPECT_EQ(asked, 2);
}

TEST(RenamePlanner, ConcurrentPlansAgree) {
    std::vector<RenameInput> inputs;
    RenamePlanner::Folders folders;
    for (int f = 0; f < 20; ++f) {
        const std::string folder = fmt::format("/data/f{}", f);
        std::vector<std::string> names;
        for (int i = 0; i < 100; ++i) {
            names.push_back(fmt::format("IMG_{:04}.jpg", i));
            inputs.push_back({FSPath::local(folder + "/" + names.back()), FileKind::file, {1788869109 + i * 3600, 0}});
        }
        folders.insert(listing(folder, names));
    }
    RenameRule rule;
    rule.namePattern = "[d:yyyyMMdd]_[C4]_[N]";
    rule.search = "IMG_(\\d+)";
    rule.replace = "Nr$1";
    rule.searchIsRegex = true;
    const CompiledRule compiledRule = CompiledRule::compile(rule).value();
    const auto run = [&] {
        Drawer drawer;
        return RenamePlanner::plan(inputs, compiledRule, {}, folders, drawer.function(), [] { return false; });
    };
    const RenamePlan reference = run();
    ASSERT_TRUE(reference.canStart);
    EXPECT_EQ(reference.steps.size(), inputs.size());
    std::atomic<int> agreeing = 0;
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                if (run() == reference) ++agreeing;
            });
    }
    EXPECT_EQ(agreeing.load(), 4);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::batchrename
