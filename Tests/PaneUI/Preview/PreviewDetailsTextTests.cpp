#include "PaneUI/Preview/PreviewDetailsText.h"
#include "PaneUI/Preview/PreviewHighlightText.h"
#include "PaneUI/Preview/PreviewStateModel.h"

#include "Commands/Pane/Rows/RowFormatter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using filekitcore::TextEncodingVerdict;
using highlighting::HighlightSkip;
using preview::PreviewDetails;
using State = PreviewHighlightState;

const commands::RowFormatter& detailsFormatter() {
    static const commands::RowFormatter f("de_DE", "Europe/Berlin", commands::SizeColumnStyle::units);
    return f;
}

std::string line(const PreviewDetails& details) { return PreviewDetailsText::text(details, detailsFormatter()); }
std::string size(std::int64_t bytes) { return detailsFormatter().byteSize(bytes); }

PreviewDetails textDetails(std::int64_t lines, std::int64_t bytes) {
    PreviewDetails d{PreviewDetails::Hex{}, std::nullopt, false};
    d.body = PreviewDetails::Text{TextEncodingVerdict::utf8, false, lines, bytes, false, 0};
    return d;
}

// Every counted part of the line in the singular for exactly one, in the plural for none and more.
TEST(PreviewDetailsTextLine, CountsTakeTheSingularForOne) {
    const auto textWith = [](std::int64_t lines, std::int64_t cut) {
        PreviewDetails d = textDetails(lines, 10);
        std::get<PreviewDetails::Text>(d.body).cutLineCount = cut;
        return line(d);
    };
    const auto tableWith = [](std::int64_t columns) {
        PreviewDetails d{PreviewDetails::Table{TextEncodingVerdict::utf8, false, 10, false, preview::Delimiter::comma,
                                               columns, 5, 5},
                         std::nullopt, false};
        return line(d);
    };
    const auto folderWith = [](std::int64_t entries) {
        preview::FolderInfo folder;
        folder.entryCount = entries;
        return line(PreviewDetails{folder, std::nullopt, false});
    };
    const struct {
        std::int64_t n;
        const char *lines, *cut, *columns, *entries, *rows, *firstRows, *missing;
    } cases[] = {
        {0, "0 Zeilen", "", "0 Spalten", "0 Einträge", "0 Zeilen", "Erste 0 Zeilen, weitere fehlen",
         "Erste 0 von 0 Zeilen, 0 fehlen"},
        {1, "1 Zeile", "1 Zeile gekürzt (max. 64 KB)", "1 Spalte", "1 Eintrag", "1 Zeile", "Erste 1 Zeile, weitere fehlen",
         "Erste 1 von 2 Zeilen, 1 fehlt"},
        {2, "2 Zeilen", "2 Zeilen gekürzt (max. 64 KB)", "2 Spalten", "2 Einträge", "2 Zeilen",
         "Erste 2 Zeilen, weitere fehlen", "Erste 2 von 4 Zeilen, 2 fehlen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(textWith(c.n, 0), "UTF-8 · " + std::string(c.lines) + " · " + size(10));
        EXPECT_EQ(textWith(5, c.n), "UTF-8 · 5 Zeilen · " + size(10) + (*c.cut ? " · " + std::string(c.cut) : ""));
        EXPECT_NE(tableWith(c.n).find(std::string(" · ") + c.columns + " · "), std::string::npos) << tableWith(c.n);
        EXPECT_EQ(folderWith(c.n), "Ordner · " + std::string(c.entries));
        EXPECT_EQ(PreviewDetailsText::rows(c.n, c.n), c.rows);
        EXPECT_EQ(PreviewDetailsText::rows(c.n, std::nullopt), c.firstRows);
        if (c.n > 0) {
            EXPECT_EQ(PreviewDetailsText::rows(c.n, 2 * c.n), c.missing);
        }
    }
}

TEST(PreviewDetailsTextLine, TextParts) {
    PreviewDetails d = textDetails(12, 4096);
    EXPECT_EQ(line(d), "UTF-8 · 12 Zeilen · " + size(4096));

    // The 64 MB cut comes before the cut lines.
    auto& body = std::get<PreviewDetails::Text>(d.body);
    body.cutLineCount = 1;
    body.truncated = true;
    EXPECT_EQ(line(d), "UTF-8 · 12 Zeilen · " + size(4096) + " · gekürzt auf 64 MB · 1 Zeile gekürzt (max. 64 KB)");

    // While the rest loads there is no line count, and the notice comes last, after a fallback hint.
    body = PreviewDetails::Text{TextEncodingVerdict::utf16LE, false, 3, 100, false, 0};
    d.loadingRest = true;
    d.tableFallback = preview::DelimitedParseFailure::unbalancedQuotes;
    EXPECT_EQ(line(d), "UTF-16 LE · " + size(100) +
                           " · Keine Tabelle: Anführungszeichen nicht geschlossen · Rest wird noch geladen");

    // Binary without Latin-1 has no encoding part; Latin-1 wins over any verdict.
    d = textDetails(1234567, 5);
    std::get<PreviewDetails::Text>(d.body).encoding = TextEncodingVerdict::binary;
    d.tableFallback = preview::DelimitedParseFailure::inconsistentColumns;
    EXPECT_EQ(line(d), "1234567 Zeilen · " + size(5) + " · Keine Tabelle: Spaltenzahl uneinheitlich");
    std::get<PreviewDetails::Text>(d.body).latin1 = true;
    EXPECT_TRUE(line(d).starts_with("Latin-1 · 1234567 Zeilen"));
    std::get<PreviewDetails::Text>(d.body).encoding = TextEncodingVerdict::utf16BE;
    std::get<PreviewDetails::Text>(d.body).latin1 = false;
    EXPECT_TRUE(line(d).starts_with("UTF-16 BE · "));
}

TEST(PreviewDetailsTextLine, TableRowsAndDelimiters) {
    EXPECT_EQ(PreviewDetailsText::rows(500, 2000), "Erste 500 von 2000 Zeilen, 1500 fehlen");
    EXPECT_EQ(PreviewDetailsText::rows(500, std::nullopt), "Erste 500 Zeilen, weitere fehlen");
    EXPECT_EQ(PreviewDetailsText::rows(500, 500), "500 Zeilen");

    PreviewDetails d{PreviewDetails::Hex{}, std::nullopt, false};
    d.body = PreviewDetails::Table{TextEncodingVerdict::utf8, false, 2048, true, preview::Delimiter::semicolon, 4, 500, 2000};
    EXPECT_EQ(line(d), "UTF-8 · Trennzeichen: Semikolon · 4 Spalten · Erste 500 von 2000 Zeilen, 1500 fehlen · " +
                           size(2048) + " · gekürzt auf 64 MB");
    d.body = PreviewDetails::Table{TextEncodingVerdict::utf8, true, 10, false, preview::Delimiter::tab, 1, 2, 2};
    EXPECT_EQ(line(d), "Latin-1 · Trennzeichen: Tab · 1 Spalte · 2 Zeilen · " + size(10));
    d.body = PreviewDetails::Table{TextEncodingVerdict::binary, false, 10, false, preview::Delimiter::comma, 3, 7, std::nullopt};
    EXPECT_EQ(line(d), "Trennzeichen: Komma · 3 Spalten · Erste 7 Zeilen, weitere fehlen · " + size(10));
}

TEST(PreviewDetailsTextLine, HexDocumentFolderAndNone) {
    PreviewDetails d{PreviewDetails::Hex{}, std::nullopt, false};
    d.body = PreviewDetails::Hex{70'000'000, true};
    EXPECT_EQ(line(d), "Hex · " + size(70'000'000) + " · gekürzt auf 64 MB");

    d.body = PreviewDetails::QuickLook{};
    EXPECT_EQ(line(d), "");
    d.body = PreviewDetails::QuickLook{"PNG-Bild", 300};
    EXPECT_EQ(line(d), "PNG-Bild · " + size(300));

    preview::FolderInfo folder;
    folder.name = "Fotos";
    folder.entryCount = 3;
    d.body = folder;
    EXPECT_EQ(line(d), "Ordner · 3 Einträge");
    folder.countIsIncomplete = true;
    folder.modified = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    d.body = folder;
    EXPECT_EQ(line(d), "Ordner · 3 Einträge · Anzahl unvollständig · " + detailsFormatter().date(*folder.modified));

    // Without a preview: the card's title, and for a special file its kind.
    const preview::NoPreviewReason special{preview::NoPreviewReason::Special{"fifo"}};
    d.body = special;
    const auto card = PreviewStateModel::make(preview::PreviewPlan::none(special), detailsFormatter());
    ASSERT_TRUE(card.has_value());
    EXPECT_EQ(line(d), card->title + " · fifo");
    d.body = preview::NoPreviewReason{preview::NoPreviewReason::NoEntry{}};
    EXPECT_EQ(line(d), PreviewStateModel::make(preview::PreviewPlan::none(std::get<preview::NoPreviewReason>(d.body)),
                                               detailsFormatter())
                           ->title);
}

TEST(PreviewDetailsTextLine, HighlightPartsAndAccessibility) {
    struct Case {
        State state;
        std::vector<std::string> parts;
        std::string token;
    };
    const std::vector<Case> cases{
        {State::skipped(HighlightSkip::tooLarge()), {"keine Hervorhebung (über 4 MB)"}, "skipped:tooLarge"},
        {State::skipped(HighlightSkip::tooSlow()), {"keine Hervorhebung (zu langsam)"}, "skipped:tooSlow"},
        {State::skipped(HighlightSkip::tooDeep()), {"keine Hervorhebung (zu tief verschachtelt)"}, "skipped:tooDeep"},
        {State::skipped(HighlightSkip::grammarError("~/.zorvik/grammars/x.json")),
         {"keine Hervorhebung (Grammatik fehlerhaft)", "~/.zorvik/grammars/x.json"},
         "skipped:grammarError"},
        {State::skipped(HighlightSkip::grammarError("")), {"keine Hervorhebung (Grammatik fehlerhaft)"}, "skipped:grammarError"},
        {State::skipped(HighlightSkip::grammarError()), {"keine Hervorhebung (Grammatik fehlerhaft)"}, "skipped:grammarError"},
        {State::skipped(HighlightSkip::noGrammar()), {}, "skipped:noGrammar"},
        {State::stopped(), {"Hervorhebung abgebrochen."}, "stopped"},
        {State::none(), {}, "none"},
        {State::off(), {}, "off"},
        {State::running(), {}, "running"},
        {State::finished(), {}, "finished"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PreviewHighlightText::parts(c.state), c.parts) << c.token;
        EXPECT_EQ(PreviewHighlightText::accessibilityValue(c.state, 12, 3), "highlight=" + c.token + " blocks=12 maxBlockMs=3");
    }
    EXPECT_NE(State::skipped(HighlightSkip::grammarError("a.json")), State::skipped(HighlightSkip::grammarError("b.json")));
    EXPECT_NE(State::skipped(HighlightSkip::tooSlow()), State::skipped(HighlightSkip::tooDeep()));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
