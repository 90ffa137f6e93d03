#include "Commands/Editor/EditorStore.h"
#include "Commands/Editor/EditorSaver.h"
#include "Commands/Editor/SaveLeftovers.h"
#include "Commands/Editor/SaveOutcomeText.h"
#include "Commands/ErrorReasonText.h"

#include <gtest/gtest.h>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using namespace zorvik::filekitcore;
using Stage = EditorSaver::Stage;

TEST(EditorSaveRefusal, byFailureAndStage) {
    struct Case {
        AnyError failure;
        Stage stage;
        SaveRefusal expected;
    };
    const auto reason = [](int e) { return Refusals::failed(ErrorReasonText::saveReason(e)); };
    const std::vector<Case> cases = {
        {MetadataMismatch(), Stage::writing, Refusals::notWritable()},
        {TempChanged(), Stage::committing,
         Refusals::failed("Die Hilfsdatei auf dem Server wurde während des Sicherns verändert. Nichts wurde ersetzt.")},
        {PosixError(ETIMEDOUT), Stage::reading, Refusals::disconnected()},
        {PosixError(ECONNRESET), Stage::committing, Refusals::disconnected()},
        {PosixError(ENOTCONN), Stage::writing, Refusals::disconnected()},
        {PosixError(EHOSTUNREACH), Stage::adopting, Refusals::disconnected()},
        {PosixError(EACCES), Stage::writing, Refusals::folderNotWritable()},
        {PosixError(EROFS), Stage::writing, Refusals::folderNotWritable()},
        {PosixError(EPERM), Stage::writing, Refusals::folderNotWritable()},
        {PosixError(EACCES), Stage::committing, Refusals::notWritable()},
        {PosixError(EPERM), Stage::adopting, Refusals::notWritable()},
        {PosixError(EROFS), Stage::committing, reason(EROFS)},
        {PosixError(EROFS), Stage::reading, reason(EROFS)},
        {PosixError(EACCES), Stage::reading, reason(EACCES)},
        {PosixError(ENOTSUP), Stage::committing, Refusals::noAtomicRename()},
        {PosixError(ENOSYS), Stage::adopting, Refusals::noAtomicRename()},
        {PosixError(ENOTSUP), Stage::writing, reason(ENOTSUP)},
        {PosixError(ENOSPC), Stage::writing, reason(ENOSPC)},
        {CancellationError(), Stage::writing, Refusals::failed("Die Datei lässt sich nicht sichern.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure.describe() + " in stage " + std::to_string(static_cast<int>(c.stage)));
        EXPECT_EQ(EditorSaver::refusal(c.failure, c.stage), c.expected);
    }
}

TEST(EditorSaveRefusal, reportedAndLeftoverText) {
    const FSPath temp = FSPath::local("/a/.zorv-0123456789abcdef.tmp");
    EXPECT_EQ(EditorSaver::reported(Refusals::notWritable(), temp),
              Refusals::failed("Keine Schreibrechte für diese Datei. Die Hilfsdatei .zorv-0123456789abcdef.tmp mit "
                               "Ihrem Text blieb im Ordner liegen."));
    for (const auto& r : {Refusals::notWritable(), Refusals::disconnected()})
        EXPECT_EQ(EditorSaver::reported(r, std::nullopt), r);
    EXPECT_EQ(EditorSaver::leftoverText(Refusals::failed("x"), "t"),
              "Sichern nicht möglich: x Die Hilfsdatei t mit Ihrem Text blieb im Ordner liegen.");
}

TEST(SaveOutcomeText, messages) {
    const auto loaded = LoadedFile{{}, FileIdentity::of(EditorSaver::syntheticOwnership({}), {}), FSPath::local("/x")};
    struct Case {
        SaveOutcome outcome;
        bool isLocal;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases = {
        {SaveOutcome::saved(loaded.identity), true, std::nullopt},
        {SaveOutcome::conflict(std::nullopt), true, "Notes.txt gibt es nicht mehr."},
        {SaveOutcome::conflict(loaded), true, "Notes.txt wurde inzwischen geändert."},
        {SaveOutcome::refused(Refusals::disconnected()), true, "Der Datenträger oder der Server ist nicht erreichbar."},
        {SaveOutcome::refused(Refusals::disconnected(".zorv-0123456789abcdef.tmp")), false,
         "Der Datenträger oder der Server ist nicht erreichbar. Die Hilfsdatei .zorv-0123456789abcdef.tmp blieb auf dem "
         "Server liegen."},
        {SaveOutcome::refused(Refusals::failed("Grund.")), true, "Sichern nicht möglich: Grund."},
        {SaveOutcome::refused(Refusals::notWritable()), true, "Keine Schreibrechte für diese Datei."},
        {SaveOutcome::refused(Refusals::folderNotWritable()), true, "Keine Schreibrechte für den Ordner dieser Datei."},
        {SaveOutcome::refused(Refusals::noAtomicRename()), true, "Dieser Datenträger kann nicht sicher überschreiben."},
        {SaveOutcome::refused(Refusals::noAtomicRename()), false, "Dieser Server kann nicht sicher überschreiben."},
        {SaveOutcome::refused(Refusals::needsHardLinkConfirmation()), true,
         "Notes.txt hat weitere harte Verweise. Sichern würde sie trennen."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SaveOutcomeText::message(c.outcome, "Notes.txt", c.isLocal), c.text);
        EXPECT_EQ(EditorStore::message(c.outcome, "Notes.txt", c.isLocal), c.text);
    }
}

TEST(EditorCopyNames, copyName) {
    const std::vector<std::tuple<std::string, int, std::string>> cases = {
        {"/d/Notes.txt", 1, "Notes (meine).txt"},  {"/d/Notes.txt", 2, "Notes (meine 2).txt"},
        {"/d/Notes.txt", 0, "Notes (meine).txt"},  {"/d/archive.tar.gz", 1, "archive.tar (meine).gz"},
        {"/d/README", 1, "README (meine)"},        {"/d/.profile", 1, ".profile (meine)"},
        {"/d/notes.", 1, "notes. (meine)"},        {"/", 1, " (meine)"},
        {"/d/a\nb.txt", 12, "a\nb (meine 12).txt"},
    };
    for (const auto& [path, number, name] : cases) EXPECT_EQ(EditorSaver::copyName(FSPath::local(path), number), name);
}

TEST(EditorCopyNames, freeCopyName) {
    const FSPath notes = FSPath::local("/d/Notes.txt");
    std::vector<std::string> asked;
    auto taken = [&](std::set<std::string> names) {
        return [&asked, names](const std::string& n) {
            asked.push_back(n);
            return names.contains(n);
        };
    };
    EXPECT_EQ(EditorSaver::freeCopyName(notes, 1, taken({"Notes (meine).txt"})), "Notes (meine).txt");
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(EditorSaver::freeCopyName(notes, 1000, taken({"Notes (meine).txt"})), "Notes (meine 2).txt");
    asked.clear();
    EXPECT_EQ(EditorSaver::freeCopyName(notes, 3, [&](const std::string& n) {
        asked.push_back(n);
        return true;
    }),
              "Notes (meine 3).txt");
    EXPECT_EQ(asked, (std::vector<std::string>{"Notes (meine).txt", "Notes (meine 2).txt"}));
}

TEST(SaveLeftovers, ledgerAndTempNames) {
    for (const auto& [name, ok] : std::vector<std::pair<std::string, bool>>{
             {".zorv-0123456789abcdef.tmp", true}, {".zorv-0123456789abcdeF.tmp", false},
             {".zorv-0123456789abcde.tmp", false}, {".zorv-0123456789abcdef0.tmp", false},
             {".zorv-0123456789abcdef.TMP", false}, {"zorv-0123456789abcdef.tmp", false},
             {".zorv-0123456789abcdeg.tmp", false}})
        EXPECT_EQ(SaveLeftovers::isTempName(name), ok) << name;

    SaveLeftovers ledger;
    const FSPath target = FSPath::local("/d/a.txt");
    EXPECT_EQ(ledger.pending(target), std::nullopt);
    ledger.remember(FSPath::local("/d/.zorv-0000000000000001.tmp"), target);
    ledger.remember(FSPath::local("/d/.zorv-0000000000000002.tmp"), target);
    EXPECT_EQ(ledger.pending(target), FSPath::local("/d/.zorv-0000000000000002.tmp"));
    ledger.forget(target);
    ledger.forget(target);
    EXPECT_EQ(ledger.pending(target), std::nullopt);
}

}  // namespace ZORVIK_UNITY_ID
