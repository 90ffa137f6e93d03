// A real pane switching between its listing, the preview and the editor, with the preview filled
// as the quick view fills it (head model, details, bodies) and real keys typed into its views.

#include "PaneUI/PaneView/PaneViewFixture.h"

#include "Commands/Pane/Rows/RowFormatter.h"
#include "PaneUI/Editor/EditorHeadView.h"
#include "PaneUI/Editor/EditorView.h"
#include "PaneUI/PaneCovers/PaneCardView.h"
#include "PaneUI/PathBar/PathBarView.h"
#include "PaneUI/PaneView/FilterBarView.h"
#include "PaneUI/Preview/PreviewDocumentLoad.h"
#include "PaneUI/Preview/PreviewFindBar.h"
#include "PaneUI/Preview/PreviewHeadView.h"
#include "PaneUI/Preview/PreviewTextView.h"
#include "PaneUI/Preview/PreviewView.h"
#include "PaneUI/QuickView/PreviewRepresentation.h"
#include "PaneUI/StatusLine/StatusLineView.h"
#include "PaneUI/TabStrip/PaneTabBarView.h"
#include "PaneUI/Widgets/ElidingLabel.h"
#include "PaneUI/Widgets/SegmentedControl.h"
#include "Commands/PreviewContentTypes.h"
#include "Preview/DelimitedTextReader.h"
#include "Preview/HexPager.h"
#include "Preview/PreviewLimits.h"
#include "Preview/TextLoader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

namespace zorvik::paneui::testing {
namespace ZORVIK_UNITY_ID {

using R = PreviewHeadRepresentation;
using preview::PreviewDetails;
using preview::PreviewPlan;

PreviewDetails detailsOf(PreviewDetails::Body body) { return {std::move(body), std::nullopt, false}; }

class RecordingProbe final : public PreviewHighlightProbe {
public:
    std::vector<std::string> notices;
    void highlightRunningChanged(bool running) override { notices.push_back(running ? "start" : "end"); }
    void blockApplied() override { notices.emplace_back("block"); }
    void textWillShow() override { notices.emplace_back("willShow"); }
    void textDidShow() override { notices.emplace_back("didShow"); }
    std::optional<std::string> extraAccessibilityText() const override { return "probe"; }
};

class PanePreviewModeTest : public PaneViewFixture {
protected:
    FSPath files;

    void SetUp() override {
        for (const char* id : {"letter", "shiftLetter", "ctrlLetter", "altLetter", "down", "ctrlDown", "escape", "space"})
            recorded(id);
        bind("k", CommandID("letter"));
        bind("shift+k", CommandID("shiftLetter"));
        bind("cmd+k", CommandID("ctrlLetter"));
        bind("opt+k", CommandID("altLetter"));
        bind("down", CommandID("down"));
        bind("cmd+down", CommandID("ctrlDown"));
        bind("escape", CommandID("escape"));
        bind("space", CommandID("space"));
        bind("cmd+f", CommandID::toggleFilter);
        bind("f9", CommandID::toggleFilter);
        files = folder("files");
        write("notes.txt", "Erste Zeile\nZweite Zeile\nDritte Zeile");
        write("staedte.csv", "Stadt,Land,Einwohner\nBerlin,DE,3645000\nWien,AT,1897000\nZürich,CH,421000\n");
        write("logo.svg",
              "<svg xmlns='http://www.w3.org/2000/svg' width='160' height='120'><rect x='10' y='10' width='140' "
              "height='100' rx='16' fill='#3a7bd5'/><circle cx='80' cy='60' r='30' fill='#ffd166'/></svg>\n");
        write("data.bin", std::string("\x00\x01\x02ZORVIK\xff", 10));
        openFocused(files, folder("other"));
    }

    std::string path(const std::string& name) const { return files.posix() + "/" + name; }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(temp.path() / "files" / name, std::ios::binary) << bytes;
    }
    const preview::ContentTypes& types() {
        static const commands::PreviewContentTypes t;
        return t;
    }

    // What the quick view does once a body is loaded: the head, the details, the chrome.
    void present(PaneViewController& pane, const PreviewPlan& plan, R as, bool tableShown,
                 std::optional<PreviewDetails> details, std::optional<std::int64_t> bytes) {
        pane.setContentMode(PaneContentMode::preview);
        PreviewRepresentation::HeadInputs in;
        in.plan = plan;
        in.displayed = PreviewRepresentation::displayPlan(plan, as);
        in.tableShown = tableShown;
        in.entryByteCount = bytes;
        pane.setPreviewHeadModel(PreviewRepresentation::headModel(in, types(), pane.store().formatter()));
        pane.applyPreviewHead();
        pane.setPreviewDetails(std::move(details));
        pane.updateChrome();
        pump();
    }
    void previewText(PaneViewController& pane, const std::string& name) {
        const std::string url = path(name);
        auto loaded = preview::TextLoader::load(FSPath::local(url), *local,
                                                preview::TextInterpretation::verdict(filekitcore::TextEncodingVerdict::utf8),
                                                preview::PreviewLimits::maxBytes, std::nullopt);
        ASSERT_TRUE(loaded.has_value());
        pane.previewView().dropPDFMemo(url);
        present(pane, {PreviewPlan::Text{url}}, R::text, false,
                detailsOf(PreviewDetails::Text{filekitcore::TextEncodingVerdict::utf8, false, loaded->lineCount,
                                                    loaded->byteCount, false, 0}),
                loaded->byteCount);
        pane.previewView().showText(*loaded, url, false);
        pump();
    }
    void previewTable(PaneViewController& pane, const std::string& name) {
        const std::string url = path(name);
        auto loaded = preview::TextLoader::load(FSPath::local(url), *local,
                                                preview::TextInterpretation::verdict(filekitcore::TextEncodingVerdict::utf8),
                                                preview::PreviewLimits::maxBytes, std::nullopt);
        ASSERT_TRUE(loaded.has_value());
        auto table = preview::DelimitedTextReader::parse(loaded->text, preview::Delimiter::comma, 500);
        ASSERT_TRUE(table.has_value());
        present(pane, {PreviewPlan::Text{url}}, R::table, true,
                detailsOf(PreviewDetails::Table{filekitcore::TextEncodingVerdict::utf8, false, loaded->byteCount, false,
                                                     table->delimiter, table->columnCount(), table->shownRows,
                                                     table->totalRows}),
                loaded->byteCount);
        pane.previewView().showTable(*table, url);
        pump();
    }
    void previewHex(PaneViewController& pane, const std::string& name) {
        auto pager = preview::HexPager::open(path(name), preview::PreviewLimits::maxBytes, std::nullopt);
        ASSERT_TRUE(pager.has_value());
        present(pane, {PreviewPlan::Hex{path(name)}}, R::hex, false, detailsOf(PreviewDetails::Hex{10, false}), 10);
        pane.previewView().showHex(*pager);
        pump();
    }
    void previewDocument(PaneViewController& pane, const std::string& name) {
        const std::string url = path(name);
        present(pane, {PreviewPlan::QuickLook{url}}, R::quickLook, false,
                detailsOf(PreviewDetails::QuickLook{"SVG-Bild", 300}), std::nullopt);
        auto load = std::async(std::launch::async, [&] { return PreviewDocumentLoad::prepare(url, std::nullopt, true); }).get();
        pane.previewView().showQuickLook(url, std::move(load));
        pump();
    }
    void previewFolderCard(PaneViewController& pane) {
        preview::FolderInfo info;
        info.name = "files";
        info.entryCount = 4;
        const PreviewPlan plan{info};
        present(pane, plan, R::none, false, detailsOf(info), std::nullopt);
        pane.previewView().showState(PreviewStateModel::make(plan, pane.store().formatter()));
        pump();
    }
    // Types into the preview's focused view as the user does; the chords go through the queue.
    void typeInPreview(PaneViewController& pane, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = pane.previewView().focusTarget();
        target->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(target, key, modifiers);
        pump();
    }
    bool handled(PaneViewController& pane, const char* chord) {
        std::optional<bool> answer;
        pane.handle(*commands::KeyChord::parse(chord), [&](bool taken) { answer = taken; });
        EXPECT_TRUE(pumpUntil([&] { return answer.has_value(); }));
        return answer.value_or(false);
    }
};

TEST_F(PanePreviewModeTest, ModesShowTheirViewsAndTheCardHeadFollows) {
    PaneViewController& pane = left();
    EXPECT_EQ(pane.contentMode(), PaneContentMode::listing);
    EXPECT_EQ(pane.previewHeadModel(), PreviewHeadModel{});
    EXPECT_EQ(pane.previewDetails(), nullptr);
    EXPECT_EQ(pane.previewHighlight(), PreviewHighlightState::none());
    EXPECT_FALSE(pane.previewHead().isVisible());

    previewText(pane, "notes.txt");
    EXPECT_TRUE(pane.previewHead().isVisible());
    EXPECT_TRUE(pane.previewView().isVisible());
    EXPECT_FALSE(pane.tabBar().isVisible());
    EXPECT_FALSE(pane.pathBar().isVisible());
    EXPECT_EQ(pane.card().headBottomView(), &pane.previewHead());
    EXPECT_TRUE(pane.isPreviewShowingText(path("notes.txt")));
    EXPECT_FALSE(pane.isPreviewShowingText(path("staedte.csv")));
    // The keyboard sat in this pane: it moves to the preview.
    EXPECT_EQ(QApplication::focusWidget(), pane.previewView().focusTarget());

    // Preview → editor empties the preview; the editor's head ends the card's head band.
    pane.setContentMode(PaneContentMode::editor);
    pump();
    ASSERT_NE(pane.builtEditorView(), nullptr);
    EXPECT_TRUE(pane.builtEditorView()->isVisible());
    EXPECT_TRUE(pane.builtEditorView()->head()->isVisible());
    EXPECT_FALSE(pane.previewView().isVisible());
    EXPECT_EQ(pane.previewView().body(), PreviewView::Body::state);
    EXPECT_EQ(pane.previewView().textItem(), std::nullopt);
    EXPECT_EQ(pane.card().headBottomView(), pane.builtEditorView()->head());

    // Editor → listing keeps the editor built, hidden.
    EditorView* editor = pane.builtEditorView();
    pane.setContentMode(PaneContentMode::listing);
    pump();
    EXPECT_EQ(pane.builtEditorView(), editor);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_FALSE(editor->head()->isVisible());
    EXPECT_TRUE(pane.tabBar().isVisible());
    EXPECT_EQ(pane.card().headBottomView(), &pane.tabBar());
    EXPECT_EQ(QApplication::focusWidget(), &leftTable());

    // Preview → listing empties the preview as well.
    previewText(pane, "notes.txt");
    pane.setContentMode(PaneContentMode::listing);
    pump();
    EXPECT_EQ(pane.previewView().textItem(), std::nullopt);
    EXPECT_FALSE(pane.isPreviewShowingText(path("notes.txt")));
}

TEST_F(PanePreviewModeTest, TheSameModeAgainChangesNothingAndFocusElsewhereStays) {
    PaneViewController& pane = left();
    type(leftTable(), Qt::Key_N);
    ASSERT_EQ(pane.quickSearchText(), "n");
    pane.statusLine().setSummaryText("Markierung");
    pane.setContentMode(PaneContentMode::listing);
    EXPECT_EQ(pane.quickSearchText(), "n");
    EXPECT_EQ(pane.statusLine().summaryText(), "Markierung");

    // A switch of the other pane leaves the keyboard where it is; a switch of this one ends type-to-find.
    right().setContentMode(PaneContentMode::preview);
    pump();
    EXPECT_EQ(QApplication::focusWidget(), &leftTable());
    pane.setContentMode(PaneContentMode::preview);
    EXPECT_EQ(pane.quickSearchText(), std::nullopt);
    right().setContentMode(PaneContentMode::listing);
    pump();
    EXPECT_EQ(QApplication::focusWidget(), pane.previewView().focusTarget());
}

TEST_F(PanePreviewModeTest, PreviewKeysAreUsedUpOrGoOnToTheWorkspace) {
    PaneViewController& pane = left();
    previewText(pane, "notes.txt");
    for (auto [key, modifiers] : std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>{
             {Qt::Key_Escape, Qt::NoModifier},
             {Qt::Key_K, Qt::NoModifier},
             {Qt::Key_K, Qt::ShiftModifier},
             {Qt::Key_Down, Qt::NoModifier},
             {Qt::Key_Space, Qt::NoModifier}}) {
        typeInPreview(pane, key, modifiers);
    }
    EXPECT_TRUE(performed.empty()) << performed.front();
    EXPECT_EQ(pane.quickSearchText(), std::nullopt);

    typeInPreview(pane, Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(pumpUntil([&] { return performed.size() == 1; }));
    typeInPreview(pane, Qt::Key_K, Qt::AltModifier);
    EXPECT_TRUE(pumpUntil([&] { return performed.size() == 2; }));
    EXPECT_EQ(performed, (std::vector<std::string>{"ctrlLetter", "altLetter"}));

    // Space on a card scrolls nothing and is still used up; Ctrl+Down is not a navigation key here.
    previewFolderCard(pane);
    EXPECT_TRUE(handled(pane, "space"));
    EXPECT_TRUE(handled(pane, "shift+up"));
    EXPECT_TRUE(handled(pane, "cmd+down"));
    EXPECT_TRUE(pumpUntil([&] { return performed.size() == 3; }));
    EXPECT_EQ(performed.back(), "ctrlDown");
    EXPECT_FALSE(handled(pane, "cmd+j"));  // bound to nothing
}

TEST_F(PanePreviewModeTest, TheFilterCommandOpensTheFindBarOnTextOnlyAndEscapeClosesIt) {
    PaneViewController& pane = left();
    previewTable(pane, "staedte.csv");
    typeInPreview(pane, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(pane.previewView().findRequestCountForTesting, 0);
    previewHex(pane, "data.bin");
    EXPECT_TRUE(handled(pane, "f9"));
    EXPECT_EQ(pane.previewView().findRequestCountForTesting, 0);
    EXPECT_FALSE(pane.filterBar().isVisible());

    previewText(pane, "notes.txt");
    typeInPreview(pane, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(pane.previewView().findRequestCountForTesting, 1);
    EXPECT_TRUE(pane.previewView().isFindShown());
    EXPECT_TRUE(handled(pane, "escape"));
    EXPECT_FALSE(pane.previewView().isFindShown());
    EXPECT_TRUE(performed.empty());
}

TEST_F(PanePreviewModeTest, EditorModeAnswersWhatTheEditorHandlingAnswers) {
    PaneViewController& pane = left();
    pane.setContentMode(PaneContentMode::editor);
    pump();
    for (const char* chord : {"cmd+k", "cmd+j", "k"}) {
        std::optional<bool> direct;
        pane.handleEditor(*commands::KeyChord::parse(chord), [&](bool taken) { direct = taken; });
        ASSERT_TRUE(pumpUntil([&] { return direct.has_value(); }));
        EXPECT_EQ(handled(pane, chord), *direct) << chord;
    }
    EXPECT_EQ(performed, (std::vector<std::string>{"ctrlLetter", "ctrlLetter", "letter", "letter"}));
    // Chords from the editor's text: a bound one is kept from the text and runs later.
    EXPECT_TRUE(pane.editorKeyChord(*commands::KeyChord::parse("opt+k")));
    EXPECT_FALSE(pane.editorKeyChord(*commands::KeyChord::parse("cmd+j")));
    EXPECT_TRUE(pumpUntil([&] { return performed.size() == 5; }));
    EXPECT_EQ(performed.back(), "altLetter");
}

TEST_F(PanePreviewModeTest, TheHeadDrawsItsModel) {
    PaneViewController& pane = left();
    pane.setContentMode(PaneContentMode::preview);
    PreviewHeadView& head = pane.previewHead();

    // Both flags: the image leads; text is the middle segment.
    const std::string longTarget(4000, 'z');
    pane.setPreviewHeadModel({"a\nb\u200f<b>fett</b>\x07.txt", "", "1 KB", "/ziel/" + longTarget, R::text, true, true});
    pane.applyPreviewHead();
    pump();
    EXPECT_EQ(head.segmented().label(0), "Bild");
    EXPECT_EQ(head.segmented().selectedIndex(), 1);
    EXPECT_TRUE(head.segmented().isVisible());
    EXPECT_EQ(head.nameLabel().text(), QString::fromUtf8("a\nb\u200f<b>fett</b>\x07.txt"));
    EXPECT_EQ(head.typeLabel().text(), "");
    EXPECT_TRUE(head.linkLabel().isVisible());
    EXPECT_EQ(head.linkLabel().text(), QString::fromStdString("→ /ziel/" + longTarget));
    // The long target gives way: the name stays readable and the switch whole, inside the pane.
    EXPECT_GE(head.nameLabel().width(), 100);
    EXPECT_GE(head.segmented().width(), head.segmented().sizeHint().width());
    EXPECT_LE(head.segmented().geometry().right(), head.width());
    EXPECT_LE(pane.view()->width(), panes->window.width());
    EXPECT_TRUE(saveScreenshot(head, "pane-preview-head-odd-name-long-link"));

    pane.setPreviewHeadModel({"a.csv", "Hex", "1 KB", std::nullopt, R::hex, false, true});
    pane.applyPreviewHead();
    EXPECT_EQ(head.segmented().label(0), "Tabelle");
    EXPECT_EQ(head.segmented().objectName(), "preview.head.tableToggle");
    EXPECT_EQ(head.segmented().selectedIndex(), 2);
    EXPECT_FALSE(head.linkLabel().isVisible());
    EXPECT_EQ(head.linkLabel().text(), "");

    pane.setPreviewHeadModel({"Fotos", "Ordner", "", std::nullopt, R::none, false, false});
    pane.applyPreviewHead();
    EXPECT_FALSE(head.segmented().isVisible());
    EXPECT_EQ(head.segmented().selectedIndex(), -1);
    EXPECT_EQ(head.segmented().count(), 2);

    // The user's pick reaches the pane's owner.
    std::vector<R> picked;
    pane.onPreviewRepresentationChange = [&](R r) { picked.push_back(r); };
    pane.setPreviewHeadModel({"a.csv", "Text", "1 KB", std::nullopt, R::text, false, true});
    pane.applyPreviewHead();
    pump();
    QTest::mouseClick(head.segmented().segment(0), Qt::LeftButton);
    EXPECT_EQ(picked, std::vector<R>{R::table});
}

TEST_F(PanePreviewModeTest, TheStatusLineTellsWhatIsShownAndHowItIsColoured) {
    PaneViewController& pane = left();
    StatusLineView& status = pane.statusLine();
    const std::string listing = status.summaryText();
    previewText(pane, "notes.txt");
    const std::string size = pane.store().formatter().byteSize(37);
    EXPECT_EQ(status.summaryText(), "UTF-8 · 3 Zeilen · " + size);
    EXPECT_EQ(status.leadingLabel().objectName(), "zorv.preview.status");
    EXPECT_FALSE(status.highlightStateElement().isVisible());  // no probe, no value

    auto probe = std::make_shared<RecordingProbe>();
    pane.previewHighlightProbe = probe;
    auto& report = pane.previewView().onHighlightStateChange;
    report(PreviewHighlightState::running());
    report(PreviewHighlightState::running());
    report(PreviewHighlightState::skipped(highlighting::HighlightSkip::tooLarge()));
    EXPECT_EQ(probe->notices, (std::vector<std::string>{"start", "block", "end"}));
    EXPECT_EQ(status.summaryText(), "UTF-8 · 3 Zeilen · " + size + " · keine Hervorhebung (über 4 MB)");
    EXPECT_EQ(status.highlightStateElement().accessibleName(),
              "highlight=skipped:tooLarge blocks=0 maxBlockMs=0 probe");

    // A name with markup stays text in the status line; the loading card drops the facts.
    pane.setPreviewDetails(detailsOf(PreviewDetails::QuickLook{"<b>Bild</b>\n", 1}));
    pane.updateChrome();
    EXPECT_EQ(status.leadingLabel().text().toStdString().rfind("<b>Bild</b>", 0), 0u);
    pane.showPreviewLoading();
    pump();
    EXPECT_EQ(pane.previewDetails(), nullptr);
    EXPECT_EQ(status.summaryText(), "keine Hervorhebung (über 4 MB)");
    EXPECT_EQ(pane.previewView().body(), PreviewView::Body::state);
    EXPECT_EQ(QApplication::focusWidget(), pane.previewView().focusTarget());

    pane.setContentMode(PaneContentMode::listing);
    pump();
    EXPECT_EQ(status.summaryText(), listing);
    EXPECT_NE(status.leadingLabel().objectName(), "zorv.preview.status");
}

TEST_F(PanePreviewModeTest, Screenshots) {
    previewText(left(), "notes.txt");
    previewTable(right(), "staedte.csv");
    EXPECT_EQ(right().previewHead().segmented().label(0), "Tabelle");
    EXPECT_TRUE(saveScreenshot(panes->window, "pane-preview-text-and-table"));

    previewDocument(left(), "logo.svg");
    EXPECT_EQ(left().previewHead().segmented().label(0), "Bild");
    EXPECT_EQ(left().previewHead().segmented().selectedIndex(), 0);
    previewFolderCard(right());
    EXPECT_EQ(right().statusLine().summaryText(), "Ordner · 4 Einträge");
    EXPECT_TRUE(saveScreenshot(panes->window, "pane-preview-image-and-folder"));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui::testing
