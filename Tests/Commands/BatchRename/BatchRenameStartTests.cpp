// Starting a batch rename: the plan's steps as one job through the real queue on the local
// backend, undone as one record; refusals, the re-check against the disk and an entry that
// appears while the job is on its way.

#include "Commands/BatchRename/BatchRenameFixture.h"
#include "LocalFS/Support/ScratchMount.h"

#include <gtest/gtest.h>

#include <map>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::testsupport;
using zorvik::batchrename::RenamePlan;
using zorvik::batchrename::RenamePreset;
using zorvik::batchrename::RenameRule;
namespace fs = std::filesystem;

class BatchRenameStartTests : public BatchRenameFixture {
protected:
    // Files holding their own names as content.
    void files(const fs::path& folder, const std::vector<std::string>& names) {
        fs::create_directories(folder);
        for (const auto& name : names) write(folder / name, name);
    }
    // Name → content of every entry of the folder.
    std::map<std::string, std::string> contents(const fs::path& folder) {
        std::map<std::string, std::string> found;
        for (const auto& e : fs::directory_iterator(folder)) {
            found[e.path().filename().string()] = e.is_regular_file() ? read(e.path()) : "<dir>";
        }
        return found;
    }
    RenameRule replacing(const std::string& search, const std::string& replace) {
        RenameRule rule;
        rule.search = search;
        rule.replace = replace;
        rule.searchCaseSensitive = true;
        return rule;
    }
    std::optional<RenameRule> lastRule() {
        for (const auto& p : presets.list) {
            if (p.name == "__last") return p.rule;
        }
        return std::nullopt;
    }
};

TEST_F(BatchRenameStartTests, SwapsRotationsAndChainsRenameAsOneJobThatUndoTakesBack) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> typed;  // entry → new name
        std::map<std::string, std::string> after;                // name → content
        std::size_t intermediates;
        int exchanges;  // a swap of two names is one exchange of the two entries
    };
    const std::vector<Case> cases{
        {"swap", {{"a", "b"}, {"b", "a"}}, {{"a", "b"}, {"b", "a"}}, 1, 1},
        {"rotation", {{"a", "b"}, {"b", "c"}, {"c", "a"}}, {{"a", "c"}, {"b", "a"}, {"c", "b"}}, 1, 0},
        {"chain", {{"a", "b"}, {"b", "c"}}, {{"b", "a"}, {"c", "b"}}, 0, 0},
    };
    fileSystem = shaped;  // the job's and the undo's calls are counted
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folderPath = dir(c.name);
        std::vector<std::string> names;
        for (const auto& [from, to] : c.typed) names.push_back(from);
        files(folderPath, names);
        const auto before = contents(folderPath);
        buildOn(folder(c.name));
        store->left().markAll();
        openStore();
        for (const auto& [from, to] : c.typed) rename->setManualName(to, at(std::string(c.name) + "/" + from));
        settlePreview();
        ASSERT_TRUE(rename->canStart());
        EXPECT_EQ(std::ranges::count_if(rename->steps(), [](const auto& s) { return s.isIntermediate; }),
                  static_cast<std::ptrdiff_t>(c.intermediates));

        const int exchangesBefore = shaped->calls("exchange");
        startAndFinish();
        EXPECT_EQ(contents(folderPath), c.after);
        EXPECT_EQ(shaped->calls("exchange") - exchangesBefore, c.exchanges);
        ASSERT_EQ(store->jobs().jobs().size(), 1u);
        const auto& job = store->jobs().jobs().front();
        EXPECT_EQ(job.kind, zorvik::fileops::OperationKind::rename);
        EXPECT_EQ(job.reads.size(), c.typed.size());  // one source per entry, an intermediate one for a cycle
        EXPECT_EQ(std::ranges::count_if(job.reads, [](const FSPath& p) {
                      return p.lastComponent()->starts_with(".zorv-rn-");
                  }),
                  static_cast<std::ptrdiff_t>(c.intermediates));
        EXPECT_EQ(lastRule(), RenameRule{});

        undoLast();
        EXPECT_EQ(contents(folderPath), before);
        EXPECT_TRUE(store->undo().records().empty());
    }
}

TEST_F(BatchRenameStartTests, HitsInTwoFoldersAndAFolderWithItsChildRenameBelowTheCommonRoot) {
    files(dir("t/p"), {"IMG_1.jpg"});
    files(dir("t/q"), {"IMG_2.jpg"});
    files(dir("t/IMG_d"), {"IMG_3.jpg"});
    buildOn(folder("t"));
    openResults(folder("t"), {at("t/p/IMG_1.jpg"), at("t/q/IMG_2.jpg"), at("t/IMG_d"), at("t/IMG_d/IMG_3.jpg")});
    openStore();
    rename->setRule(replacing("IMG", "Urlaub"));
    settlePreview();
    ASSERT_TRUE(rename->canStart()) << rename->summary();
    EXPECT_EQ(rename->commonRoot(), folder("t"));

    startAndFinish();
    EXPECT_TRUE(fs::exists(dir("t/p") / "Urlaub_1.jpg"));
    EXPECT_TRUE(fs::exists(dir("t/q") / "Urlaub_2.jpg"));
    EXPECT_TRUE(fs::exists(temp.path() / "t/Urlaub_d/Urlaub_3.jpg"));
    EXPECT_FALSE(fs::exists(temp.path() / "t/IMG_d"));
    const auto& job = store->jobs().jobs().front();
    EXPECT_NE(std::ranges::find(job.touched, folder("t")), job.touched.end());
    EXPECT_EQ(lastRule(), replacing("IMG", "Urlaub"));

    undoLast();
    EXPECT_TRUE(fs::exists(temp.path() / "t/p/IMG_1.jpg"));
    EXPECT_TRUE(fs::exists(temp.path() / "t/q/IMG_2.jpg"));
    EXPECT_TRUE(fs::exists(temp.path() / "t/IMG_d/IMG_3.jpg"));
    EXPECT_FALSE(fs::exists(temp.path() / "t/Urlaub_d"));

    // The next opening starts with the started rule.
    openStore();
    EXPECT_EQ(rename->rule(), replacing("IMG", "Urlaub"));
}

TEST_F(BatchRenameStartTests, TwoQuickStartsGiveOneJob) {
    files(dir("left"), {"IMG_1", "IMG_2"});
    buildOn(folder("left"));
    store->left().markAll();
    openStore();
    rename->setRule(replacing("IMG", "X"));
    settlePreview();

    std::vector<std::optional<zorvik::fileops::JobID>> answers;
    rename->start([&](auto job) { answers.push_back(job); });
    EXPECT_TRUE(rename->isStarting());
    rename->start([&](auto job) { answers.push_back(job); });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].has_value());
    ASSERT_TRUE(pumpUntil([&] { return answers.size() == 2; }));
    EXPECT_TRUE(answers[1].has_value());
    EXPECT_FALSE(rename->isStarting());
    ASSERT_TRUE(runJobsUntil([&] { return !store->hasRunningJobs(); }));
    EXPECT_EQ(store->jobs().jobs().size(), 1u);
    EXPECT_EQ(names(dir("left")), (std::vector<std::string>{"X_1", "X_2"}));
}

TEST_F(BatchRenameStartTests, AProtectedTabOrAQuittingWindowStartsNothing) {
    files(dir("left"), {"IMG_1"});
    buildOn(folder("left"));
    store->left().markAll();
    openStore();
    rename->setRule(replacing("IMG", "X"));
    settlePreview();

    store->left().toggleWriteProtection(store->left().stack().active().id);
    EXPECT_FALSE(start().has_value());
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(shown.back().text.starts_with("Schreibgeschützter Tab")) << shown.back().text;
    EXPECT_FALSE(lastRule().has_value());
    EXPECT_TRUE(store->jobs().jobs().empty());
    EXPECT_FALSE(rename->isStarting());

    store->left().toggleWriteProtection(store->left().stack().active().id);
    store->beginShutdown();
    EXPECT_FALSE(start().has_value());
    EXPECT_FALSE(rename->isStarting());
    EXPECT_EQ(names(dir("left")), std::vector<std::string>{"IMG_1"});
}

// The re-check lists the folder by names alone: an entry of any kind under a new name blocks.
TEST_F(BatchRenameStartTests, AnEntryThatAppearsAfterThePreviewBlocksTheStart) {
    files(dir("left"), {"IMG_1", "IMG_2", "IMG_3"});
    buildOn(folder("left"));
    store->left().markAll();
    openStore();
    rename->setRule(replacing("IMG", "X"));
    settlePreview();
    ASSERT_TRUE(rename->canStart());

    write(dir("left") / "X_1", "fremd");
    fs::create_directory(dir("left") / "X_2");
    fs::create_symlink("nirgends", dir("left") / "X_3");
    EXPECT_FALSE(start().has_value());
    ASSERT_EQ(rename->rows().size(), 3u);
    for (const auto& row : rename->rows()) {
        EXPECT_EQ(row.status.kind, RenamePlan::Status::Kind::collidesExternal) << row.input.path.posix();
    }
    EXPECT_EQ(rename->summary(), "3 Eintr\u00E4ge \u00B7 0 \u00E4ndern sich \u00B7 3 Konflikte");
    EXPECT_FALSE(lastRule().has_value());
    EXPECT_EQ(read(dir("left") / "X_1"), "fremd");
    EXPECT_TRUE(fs::is_symlink(dir("left") / "X_3"));
    for (const char* name : {"IMG_1", "IMG_2", "IMG_3"}) EXPECT_EQ(read(dir("left") / name), name);
}

TEST_F(BatchRenameStartTests, AnEntryThatAppearsAfterTheRecheckFailsItsRowAndStaysIntact) {
    files(dir("left"), {"a", "b"});
    buildOn(folder("left"));
    store->left().markAll();
    openStore();
    rename->setManualName("c", at("left/a"));
    rename->setManualName("d", at("left/b"));
    settlePreview();
    ASSERT_TRUE(rename->canStart());

    // The last look at the disk before the job: someone creates "d" there.
    const fs::path intruder = dir("left") / "d";
    shaped->fault = [&](std::string_view call, const FSPath&) -> std::optional<AnyError> {
        if (call == "capabilities" && !fs::exists(intruder)) write(intruder, "fremd");
        return std::nullopt;
    };
    startAndFinish();
    EXPECT_EQ(read(intruder), "fremd");
    const auto after = contents(dir("left"));
    EXPECT_EQ(after.at("d"), "fremd");
    // Nothing was lost: "b" is still there under one of its names.
    std::size_t holdingB = 0;
    for (const auto& [name, content] : after) holdingB += content == "b";
    EXPECT_EQ(holdingB, 1u);
    EXPECT_EQ(after.size(), 3u);
    ASSERT_EQ(store->jobs().jobs().size(), 1u);
    const auto& state = store->jobs().jobs().front().state;
    ASSERT_TRUE(state.has_value());
    EXPECT_NE(*state, zorvik::filekitcore::JobState::completed);
}

// A case change alters only the letters: bytes of a name that are not UTF-8 reach the disk as
// they were, and the preview still marks them.
TEST_F(BatchRenameStartTests, ACaseChangeKeepsTheBytesThatAreNotUTF8) {
    const std::string latin1 = "caf\xE9_\xFF.txt";
    files(dir("bytes"), {latin1, "gut.txt"});
    buildOn(folder("bytes"));
    store->left().markAll();
    openStore();
    edit([](RenameRule& r) { r.caseMode = zorvik::batchrename::CaseMode::upper; });
    settlePreview();
    ASSERT_TRUE(rename->canStart()) << rename->summary();
    std::vector<std::string> shown = newNames();
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"CAF\xE9_\xFF.txt", "GUT.txt"}));

    startAndFinish();
    EXPECT_EQ(contents(dir("bytes")),
              (std::map<std::string, std::string>{{"CAF\xE9_\xFF.txt", latin1}, {"GUT.txt", "gut.txt"}}));
    undoLast();
    EXPECT_EQ(names(dir("bytes")), (std::vector<std::string>{latin1, "gut.txt"}));
}

TEST_F(BatchRenameStartTests, ACaseOnlyRenameOnACaseFoldingVolume) {
    std::string whyNot;
    auto mount = zorvik::localfs::writetests::ScratchMount::make(zorvik::localfs::writetests::ScratchMount::Kind::casefold,
                                                                  whyNot);
    if (!mount) GTEST_SKIP() << whyNot;
    const fs::path folded = mount->path() / "folded";
    fs::create_directory(folded);
    if (std::system(("chattr +F " + folded.string() + " >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "chattr +F is refused here";
    write(folded / "Foto.JPG", "bild");
    buildOn(FSPath::local(folded.string()));
    store->left().markAll();
    openStore();
    ASSERT_EQ(rename->folders().size(), 1u);
    EXPECT_TRUE(rename->folders().begin()->second.foldsCase());
    RenameRule rule;
    rule.caseMode = zorvik::batchrename::CaseMode::lower;
    rule.searchIncludesExtension = true;
    rename->setRule(rule);
    settlePreview();
    ASSERT_TRUE(rename->canStart()) << rename->summary();

    startAndFinish();
    EXPECT_EQ(names(folded), std::vector<std::string>{"foto.jpg"});
    EXPECT_EQ(read(folded / "foto.jpg"), "bild");
    undoLast();
    EXPECT_EQ(names(folded), std::vector<std::string>{"Foto.JPG"});
    rename.reset();
    store.reset();
}

}  // namespace ZORVIK_UNITY_ID
