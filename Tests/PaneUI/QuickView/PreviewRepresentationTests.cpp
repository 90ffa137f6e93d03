#include "PaneUI/QuickView/PreviewRepresentation.h"

#include "Commands/Pane/Rows/RowFormatter.h"
#include "Commands/PreviewContentTypes.h"
#include "PaneUI/PathBar/VolumeEntry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using filekitcore::FSPath;
using filekitcore::TextEncodingVerdict;
using preview::FolderInfo;
using preview::NoPreviewReason;
using preview::PreviewPlan;
using preview::TextInterpretation;
using R = PreviewHeadRepresentation;
namespace Rules = PreviewRepresentation;

// The system's content types: shared-mime-info through the desktop's type service.
const preview::ContentTypes& reprTypes() {
    static const commands::PreviewContentTypes types;
    return types;
}

const commands::RowFormatter& reprFormatter() {
    static const commands::RowFormatter f("de_DE", "Europe/Berlin", commands::SizeColumnStyle::units);
    return f;
}

PreviewPlan quickLook(std::string url) { return {PreviewPlan::QuickLook{std::move(url)}}; }
PreviewPlan text(std::string url, TextEncodingVerdict v = TextEncodingVerdict::utf8) {
    return {PreviewPlan::Text{std::move(url), v}};
}
PreviewPlan hex(std::string url) { return {PreviewPlan::Hex{std::move(url)}}; }
PreviewPlan folder() {
    FolderInfo info;
    info.name = "Bilder";
    return {info};
}
PreviewPlan nothing() { return PreviewPlan::none(NoPreviewReason{NoPreviewReason::NoEntry{}}); }

TEST(PreviewRepresentationRules, ExtensionsAndTypes) {
    EXPECT_EQ(Rules::extension("/a/b.tar.gz"), "gz");
    EXPECT_EQ(Rules::extension("/a.d/README"), std::nullopt);
    EXPECT_EQ(Rules::extension("/a/.bashrc"), std::nullopt);
    EXPECT_EQ(Rules::extension("/a/name."), std::nullopt);
    EXPECT_TRUE(Rules::isTextual("/t/notes.txt", reprTypes()));
    EXPECT_TRUE(Rules::isTextual("/t/logo.svg", reprTypes()));  // XML
    EXPECT_FALSE(Rules::isTextual("/t/photo.png", reprTypes()));
    EXPECT_TRUE(Rules::isDelimited("/t/a.csv", reprTypes()));
    EXPECT_TRUE(Rules::isDelimited("/t/a.tsv", reprTypes()));
    EXPECT_FALSE(Rules::isDelimited("/t/a.txt", reprTypes()));
    EXPECT_FALSE(Rules::isDelimited("/t/csv", reprTypes()));
}

TEST(PreviewRepresentationRules, Interpretation) {
    struct Case {
        PreviewPlan plan;
        TextInterpretation expected;
    };
    const std::vector<Case> cases{
        {text("/t/a.txt", TextEncodingVerdict::utf16BE), TextInterpretation::verdict(TextEncodingVerdict::utf16BE)},
        {quickLook("/t/logo.svg"), TextInterpretation::verdict(TextEncodingVerdict::utf8)},
        {quickLook("/t/photo.png"), TextInterpretation::latin1()},
        {quickLook("/t/README"), TextInterpretation::latin1()},
        {quickLook("/t/a.zzqxunknown"), TextInterpretation::latin1()},
        {hex("/t/a.bin"), TextInterpretation::latin1()},
        {folder(), TextInterpretation::latin1()},
        {nothing(), TextInterpretation::latin1()},
    };
    for (const Case& c : cases) EXPECT_EQ(Rules::interpretation(c.plan, reprTypes()), c.expected) << Rules::url(c.plan).value_or("-");
}

TEST(PreviewRepresentationRules, RepresentationWithForcedAndTableStart) {
    struct Case {
        PreviewPlan plan;
        std::optional<R> forced;
        std::optional<DelimitedStart> start;
        R expected;
    };
    const auto T = DelimitedStart::table;
    const auto X = DelimitedStart::text;
    const std::vector<Case> cases{
        // A document that is no text has no representation of its own, whatever is forced.
        {quickLook("/t/photo.png"), std::nullopt, T, R::none},
        {quickLook("/t/photo.png"), R::hex, T, R::none},
        {quickLook("/t/README"), R::text, T, R::none},
        {quickLook("/t/logo.svg"), std::nullopt, T, R::quickLook},
        {quickLook("/t/logo.svg"), R::hex, T, R::hex},
        {quickLook("/t/logo.svg"), R::text, std::nullopt, R::text},
        // Delimited text: the table when wished, forced text or table honoured while it has not failed.
        {text("/t/a.csv"), std::nullopt, T, R::table},
        {text("/t/a.csv"), std::nullopt, X, R::text},
        {text("/t/a.csv"), R::text, T, R::text},
        {text("/t/a.csv"), R::table, X, R::table},
        {text("/t/a.csv"), R::table, std::nullopt, R::text},
        {text("/t/a.csv"), R::hex, std::nullopt, R::hex},
        {text("/t/a.csv"), R::quickLook, T, R::table},
        {text("/t/a.csv"), R::none, X, R::text},
        {text("/t/a.tsv"), std::nullopt, T, R::table},
        {text("/t/a.txt"), R::table, T, R::text},
        {text("/t/a.txt"), R::quickLook, std::nullopt, R::text},
        {hex("/t/a.bin"), R::text, std::nullopt, R::text},
        {hex("/t/a.bin"), R::table, T, R::hex},
        {hex("/t/a.bin"), std::nullopt, std::nullopt, R::hex},
        {folder(), R::text, T, R::none},
        {nothing(), R::hex, T, R::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Rules::representation(c.plan, c.forced, c.start, reprTypes()), c.expected)
            << Rules::url(c.plan).value_or("-") << " forced " << (c.forced ? int(*c.forced) : -1) << " start "
            << (c.start ? int(*c.start) : -1);
    }
}

TEST(PreviewRepresentationRules, DisplayPlan) {
    struct Case {
        PreviewPlan plan;
        R as;
        PreviewPlan expected;
    };
    const std::vector<Case> cases{
        {quickLook("/t/logo.svg"), R::hex, hex("/t/logo.svg")},
        {quickLook("/t/logo.svg"), R::text, text("/t/logo.svg")},
        {quickLook("/t/logo.svg"), R::quickLook, quickLook("/t/logo.svg")},
        {hex("/t/a.bin"), R::text, text("/t/a.bin")},
        {hex("/t/a.bin"), R::hex, hex("/t/a.bin")},
        {text("/t/a.csv", TextEncodingVerdict::utf16LE), R::hex, hex("/t/a.csv")},
        {text("/t/a.csv", TextEncodingVerdict::utf16LE), R::table, text("/t/a.csv", TextEncodingVerdict::utf16LE)},
        {folder(), R::text, folder()},
        {nothing(), R::hex, nothing()},
    };
    for (const Case& c : cases) EXPECT_EQ(Rules::displayPlan(c.plan, c.as), c.expected) << Rules::url(c.plan).value_or("-");
    // A hex plan shown as text still decodes as Latin-1.
    EXPECT_EQ(Rules::interpretation(hex("/t/a.bin"), reprTypes()), TextInterpretation::latin1());
}

PreviewHeadModel headOf(const PreviewPlan& plan, R as, auto&& adjust) {
    Rules::HeadInputs in;
    in.plan = plan;
    in.displayed = Rules::displayPlan(plan, as);
    adjust(in);
    return Rules::headModel(in, reprTypes(), reprFormatter());
}

TEST(PreviewRepresentationRules, HeadModelPerDisplayedPlan) {
    const auto none = [](Rules::HeadInputs&) {};
    const std::string kb = reprFormatter().byteSize(4096);

    // A text with its loaded byte count, the entry's own count first.
    PreviewHeadModel m = headOf(text("/t/notes.txt"), R::text, [](Rules::HeadInputs& in) { in.loadedTextBytes = 4096; });
    EXPECT_EQ(m, (PreviewHeadModel{"notes.txt", "Text", kb, std::nullopt, R::text, false, false}));
    m = headOf(text("/t/notes.txt"), R::text, [](Rules::HeadInputs& in) {
        in.loadedTextBytes = 10;
        in.entryByteCount = 4096;
    });
    EXPECT_EQ(m.sizeText, kb);
    EXPECT_EQ(headOf(text("/t/notes.txt"), R::text, none).sizeText, "");

    // A delimited text shown as table, then as hex: still offers the table.
    m = headOf(text("/t/a.csv"), R::table, [](Rules::HeadInputs& in) { in.tableShown = true; });
    EXPECT_EQ(m.typeText, "Tabelle");
    EXPECT_EQ(m.representation, R::table);
    EXPECT_TRUE(m.isDelimited);
    m = headOf(text("/t/a.csv"), R::hex, [](Rules::HeadInputs& in) { in.pagerBytes = 4096; });
    EXPECT_EQ(m, (PreviewHeadModel{"a.csv", "Hex", kb, std::nullopt, R::hex, false, true}));
    // Once the table failed, the head no longer offers it.
    EXPECT_FALSE(headOf(text("/t/a.csv"), R::text, [](Rules::HeadInputs& in) { in.tableFailed = true; }).isDelimited);

    // A textual document shown as hex still offers the image; an unknown one has no type text.
    m = headOf(quickLook("/t/logo.svg"), R::hex, none);
    EXPECT_EQ(m.representation, R::hex);
    EXPECT_TRUE(m.isTextualQuickLook);
    m = headOf(quickLook("/t/logo.svg"), R::quickLook, none);
    EXPECT_EQ(m.representation, R::quickLook);
    EXPECT_FALSE(m.typeText.empty());
    EXPECT_EQ(m.sizeText, "");
    m = headOf(quickLook("/t/a.zzqxunknown"), R::quickLook, none);
    EXPECT_EQ(m, (PreviewHeadModel{"a.zzqxunknown", "", "", std::nullopt, R::none, false, false}));

    // Folder and no preview: the link target only where something is shown, the entry's name always.
    m = headOf(folder(), R::none, [](Rules::HeadInputs& in) { in.linkTarget = FSPath::local("/srv/bilder"); });
    EXPECT_EQ(m, (PreviewHeadModel{"Bilder", "Ordner", "", "/srv/bilder", R::none, false, false}));
    m = headOf(nothing(), R::none, [](Rules::HeadInputs& in) {
        in.linkTarget = FSPath::local("/weg");
        in.entryName = "verschwunden";
        in.entryByteCount = 12;
    });
    EXPECT_EQ(m, (PreviewHeadModel{"verschwunden", "", "", std::nullopt, R::none, false, false}));
}

TEST(PreviewRepresentationRules, VolumeNameDeepestFirstOfEqualDepth) {
    std::vector<VolumeEntry> volumes(3);
    volumes[0].name = "System";
    volumes[0].path = FSPath::local("/");
    volumes[1].name = "Daten";
    volumes[1].path = FSPath::local("/media/daten");
    volumes[2].name = "Daten (zweiter Eintrag)";
    volumes[2].path = FSPath::local("/media/daten");
    EXPECT_EQ(Rules::volumeName(FSPath::local("/media/daten/fotos"), volumes), "Daten");
    EXPECT_EQ(Rules::volumeName(FSPath::local("/media/daten"), volumes), "Daten");
    EXPECT_EQ(Rules::volumeName(FSPath::local("/home/u"), volumes), "System");
    volumes.erase(volumes.begin());
    EXPECT_EQ(Rules::volumeName(FSPath::local("/home/u"), volumes), std::nullopt);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
