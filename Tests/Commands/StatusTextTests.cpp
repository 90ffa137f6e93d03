#include "Commands/TransientStatus.h"
#include "Commands/UndoFeedbackText.h"

#include <gtest/gtest.h>

using namespace zorvik::commands;
using zorvik::filekitcore::FSPath;
using namespace std::chrono_literals;

namespace ZORVIK_UNITY_ID {

UndoPreviousVersion version(const char* target, const char* path) {
    return UndoPreviousVersion{FSPath::local(target), FSPath::local(path)};
}

TEST(TransientStatus, DurationsAndEquality) {
    EXPECT_EQ(TransientStatus::defaultDuration, 6s);
    EXPECT_EQ(TransientStatus::restartNoticeDuration, 8s);
    EXPECT_EQ(TransientStatus::ejectFailureDuration, 12s);
    TransientStatus earlier{"Fertig", false, TransientStatus::defaultDuration};
    EXPECT_EQ(earlier, (TransientStatus{"Fertig", false, 6s}));
    EXPECT_NE(earlier, (TransientStatus{"Fertig", false, TransientStatus::restartNoticeDuration}));
    EXPECT_NE(earlier, (TransientStatus{"Fertig", true, 6s}));
}

TEST(UndoFeedbackText, ListSentences) {
    const std::vector<FSPath> one{FSPath::local("/x/Bericht.txt")};
    const std::vector<FSPath> three{FSPath::local("/x/a"), FSPath::local("/x/b"), FSPath::local("/x/c")};
    EXPECT_EQ(UndoFeedbackText::kept({}), std::nullopt);
    EXPECT_EQ(UndoFeedbackText::kept(one), "„Bericht.txt“ wurde seither geändert und bleibt liegen.");
    EXPECT_EQ(UndoFeedbackText::kept(three), "„a“ und 2 weitere wurden seither geändert und bleiben liegen.");
    EXPECT_EQ(UndoFeedbackText::trashFailed(one),
              "„Bericht.txt“ konnte nicht in den Papierkorb gelegt werden und bleibt liegen.");
    EXPECT_EQ(UndoFeedbackText::trashFailed(three),
              "„a“ und 2 weitere konnten nicht in den Papierkorb gelegt werden und bleiben liegen.");

    const std::vector<UndoPreviousVersion> single{version("/d/Brief.txt", "/d/.zorv-1/Brief.txt")};
    const std::vector<UndoPreviousVersion> pair{version("/d/a", "/d/h/a1"), version("/d/b", "/d/h/b1")};
    EXPECT_EQ(UndoFeedbackText::setAside(single), "Die vorherige Fassung liegt als „Brief.txt“ daneben.");
    EXPECT_EQ(UndoFeedbackText::setAside(pair), "Die vorherigen Fassungen liegen daneben: „a1“ und 1 weitere.");
    EXPECT_EQ(UndoFeedbackText::hidden(single),
              "Die vorherige Fassung von „Brief.txt“ liegt noch versteckt als „Brief.txt“ im Ordner „.zorv-1“.");
    EXPECT_EQ(UndoFeedbackText::hidden(pair), "Die vorherigen Fassungen von „a“ und 1 weiteren liegen noch versteckt, "
                                              "darunter „a1“ im Ordner „h“.");
    EXPECT_EQ(UndoFeedbackText::stranded(single),
              "„Brief.txt“ liegt unter dem Zwischennamen „Brief.txt“ im Ordner „.zorv-1“.");
    EXPECT_EQ(UndoFeedbackText::stranded(pair),
              "„a“ und 1 weitere liegen unter Zwischennamen, darunter „a1“ im Ordner „h“.");

    // A root is named by its whole text; a path without a parent is its own folder name.
    const std::vector<UndoPreviousVersion> roots{version("/", "/a")};
    EXPECT_EQ(UndoFeedbackText::stranded(roots), "„/“ liegt unter dem Zwischennamen „a“ im Ordner „/“.");
    const std::vector<UndoPreviousVersion> bare{version("t", "/")};
    EXPECT_EQ(UndoFeedbackText::hidden(bare),
              "Die vorherige Fassung von „t“ liegt noch versteckt als „/“ im Ordner „/“.");
}

TEST(UndoFeedbackText, SheetLinesAndNotes) {
    const std::vector<UndoPreviousVersion> pair{version("/d/a", "/d/h/a1"), version("/d/b", "/e/b1")};
    EXPECT_EQ(UndoFeedbackText::hiddenCopySheetLines(pair),
              (std::vector<std::string>{
                  "Die zurückgenommene Kopie von „a“ liegt noch versteckt als „a1“ im Ordner „h“.",
                  "Die zurückgenommene Kopie von „b“ liegt noch versteckt als „b1“ im Ordner „e“."}));
    EXPECT_EQ(UndoFeedbackText::strandedSheetLines(pair)[1],
              "„b“ liegt unter dem Zwischennamen „b1“ im Ordner „e“.");
    EXPECT_EQ(UndoFeedbackText::hiddenSheetLines(pair).size(), 2u);

    EXPECT_EQ(UndoFeedbackText::notes(UndoLeftovers{}), std::nullopt);
    UndoLeftovers changed;
    changed.changedAside = pair;
    EXPECT_EQ(UndoFeedbackText::notes(changed),
              "„a“ liegt jetzt sichtbar als „a1“ daneben. „b“ liegt jetzt sichtbar als „b1“ daneben.");

    UndoLeftovers mixed;
    mixed.trashFailed = {FSPath::local("/t")};
    mixed.kept = {FSPath::local("/k")};
    mixed.hiddenCopies = {version("/c", "/h/c1")};
    EXPECT_EQ(UndoFeedbackText::notes(mixed),
              "„k“ wurde seither geändert und bleibt liegen. "
              "Die zurückgenommene Kopie von „c“ liegt noch versteckt als „c1“ im Ordner „h“. "
              "„t“ konnte nicht in den Papierkorb gelegt werden und bleibt liegen.");
}

TEST(UndoFeedbackText, SuccessAndFailure) {
    EXPECT_EQ(UndoFeedbackText::success("Kopieren: 3 Objekte", 3), "Rückgängig: Kopieren, 3 Einträge");
    EXPECT_EQ(UndoFeedbackText::success("Umbenennen", 1), "Rückgängig: Umbenennen, 1 Eintrag");
    EXPECT_EQ(UndoFeedbackText::success("a: b: c", 0), "Rückgängig: a, 0 Einträge");
    EXPECT_EQ(UndoFeedbackText::success("a:b", 2), "Rückgängig: a:b, 2 Einträge");
    EXPECT_EQ(UndoFeedbackText::failure("Keine Berechtigung"),
              "Rückgängig gescheitert: Keine Berechtigung");
}

}  // namespace ZORVIK_UNITY_ID
