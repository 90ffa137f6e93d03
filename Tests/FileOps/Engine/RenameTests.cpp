#include "FileOps/Engine/IntermediateRecords.h"
#include "FileOps/Engine/RenameJob.h"
#include "FileOps/Engine/RenameStep.h"

#include "FileOps/Engine/EngineFixture.h"
#include "FileOps/Engine/ExecutionEngine.h"
#include "LocalFS/Support/ScratchMount.h"
#include "Support/FailureOf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <set>

namespace zorvik::fileops {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using testing::EngineFixture;
using testing::LedgerScope;

bool isIntermediate(const FSPath& path) {
    return std::regex_match(path.lastComponent().value_or(""), std::regex(R"(\.zorv-rn-[0-9a-f]{16}\.tmp)"));
}

TEST(RenameStep, NamesAndClearRefusals) {
    const FSPath name = RenameStep::intermediateName(FSPath::local("/data"));
    EXPECT_EQ(name.parent(), FSPath::local("/data"));
    EXPECT_EQ(name.lastComponent()->size(), 29u);
    EXPECT_TRUE(isIntermediate(name));
    for (const int code : {EPERM, EACCES, EXDEV, ENOTDIR, EISDIR, EINVAL, ENOSPC, EROFS, ENOTSUP, ELOOP,
                           ENAMETOOLONG, EDQUOT})
        EXPECT_TRUE(RenameStep::isClearRefusal(code)) << code;
    for (const std::optional<std::int32_t> code : {std::optional<std::int32_t>(), std::optional<std::int32_t>(ENOENT),
                                                   std::optional<std::int32_t>(EEXIST), std::optional<std::int32_t>(EIO)})
        EXPECT_FALSE(RenameStep::isClearRefusal(code));
}

// A rename of "a.txt" to "A.txt" on a volume that answers EINVAL for a name of the same entry.
struct CaseOnlyRename {
    EngineFixture f;
    std::vector<std::pair<FSPath, FSPath>> relocations;
    // Failures of the relocations by number (1: the direct rename, 2: first step, 3: second step, 4: back).
    std::map<int, AnyError> failures;
    std::function<void()> duringSecondStep;

    CaseOnlyRename() {
        f.write("a.txt", "x");
        f.fs.fault = [this](std::string_view call, const FSPath& from) -> std::optional<AnyError> {
            if (call != "relocate") return std::nullopt;
            relocations.push_back({from, {}});
            const int number = static_cast<int>(relocations.size());
            if (number == 1) return AnyError(WriteError::posix(EINVAL, from));
            if (number == 3 && duringSecondStep) duringSecondStep();
            if (auto it = failures.find(number); it != failures.end()) return it->second;
            return std::nullopt;
        };
    }
    FSResult<void> run() { return RenameStep::relocate(f.at("a.txt"), f.at("A.txt"), f.fs); }
};

TEST(RenameStep, ACaseOnlyRenamePassesThroughARecordedIntermediateName) {
    CaseOnlyRename r;
    LedgerScope ledger;
    std::size_t recordsDuring = 0;
    r.duringSecondStep = [&] { recordsDuring = ledger.files(); };
    ASSERT_TRUE(r.run().has_value());
    ASSERT_EQ(r.relocations.size(), 3u);
    EXPECT_TRUE(isIntermediate(r.relocations[2].first));
    EXPECT_EQ(r.relocations[2].first.parent(), r.f.at("a.txt").parent());
    EXPECT_EQ(recordsDuring, 1u);
    EXPECT_EQ(ledger.files(), 0u);
    EXPECT_EQ(r.f.names(), std::set<std::string>{"A.txt"});
}

TEST(RenameStep, FailedStepsAndTheirRecords) {
    struct Case {
        const char* what;
        std::map<int, int> failures;  // relocation number → errno
        bool stranded;
        std::size_t recordsAfter;
        const char* nameAfter;  // none: the intermediate name
    };
    const Case cases[] = {
        {"first step refused", {{2, EACCES}}, false, 0, "a.txt"},
        {"first step fails unclearly", {{2, EIO}}, false, 1, nullptr},
        {"second step fails, the way back works", {{3, ENOSPC}}, false, 0, "a.txt"},
        {"second step and the way back fail", {{3, ENOSPC}, {4, EIO}}, true, 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CaseOnlyRename r;
        LedgerScope ledger;
        for (const auto& [number, code] : c.failures) r.failures.emplace(number, WriteError::posix(code, r.f.at("x")));
        const auto result = r.run();
        ASSERT_FALSE(result.has_value());
        if (c.stranded) {
            const auto* stranded = result.error().as<RenameStepError>();
            ASSERT_NE(stranded, nullptr);
            EXPECT_TRUE(isIntermediate(stranded->intermediate));
            EXPECT_EQ(stranded->code, ENOSPC);
        } else {
            EXPECT_EQ(result.error(), r.failures.begin()->second);
        }
        EXPECT_EQ(ledger.files(), c.recordsAfter);
        if (c.nameAfter) {
            EXPECT_EQ(r.f.names(), std::set<std::string>{c.nameAfter});
        }
    }
}

TEST(RenameStep, OtherRefusalsAreNotRetried) {
    struct Case {
        const char* what;
        std::string from, to;
        int code;
    };
    const Case cases[] = {
        {"same path", "a.txt", "a.txt", EINVAL},
        {"names differing by more than case", "a.txt", "b.txt", EINVAL},
        {"case-only change in another folder", "a.txt", "d/A.txt", EINVAL},
        {"another errno", "a.txt", "A.txt", EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineFixture f;
        f.write("a.txt", "x");
        f.fs.fault = [&](std::string_view call, const FSPath& from) -> std::optional<AnyError> {
            if (call == "relocate") return AnyError(WriteError::posix(c.code, from));
            return std::nullopt;
        };
        EXPECT_EQ(FAILURE_OF(RenameStep::relocate(f.at(c.from), f.at(c.to), f.fs)),
                  AnyError(WriteError::posix(c.code, f.at(c.from))));
        EXPECT_EQ(f.fs.calls("relocate"), 1);
    }
}

TEST(RenameStep, WithoutALeftoverScopeNothingIsRecorded) {
    CaseOnlyRename r;
    ASSERT_TRUE(r.run().has_value());
    EXPECT_EQ(RenameStep::recordIntermediate(r.f.at(".zorv-rn-0000000000000000.tmp"), r.f.at("A.txt"), r.f.fs),
              std::nullopt);
    EXPECT_EQ(r.f.names(), std::set<std::string>{"A.txt"});
}

TEST(RenameStep, CaseOnlyRenameInACaseFoldingFolder) {
    std::string whyNot;
    using localfs::writetests::ScratchMount;
    auto mount = ScratchMount::make(ScratchMount::Kind::casefold, whyNot);
    if (!mount) GTEST_SKIP() << whyNot;
    const auto folder = *mount / "folded";
    std::filesystem::create_directory(folder);
    if (std::system(("chattr +F " + folder.string() + " >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "chattr +F is refused here";
    std::ofstream(folder / "a.txt") << "x";
    localfs::LocalFS local(std::make_shared<volumetopology::VolumeTopologyCache>());
    testsupport::FaultyFileSystem fs(local);
    LedgerScope ledger;
    std::vector<std::size_t> records;
    fs.fault = [&](std::string_view call, const FSPath&) -> std::optional<AnyError> {
        if (call == "relocate") records.push_back(ledger.files());
        return std::nullopt;
    };
    const FSPath from = FSPath::local((folder / "a.txt").string()), to = FSPath::local((folder / "A.txt").string());
    const auto renamed = RenameStep::relocate(from, to, fs);
    ASSERT_TRUE(renamed.has_value()) << renamed.error().describe();
    EXPECT_EQ(records, (std::vector<std::size_t>{0, 1, 1}));  // direct, first step, second step
    EXPECT_EQ(ledger.files(), 0u);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    EXPECT_EQ(names, std::set<std::string>{"A.txt"});
}

TEST(RenameStep, AStrandedRenameRowCarriesTheWayBack) {
    CaseOnlyRename r;
    LedgerScope ledger;
    r.failures.emplace(3, WriteError::posix(ENOSPC, r.f.at("x")));
    r.failures.emplace(4, WriteError::posix(EIO, r.f.at("x")));
    const auto row = r.f.row(PlannedAction::renameEntry(false), "a.txt", "A.txt");
    const auto entry = ExecutionEngine::execute(row, r.f.fs, UndoPolicy::none());
    EXPECT_EQ(entry.state, EntryState::failed(ErrorBucket::askUser));
    EXPECT_EQ(entry.rawErrno, ENOSPC);
    ASSERT_TRUE(entry.undo.has_value());
    const auto* back = std::get_if<UndoStep::MoveBack>(&entry.undo->value);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(isIntermediate(back->from));
    EXPECT_EQ(back->to, r.f.at("a.txt"));
    EXPECT_TRUE(back->landed.has_value());
    EXPECT_EQ(ledger.files(), 1u);
}

TEST(RenameStep, BatchStepsIntoAndOutOfIntermediateNames) {
    EngineFixture f;
    LedgerScope ledger;
    f.write("a", "1");
    f.write("b", "2");
    // Swap a and b through an intermediate name.
    const FSPath parked = RenameStep::intermediateName(FSPath::local(f.temp.path().string()));
    const std::vector<RenameJob::Step> steps{
        {f.at("a"), parked, *f.local.stat(f.at("a")), true},
        {f.at("b"), f.at("a"), *f.local.stat(f.at("b")), false},
        {parked, f.at("b"), *f.local.stat(f.at("a")), false},
    };
    const OperationPlan plan = RenameJob::plan(steps);
    EXPECT_EQ(plan.operation, OperationKind::rename);
    EXPECT_EQ(RenameJob::visibleCount(steps), 2u);
    ASSERT_EQ(plan.entries.size(), 3u);
    EXPECT_EQ(plan.entries[0].action, PlannedAction::renameEntry(true));
    EXPECT_EQ(plan.entries[1].action, PlannedAction::renameEntry(false));

    EXPECT_EQ(ExecutionEngine::execute(plan.entries[0], f.fs, UndoPolicy::capture()).state, EntryState::done());
    EXPECT_EQ(ledger.files(), 1u);
    const auto second = ExecutionEngine::execute(plan.entries[1], f.fs, UndoPolicy::capture());
    EXPECT_EQ(second.state, EntryState::done());
    // Undo moves back only the entry that landed under the new name.
    ASSERT_TRUE(second.undo.has_value());
    const auto* back = std::get_if<UndoStep::MoveBack>(&second.undo->value);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->from, f.at("a"));
    EXPECT_EQ(back->landed, EntryIdentity::of(*f.local.stat(f.at("a"))));
    EXPECT_EQ(ExecutionEngine::execute(plan.entries[2], f.fs, UndoPolicy::capture()).state, EntryState::done());
    EXPECT_EQ(ledger.files(), 0u);
    EXPECT_EQ(f.read("a"), "2");
    EXPECT_EQ(f.read("b"), "1");
}

// The intermediate names recorded in the ledger's files, every line of every file.
std::set<std::string> recordedIntermediates(const LeftoverLedger& ledger) {
    std::set<std::string> names;
    for (const auto& file : ledger.storedFiles())
        for (const auto& line : LeftoverLedger::lines(file.url).value_or(std::vector<LedgerLine>{}))
            if (line.entry && line.entry->kind == LeftoverKind::rn) names.insert(line.entry->location.absolutePath);
    return names;
}

TEST(RenameStep, StepsIntoIntermediateNamesShareTheFlushesOfTheirGroups) {
    EngineFixture f;
    auto volumes = std::make_shared<testing::FakeLeftoverVolumes>();
    volumes->mounts["/"] = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    platform::testing::TempFolder root;
    std::atomic<int> flushes{0};
    auto ledger = std::make_shared<LeftoverLedger>(root.path(), Uuid::random(), volumes,
                                                   [&](int, LeftoverLedger::DurableSync) { return ++flushes, 0; });
    ledger->arm();
    // Ten pairs swap through intermediate names; the fourth pair's first entry goes after its line
    // was written and before its turn.
    std::vector<RenameJob::Step> steps;
    std::vector<IntermediateRecords::Step> parked;
    const FSPath folder = FSPath::local(f.temp.path().string());
    for (int i = 0; i < 10; ++i) {
        const std::string a = "a" + std::to_string(i), b = "b" + std::to_string(i);
        f.write(a, a);
        f.write(b, b);
        const FSPath intermediate = RenameStep::intermediateName(folder);
        steps.push_back({f.at(a), intermediate, *f.local.stat(f.at(a)), true});
        steps.push_back({f.at(b), f.at(a), *f.local.stat(f.at(b)), false});
        steps.push_back({intermediate, f.at(b), *f.local.stat(f.at(a)), false});
        parked.push_back({f.at(a), intermediate});
    }
    const OperationPlan plan = RenameJob::plan(steps);
    auto records = std::make_shared<IntermediateRecords>(ledger, parked, 4);
    const int lookupsBefore = volumes->lookups.load();
    {
        TaskContext::Scope scope(TaskContext::current()
                                     .withValue(LeftoverScope{ledger, nullptr, JobID{1}})
                                     .withValue(IntermediateRecords::Binding{records}));
        for (std::size_t i = 0; i < plan.entries.size(); ++i) {
            if (i == 3) std::filesystem::remove(f.temp.path() / "a3");
            const auto result = ExecutionEngine::execute(plan.entries[i], f.fs, UndoPolicy::capture());
            const bool lost = i / 3 == 3;
            if (lost) continue;
            EXPECT_EQ(result.state, EntryState::done()) << i;
            // Every entry under an intermediate name is recorded there.
            if (i % 3 == 0) {
                EXPECT_TRUE(recordedIntermediates(*ledger).contains(steps[i].to.posix())) << i;
            }
        }
    }
    EXPECT_EQ(flushes.load(), 3);  // 4 + 4 + 2 lines
    EXPECT_EQ(volumes->lookups.load() - lookupsBefore, 3);  // the folder's volume once per group
    // The first group's file waits for the step that never ran, until the job lets it go.
    EXPECT_EQ(ledger->storedFiles().size(), 1u);
    records.reset();
    EXPECT_EQ(ledger->storedFiles().size(), 0u);
    for (int i = 0; i < 10; ++i) {
        if (i == 3) continue;
        EXPECT_EQ(f.read("a" + std::to_string(i)), "b" + std::to_string(i));
        EXPECT_EQ(f.read("b" + std::to_string(i)), "a" + std::to_string(i));
    }
}

TEST(RenameStep, AGroupWithAnEntryStillUnderItsIntermediateNameOutlivesItsJob) {
    EngineFixture f;
    LedgerScope ledger;
    f.write("a", "1");
    f.write("b", "2");
    const FSPath folder = FSPath::local(f.temp.path().string());
    const FSPath first = RenameStep::intermediateName(folder), second = RenameStep::intermediateName(folder);
    const OperationPlan plan = RenameJob::plan({{f.at("a"), first, *f.local.stat(f.at("a")), true},
                                                {f.at("b"), second, *f.local.stat(f.at("b")), true}});
    {
        // Cancelled after both lines were written and before any step ran: the file goes.
        IntermediateRecords unused(ledger.ledger, {{f.at("a"), first}, {f.at("b"), second}});
        EXPECT_TRUE(unused.claim(first, f.at("a"), f.fs));
        EXPECT_EQ(ledger.files(), 1u);
        EXPECT_TRUE(unused.release(first));
        EXPECT_EQ(ledger.files(), 1u);  // b's line may still be taken
    }
    EXPECT_EQ(ledger.files(), 0u);
    auto records = std::make_shared<IntermediateRecords>(ledger.ledger,
                                                         std::vector<IntermediateRecords::Step>{{f.at("a"), first}, {f.at("b"), second}});
    {
        TaskContext::Scope scope(TaskContext::current().withValue(IntermediateRecords::Binding{records}));
        EXPECT_EQ(ExecutionEngine::execute(plan.entries[0], f.fs, UndoPolicy::capture()).state, EntryState::done());
    }
    records.reset();  // the job ends with a parked and an untaken step
    EXPECT_EQ(recordedIntermediates(*ledger.ledger), (std::set<std::string>{first.posix(), second.posix()}));
    EXPECT_EQ(f.read(first.lastComponent().value()), "1");
}

}  // namespace
}  // namespace zorvik::fileops
