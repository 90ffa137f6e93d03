#include "Commands/SummaryText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using zorvik::filekitcore::ArchiveExtractFinding;
using zorvik::filekitcore::ArchiveSkipReason;
using zorvik::filekitcore::CommitMode;
using zorvik::filekitcore::ConflictKind;
using zorvik::filekitcore::EPERMCause;
using zorvik::filekitcore::FailureCause;
using zorvik::filekitcore::FSPath;
using zorvik::fileops::AttentionReason;
using zorvik::fileops::JobSummary;
using zorvik::fileops::PlannedAction;
using zorvik::fileops::SkipReason;
using Failed = JobSummary::Cause::Failed;
using Form = PlannedAction::Form;

JobSummary::Cause failed(std::optional<std::int32_t> code, std::optional<EPERMCause> eperm,
                         std::optional<FailureCause> failure = std::nullopt) {
    return {Failed{Form::copyFile, std::nullopt, code, eperm, failure}};
}

TEST(SummaryTextTest, ErrnoTextIsPlainGermanOrGivesTheNumber) {
    const std::pair<int, std::string> cases[] = {
        {EACCES, "Keine Berechtigung"},
        {ENOSPC, "Kein Platz mehr auf dem Zieldatenträger"},
        {ECANCELED, "Abgebrochen"},
        {ENXIO, "Gerät nicht verfügbar"},  // one sentence, two names
        {ENODEV, "Gerät nicht verfügbar"},
        {EOPNOTSUPP, "Vorgang wird hier nicht unterstützt"},  // one number on Linux
        {EWOULDBLOCK, "Vorübergehend nicht verfügbar"},
        {ESTALE, "Der Eintrag in der Netzwerkfreigabe ist veraltet"},
        {EBADF, std::string(std::strerror(EBADF)) + " (Fehler " + std::to_string(EBADF) + ")"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(SummaryText::errnoText(code), text) << code;
}

TEST(SummaryTextTest, CauseTitlesOfGroups) {
    const std::string immutable = "Datei ist gegen Änderungen geschützt";
    const std::pair<JobSummary::Cause, std::string> cases[] = {
        {failed(EPERM, EPERMCause::userImmutable),
         "Datei kopieren fehlgeschlagen: Keine Berechtigung — Datei ist gegen Änderungen geschützt"},
        {failed(std::nullopt, EPERMCause::possiblyTCC),
         "Datei kopieren fehlgeschlagen — Vermutlich von einer Sicherheitsrichtlinie verweigert (AppArmor, SELinux)"},
        {failed(std::nullopt, EPERMCause::systemImmutable), "Datei kopieren fehlgeschlagen — Unveränderlich (chattr +i)"},
        // The errno wins over an archive finding.
        {failed(EIO, std::nullopt, FailureCause::archive(ArchiveExtractFinding::tampered())),
         "Datei kopieren fehlgeschlagen: Lese- oder Schreibfehler des Datenträgers"},
        {failed(std::nullopt, std::nullopt, FailureCause::archive(ArchiveExtractFinding::folderRescued("a 2"))),
         "Datei kopieren fehlgeschlagen: Ein Ordner lag im Weg und liegt jetzt unter „a 2“."},
        {failed(std::nullopt, std::nullopt, FailureCause::sourceReplaced()),
         "Datei kopieren fehlgeschlagen: Der Eintrag wurde zwischen Vorschau und Start ersetzt."},
        {failed(std::nullopt, std::nullopt), "Datei kopieren fehlgeschlagen"},
        // A server change whose reply was lost, with the entries to check.
        {failed(std::nullopt, std::nullopt,
                FailureCause::outcomeUnknown({FSPath::local("/srv/.t-a"), FSPath::local("/srv/a\nb")})),
         "Datei kopieren: Ausgang unbekannt, die Antwort des Servers fehlt. Bitte prüfen Sie \u201E/srv/.t-a\u201C, "
         "\u201E/srv/a\u21B5b\u201C."},
        {{JobSummary::Cause::Skipped{}}, "Übersprungen"},
        {{JobSummary::Cause::Skipped{SkipReason::verdict(ConflictKind::fileCollision)}},
         "Übersprungen: Datei existiert bereits"},
        {{JobSummary::Cause::Skipped{SkipReason::verdict(std::nullopt)}}, "Übersprungen: Verdikt"},
        {{JobSummary::Cause::Skipped{SkipReason::archive(ArchiveSkipReason::special)}},
         "Übersprungen: Gerätedatei, FIFO oder Socket, nicht angelegt"},
        {{JobSummary::Cause::Skipped{SkipReason::overwriteUnsupported()}},
         "Übersprungen: nicht ersetzt: Server ohne sicheres Ersetzen"},
        {{JobSummary::Cause::NeedsAttention{AttentionReason::planned(ConflictKind::caseFoldCollision)}},
         "Offen: Schreibweise kollidiert"},
        {{JobSummary::Cause::NeedsAttention{AttentionReason::sourceChanged()}}, "Offen: Quelle hat sich verändert"},
        {{JobSummary::Cause::ChangedSinceCompare{}}, "Seit dem Vergleich geändert, nicht geschrieben"},
    };
    for (const auto& [cause, text] : cases) EXPECT_EQ(SummaryText::cause(cause), text);
    // The action's name and the group's title are different words.
    EXPECT_EQ(SummaryText::form(Form::skip), "Überspringen");
}

TEST(SummaryTextTest, ChangedTargetOnlyForWhatASyncRowCreatedOrReplaced) {
    const std::string target = "/ziel/a.txt";
    EXPECT_EQ(SummaryText::changedTarget(PlannedAction::copyFile(CommitMode::overwrite), target), "ersetzt: /ziel/a.txt");
    EXPECT_EQ(SummaryText::changedTarget(PlannedAction::copyFile(CommitMode::create), target), "angelegt: /ziel/a.txt");
    EXPECT_EQ(SummaryText::changedTarget(PlannedAction::makeDirectory(), target), "angelegt: /ziel/a.txt");
    EXPECT_EQ(SummaryText::changedTarget(PlannedAction::copySymlink(), target), "angelegt: /ziel/a.txt");
    EXPECT_EQ(SummaryText::changedTarget(PlannedAction::move(CommitMode::overwrite), target), std::nullopt);
    EXPECT_EQ(SummaryText::changedTarget(PlannedAction::trashItem(), target), std::nullopt);
}

TEST(SummaryTextTest, CaseTwinsLineListsTheNamesInOrder) {
    EXPECT_EQ(SummaryText::caseTwinsLine({"Readme", "README"}),
              "Enthält Namen, die sich nur in Groß- und Kleinschreibung unterscheiden: Readme, README. "
              "Beim Entpacken auf einen Datenträger, der Groß- und Kleinschreibung nicht unterscheidet (etwa FAT oder exFAT), kann eine "
              "Datei die andere ersetzen.");
}

TEST(SummaryTextTest, BytesInDecimalUnitsWithTheGermanComma) {
    const std::pair<std::int64_t, std::string> cases[] = {
        {0, "Null Byte"},
        {999, "999 Byte"},
        {1000, "1 kB"},
        {1'500'000, "1,5 MB"},
        {std::int64_t{1} << 40, "1,1 TB"},
    };
    for (const auto& [count, text] : cases) EXPECT_EQ(SummaryText::bytes(count), text) << count;
}

}  // namespace ZORVIK_UNITY_ID
