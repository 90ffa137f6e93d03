// The vocabulary of compare rows as tables: state symbols, tones and words, the detail texts,
// the content hint, the direction looks with and without "(Klick schaltet weiter)"; and the
// choice texts of a merge over key maps that bind the direction commands in different ways.

#include "PaneUI/Compare/CompareChoiceTexts.h"
#include "PaneUI/Compare/CompareStateStyle.h"
#include "PaneUI/Compare/CompareViewConfig.h"
#include "PaneUI/Keys/KeyChordGlyphs.h"

#include "Commands/CommandID.h"
#include "Commands/Compare/CompareStoreSupport.h"
#include "Commands/Keymap/Keymap.h"

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

namespace cs = zorvik::testsupport::comparestore;
using commands::CompareDirection;
using commands::CompareDirectionShown;
using commands::CompareRow;
using commands::CompareSkipReason;
using commands::CompareState;
using commands::CompareSyncMark;
using Kind = commands::CompareState::Kind;

TEST(CompareStateStyleTest, EveryStateHasItsSymbolToneAndWords) {
    struct Case {
        CompareState state;
        const char* symbol;
        ThemeRole tone;
        const char* text;
    };
    const Case cases[] = {
        {CompareState::same(), "=", ThemeRole::success, "gleich"},
        {CompareState::different(), "\u2260", ThemeRole::warning, "verschieden"},
        {CompareState::probablySame(), "?", ThemeRole::warning, "vermutlich gleich"},
        {CompareState::onlyLeft(), "+", ThemeRole::accent, "nur links"},
        {CompareState::onlyRight(), "+", ThemeRole::accent, "nur rechts"},
        {CompareState::nameConflict(), "\u26A0", ThemeRole::warning, "Namenskonflikt"},
        {CompareState::kindMismatch(), "\u26A0", ThemeRole::warning, "Art verschieden"},
        {CompareState::notCompared(CompareSkipReason::cloud), "\u26A0", ThemeRole::warning, "nicht verglichen"},
        {CompareState::notCompared(CompareSkipReason::depthLimit), "\u26A0", ThemeRole::warning, "nicht verglichen"},
    };
    for (const Case& c : cases) {
        const CompareStateStyle::Style style = CompareStateStyle::style(c.state);
        EXPECT_EQ(style.symbol, c.symbol) << c.text;
        EXPECT_EQ(style.tone, c.tone) << c.text;
        EXPECT_EQ(style.text, c.text);
    }
}

TEST(CompareStateStyleTest, DetailsJoinMarkReasonHintAndTheZipSentence) {
    const std::string zip = "Die Zeit im ZIP hat keine Zeitzone und gilt als Ortszeit.";
    CompareRow differentFailed = cs::row("a.txt", Kind::different);
    CompareRow zipSame = cs::row("b.txt", Kind::same);
    zipSame.timeIsLocal = true;
    CompareRow links = cs::row("l", Kind::same);
    links.left->kind = filekitcore::FileKind::symlink;
    CompareRow folder = cs::row("ordner", Kind::same, true);
    CompareRow probablyChecked = cs::row("p.txt", Kind::probablySame);
    probablyChecked.contentChecked = true;
    CompareRow skipped = cs::row("s.txt", Kind::notCompared);  // no answer
    CompareRow checkedSame = cs::row("c.txt", Kind::same);
    checkedSame.contentChecked = true;

    struct Case {
        const CompareRow& row;
        bool checkContent;
        std::optional<CompareSyncMark> mark;
        std::string detail;
    };
    const std::string noAnswer = commands::userText(CompareSkipReason::noAnswer);
    const Case cases[] = {
        {differentFailed, false, CompareSyncMark::failed(13), "verschieden, Abgleichen fehlgeschlagen"},
        {differentFailed, false, CompareSyncMark::failed(std::nullopt), "verschieden, Abgleichen fehlgeschlagen"},
        {zipSame, true, std::nullopt, "gleich, Inhalt nicht geprüft. " + zip},
        {zipSame, false, std::nullopt, "gleich. " + zip},
        {links, false, std::nullopt, "gleich, Inhalt nicht geprüft"},
        {folder, true, std::nullopt, "gleich"},
        {probablyChecked, false, std::nullopt, "vermutlich gleich"},
        {cs::row("q.txt", Kind::probablySame), false, std::nullopt, "vermutlich gleich, Inhalt nicht geprüft"},
        {checkedSame, true, std::nullopt, "gleich"},
        {skipped, true, std::nullopt, "nicht verglichen: " + noAnswer},
        {skipped, true, CompareSyncMark::changedSinceCompare(), "nicht verglichen, seit dem Vergleich geändert"},
        {differentFailed, false, CompareSyncMark::incompleteBundle(), "verschieden, unvollständig kopiert"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareStateStyle::detail(c.row, c.checkContent, c.mark), c.detail);
    }
    EXPECT_FALSE(CompareStateStyle::contentHint(cs::row("d.txt", Kind::different), true));
    EXPECT_FALSE(CompareStateStyle::contentHint(skipped, true));
}

TEST(CompareStateStyleTest, DirectionsShowArrowColourAndTheirTip) {
    struct Case {
        CompareDirectionShown shown;
        const char* arrow;
        ThemeRole role;
        const char* words;
    };
    const auto direction = [](CompareDirection d) {
        return CompareDirectionShown{CompareDirectionShown::Kind::direction, d};
    };
    const Case cases[] = {
        {direction(CompareDirection::toRight), "\u2192", ThemeRole::accent, "von links nach rechts"},
        {direction(CompareDirection::toLeft), "\u2190", ThemeRole::accent, "von rechts nach links"},
        {direction(CompareDirection::undecided), "?", ThemeRole::warning, "ohne Richtung, Sie entscheiden"},
        {{CompareDirectionShown::Kind::noDirection, CompareDirection::undecided}, "\u2013", ThemeRole::hidden,
         "keine Richtung"},
        {{CompareDirectionShown::Kind::mixed, CompareDirection::undecided}, "\u21C4", ThemeRole::accent, "gemischt"},
    };
    for (const Case& c : cases) {
        const CompareDirectionCell carrying = CompareDirectionCell::show(c.shown, 0, true);
        EXPECT_EQ(carrying.arrow, c.arrow);
        EXPECT_EQ(carrying.role, c.role);
        EXPECT_EQ(carrying.tip, std::string("Richtung: ") + c.words + " (Klick schaltet weiter)");
        EXPECT_EQ(carrying.identifier, "zorv.compare.direction.0");
        const CompareDirectionCell fixed = CompareDirectionCell::show(c.shown, 17, false);
        EXPECT_EQ(fixed.tip, std::string("Richtung: ") + c.words);
        EXPECT_EQ(fixed.identifier, "zorv.compare.direction.17");
    }
}

TEST(CompareChoiceTextsTest, TheTextsNameThePreferredChordsOfTheKeyMap) {
    using commands::CommandID;
    using commands::KeyChord;
    const auto keymap = [](std::vector<std::pair<const char*, CommandID>> bindings) {
        commands::Keymap map;
        for (const auto& [chord, command] : bindings) {
            const auto parsed = KeyChord::parse(chord);
            EXPECT_TRUE(parsed) << chord;
            if (parsed) map.bindings[*parsed] = command;
        }
        return map;
    };
    const std::string plain = "Je Unterschied eine Seite wählen.";
    const std::string leftSentence = "Diesen Unterschied aus der linken Fassung nehmen, wie \u201ELinks gilt\u201C";
    const std::string rightSentence = "Diesen Unterschied aus der rechten Fassung nehmen, wie \u201ERechts gilt\u201C";

    // Nothing bound: no colon, bare tips.
    const commands::Keymap none;
    EXPECT_EQ(CompareChoiceTexts::summary(none), plain);
    EXPECT_EQ(CompareChoiceTexts::takeLeftTip(none), leftSentence);
    EXPECT_EQ(CompareChoiceTexts::takeRightTip(none), rightSentence);

    // Only the next difference: one part, no commas.
    const commands::Keymap next = keymap({{"f7", CommandID::nextDifference}});
    EXPECT_EQ(CompareChoiceTexts::summary(next), "Je Unterschied eine Seite wählen: F7 nächster Unterschied.");

    // Several chords: the preferred one; the order is always left, right, next.
    const commands::Keymap all = keymap({{"f8", CommandID::nextDifference},
                                         {"cmd+opt+left", CommandID::setDirectionToLeft},
                                         {"cmd+left", CommandID::setDirectionToLeft},
                                         {"cmd+right", CommandID::setDirectionToRight},
                                         {"f6", CommandID::setDirectionToRight}});
    const std::string ctrlLeft = KeyChordGlyphs::text(*KeyChord::parse("cmd+left"));
    EXPECT_EQ(CompareChoiceTexts::summary(all),
              "Je Unterschied eine Seite wählen: F6 links, " + ctrlLeft + " rechts, F8 nächster Unterschied.");
    EXPECT_EQ(CompareChoiceTexts::takeLeftTip(all), leftSentence + " (F6)");
    EXPECT_EQ(CompareChoiceTexts::takeRightTip(all), rightSentence + " (" + ctrlLeft + ")");
    // Without a chord for the right direction, the left tip is the bare sentence.
    EXPECT_EQ(CompareChoiceTexts::takeLeftTip(next), leftSentence);
}

TEST(CompareViewConfigTest, ButtonsCompareByAllFieldsAndMergeModeTakesTheMergeValues) {
    CompareButton keep{"keep", "Behalten", "zorv.compare.keep", "Tipp", CompareButton::Role::cancel(), true};
    CompareButton other = keep;
    EXPECT_EQ(keep, other);
    other.isEnabled = false;
    EXPECT_NE(keep, other);
    EXPECT_NE(CompareButton::Role::mergeApply(commands::CompareSide::left),
              CompareButton::Role::mergeApply(commands::CompareSide::right));
    EXPECT_EQ(CompareButton::Role::mergeApply(commands::CompareSide::left),
              CompareButton::Role::mergeApply(commands::CompareSide::left));
    EXPECT_NE(CompareButton::Role::plain(), CompareButton::Role::overwriting());

    CompareViewConfig config;
    CompareButton secondCancel = keep;
    secondCancel.id = "zu";
    config.buttons = {CompareButton{"take", "Nehmen", "zorv.compare.take", "", CompareButton::Role::plain(), true}, keep,
                      secondCancel};
    config.defaultButton = "nichts";
    EXPECT_EQ(config.firstCancel()->id, "keep");
    EXPECT_EQ(config.button(config.defaultButton), nullptr);
    config.enterMerge();  // no merge: nothing changes
    EXPECT_EQ(config.buttons.size(), 3u);
    config.merge = CompareMergeSetup{commands::CompareSide::right, "Zusammenführen",
                                     {CompareButton{"apply", "Übernehmen", "zorv.compare.apply", "",
                                                    CompareButton::Role::mergeApply(commands::CompareSide::right), true}},
                                     "apply"};
    config.enterMerge();
    EXPECT_EQ(config.summary, "Zusammenführen");
    EXPECT_EQ(config.defaultButton, "apply");
    ASSERT_EQ(config.buttons.size(), 1u);
    EXPECT_EQ(config.firstCancel(), nullptr);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
