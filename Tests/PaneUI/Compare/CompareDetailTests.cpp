// The compare detail over scripted detail files: its three forms, the button sets and notes, the
// merge refusals and hand-off, the generation drop and the cancel keys; the pair view over real
// pictures and PDFs written by the test.

#include "Commands/Compare/CompareDetailFiles.h"
#include "Commands/Compare/CompareMergeRequest.h"
#include "Commands/Keymap/KeyChord.h"
#include "Commands/Pane/Rows/RowFormatter.h"
#include "FileKitCore/Paths/FileItem.h"
#include "PaneUI/Compare/CompareDecisionBar.h"
#include "PaneUI/Compare/CompareDetailParts.h"
#include "PaneUI/Compare/CompareDetailView.h"
#include "PaneUI/Compare/QuickLookPairView.h"
#include "PaneUI/Editor/Compare/CompareTextView.h"
#include "PaneUI/Editor/Compare/EditorCompareView.h"
#include "PaneUI/Keys/KeyChordGlyphs.h"
#include "PaneUI/Preview/DocumentPreviewView.h"
#include "PaneUI/PaneHosting/PaneCompareHosting.h"
#include "PaneUI/Widgets/ElidingLabel.h"
#include "Platform/TempFolder.h"
#include "PaneUI/Support/PDFFixtures.h"
#include "PaneUI/Support/EventWait.h"
#include "PaneUI/Support/Screenshots.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <map>

namespace ZORVIK_UNITY_ID {

using namespace zorvik;
using namespace zorvik::paneui;
using commands::CompareSide;
using filekitcore::FSEndpoint;
using filekitcore::FSPath;
using filekitcore::FileItem;
using Bytes = std::vector<std::uint8_t>;

using paneui::testing::eventsUntil;

const commands::RowFormatter& detailFormatter() {
    static const commands::RowFormatter f("de_DE", "Europe/Berlin", commands::SizeColumnStyle::units);
    return f;
}

// Detail files whose answers the test scripts; a held side answers only when released.
class ScriptedDetailFiles final : public commands::CompareDetailFiles {
public:
    std::map<std::string, Bytes> bytes;         // by path text; absent: nothing
    std::map<std::string, std::string> urls;    // by path text; absent: nothing
    std::vector<std::string> reads;
    bool hold = false;
    std::deque<std::function<void()>> held;

    void readBytes(const FSPath& path, const FileItem&, std::function<void(std::optional<Bytes>)> done) override {
        reads.push_back(path.posix());
        std::optional<Bytes> answer;
        if (auto found = bytes.find(path.posix()); found != bytes.end()) answer = found->second;
        answer_([done, answer] { done(answer); });
    }
    void localURL(const FSPath& path, const FileItem&, std::function<void(std::optional<std::string>)> done) override {
        std::optional<std::string> answer;
        if (auto found = urls.find(path.posix()); found != urls.end()) answer = found->second;
        answer_([done, answer] { done(answer); });
    }

private:
    void answer_(std::function<void()> answer) {
        if (hold) return held.push_back(std::move(answer));
        answer();
    }
};

// A preview host that records what it is told.
class RecordingHost final : public CompareQuickLookHosting {
public:
    explicit RecordingHost(std::vector<std::string>* log) : log_(log) {}
    QWidget* view() override { return &view_; }
    void show(const std::string& url) override { log_->push_back("show " + url); }
    void close() override { log_->push_back("close"); }

private:
    QWidget view_;
    std::vector<std::string>* log_;
};

Bytes detailBytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

FileItem detailFile(const std::string& name, std::int64_t size) {
    FileItem item;
    item.name = name;
    item.kind = filekitcore::FileKind::file;
    item.logicalSize = size;
    item.modified = {1'700'000'000, 0};
    return item;
}

class CompareDetailTest : public ::testing::Test {
protected:
    platform::testing::TempFolder temp;
    std::shared_ptr<ScriptedDetailFiles> files = std::make_shared<ScriptedDetailFiles>();
    std::vector<std::string> hostLog;
    std::unique_ptr<CompareDetailController> detail;
    std::vector<std::optional<CompareSide>> decisions;
    std::vector<commands::CompareMergeRequest> merges;
    std::vector<std::string> events;
    int ready = 0;

    CompareDetailTest() {
        detail = std::make_unique<CompareDetailController>(files, [this] { return std::make_unique<RecordingHost>(&hostLog); });
        detail->onDecision = [this](std::optional<CompareSide> side) {
            decisions.push_back(side);
            events.push_back("decision");
        };
        detail->onReady = [this] { ++ready; };
        detail->onMerge = [this](const commands::CompareMergeRequest& request) {
            merges.push_back(request);
            events.push_back("merge");
        };
        detail->view()->resize(900, 420);
    }

    static commands::CompareRow row(const std::string& name, FileItem left, FileItem right) {
        commands::CompareRow r;
        r.id = commands::CompareRowID{{name}, 0};
        r.relativePath = {name};
        r.left = std::move(left);
        r.right = std::move(right);
        r.state = commands::CompareState::different();
        r.direction = commands::CompareDirection::toRight;
        return r;
    }
    static FSPath root(const char* side) { return FSPath::local(std::string("/cmp/") + side); }

    void show(const commands::CompareRow& r, FSPath leftRoot = root("l"), FSPath rightRoot = root("r")) {
        detail->show({r, leftRoot, rightRoot, detailFormatter(), true, {}}, [] { return true; });
        QCoreApplication::processEvents();
    }
    // Waits until the detail told it is shown (the previews ask a worker first).
    void waitReady(int count) {
        ASSERT_TRUE(eventsUntil([&] { return ready >= count; }));
        ASSERT_EQ(ready, count);
    }
    CompareDetailController::Parts& parts() { return *detail->parts(); }
};

TEST(CompareDetailButtons, SetsAndNotesFollowTheArchiveSidesAndTheRow) {
    using Sides = CompareDetailController::ArchiveSides;
    struct Case {
        bool enabled;
        Sides archives;
        bool leftWins;
        bool rightWins;
    };
    for (const Case& c : std::vector<Case>{{true, {}, true, true},
                                           {true, {CompareSide::right}, false, true},
                                           {true, {CompareSide::left}, true, false},
                                           {false, {}, false, false}}) {
        const auto set = CompareDetailController::buttons(c.enabled, c.archives);
        ASSERT_EQ(set.size(), 3u);
        EXPECT_EQ(set[0].title, "Links gilt →");
        EXPECT_EQ(set[1].title, "← Rechts gilt");
        EXPECT_EQ(set[0].isEnabled, c.leftWins);
        EXPECT_EQ(set[1].isEnabled, c.rightWins);
        EXPECT_TRUE(set[2].isEnabled);
        EXPECT_TRUE(set[2].role.isCancel());
    }
    const std::string eingabe =
        KeyChordGlyphs::text(commands::KeyChord(commands::Key::named(commands::KeyKind::return_)));
    EXPECT_EQ(CompareDetailController::buttons(true, {})[2].tip,
              "Zurück zum Vergleich, nichts wird geändert (" + eingabe + " oder Esc)");

    const auto text = CompareDetailController::textButtons(true, std::string("nein"), {});
    ASSERT_EQ(text.size(), 4u);
    EXPECT_EQ(text[2].id, "merge");
    EXPECT_EQ(text[2].tip, "nein");
    EXPECT_FALSE(text[2].isEnabled);
    EXPECT_TRUE(CompareDetailController::textButtons(true, std::nullopt, {})[2].isEnabled);
    const auto merge = CompareDetailController::mergeButtons();
    ASSERT_EQ(merge.size(), 3u);
    EXPECT_EQ(merge[0].tip.find("⌘"), std::string::npos) << merge[0].tip;

    commands::CompareRow r;
    EXPECT_EQ(CompareDetailController::reasonText(r, {CompareSide::left, CompareSide::right}),
              "In ein Archiv wird nie geschrieben.");
    r.insideBundle = true;
    EXPECT_EQ(CompareDetailController::reasonText(r, {}), "Bündel: nur als Ganzes");
    r.insideBundle = false;
    EXPECT_EQ(CompareDetailController::reasonText(r, {}), "Für diese Zeile gibt es keine Richtung.");
}

TEST(CompareDetailButtons, TheBarTitlesCancelWithTheKeyAndNamesItWithout) {
    CompareDecisionBar bar;
    bar.install(CompareDetailController::buttons(true, {CompareSide::right}), "In ein Archiv wird nie geschrieben.");
    ASSERT_EQ(bar.buttons().size(), 3u);
    QPushButton* cancel = bar.buttons()[2].second;
    const std::string eingabe =
        KeyChordGlyphs::text(commands::KeyChord(commands::Key::named(commands::KeyKind::return_)));
    EXPECT_EQ(cancel->text().toStdString(), "Abbrechen  " + eingabe);
    EXPECT_EQ(cancel->accessibleName().toStdString(), "Abbrechen");
    EXPECT_FALSE(bar.buttons()[0].second->isEnabled());
    EXPECT_EQ(bar.noteLabel()->text().toStdString(), "In ein Archiv wird nie geschrieben.");
    std::vector<std::string> chosen;
    bar.onChoose = [&](const std::string& id) { chosen.push_back(id); };
    QTest::mouseClick(bar.buttons()[1].second, Qt::LeftButton);
    EXPECT_EQ(chosen, std::vector<std::string>{"rightWins"});
}

TEST_F(CompareDetailTest, TwoTextFilesShowAsTextAndMergeIsHandedOnBeforeTheClose) {
    const auto r = row("a.txt", detailFile("a.txt", 10), detailFile("a.txt", 10));
    files->bytes["/cmp/l/a.txt"] = detailBytesOf("eins\nzwei\n");
    files->bytes["/cmp/r/a.txt"] = detailBytesOf("eins\ndrei\n");
    show(r);
    waitReady(1);
    ASSERT_TRUE(detail->kind() && detail->kind()->isText());
    EXPECT_TRUE(parts().compareView && !parts().compareView->isHidden());
    EXPECT_TRUE(detail->isOpen());
    detail->view()->show();
    QApplication::processEvents();
    // Both lines fit: the line both sides share stays in sight above the difference, on both sides.
    int columns = 0;
    for (QWidget* child : parts().compareView->findChildren<QWidget*>()) {
        if (auto* column = dynamic_cast<CompareTextView*>(child)) {
            ++columns;
            EXPECT_EQ(column->verticalScrollBar()->value(), 0);
        }
    }
    EXPECT_EQ(columns, 2);
    zorvik::paneui::testing::saveScreenshot(*detail->view(), "compare-detail-text");

    // Merge mode, then the mixture to the left: the merge first, no decision, the detail closed.
    ASSERT_TRUE(eventsUntil([&] { return !parts().compareView->isComputing(); }));
    parts().compareView->decide("merge");
    ASSERT_TRUE(parts().compareView->isMerging());
    parts().compareView->decide("mergeLeft");
    ASSERT_EQ(merges.size(), 1u);
    EXPECT_EQ(merges[0].target, CompareSide::left);
    EXPECT_EQ(merges[0].path, FSPath::local("/cmp/l/a.txt"));
    EXPECT_EQ(merges[0].bytes, detailBytesOf("eins\nzwei\n"));
    EXPECT_TRUE(decisions.empty());
    EXPECT_FALSE(detail->isOpen());
    parts().compareView->decide("mergeLeft");
    EXPECT_EQ(merges.size(), 1u) << "a second press after closing does nothing";
}

TEST_F(CompareDetailTest, MergeIsRefusedForDifferentEncodingsArchivesAndBundles) {
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        std::string rightText;
        FSPath rightRoot;
        bool insideBundle;
        std::string refusal;
        std::string summaryTail;
    };
    const filekitcore::ArchiveID archive;
    for (const Case& c : std::vector<Case>{
             {bom + "eins\ndrei\n", root("r"), false, "Geht nicht: Kodierung oder BOM der beiden Fassungen sind verschieden.", ""},
             {"eins\r\ndrei\r\n", root("r"), false, "", ""},
             {"eins\ndrei\n", FSPath(FSEndpoint::archive(archive), "/"), false, "In ein Archiv wird nie geschrieben.",
              " · In ein Archiv wird nie geschrieben."},
             {"eins\ndrei\n", root("r"), true, "Bündel: nur als Ganzes", " · Bündel: nur als Ganzes"}}) {
        auto r = row("a.txt", detailFile("a.txt", 10), detailFile("a.txt", 10));
        r.insideBundle = c.insideBundle;
        files->bytes["/cmp/l/a.txt"] = detailBytesOf("eins\nzwei\n");
        files->bytes[c.rightRoot.appending("a.txt").posix()] = detailBytesOf(c.rightText);
        const int before = ready;
        show(r, root("l"), c.rightRoot);
        waitReady(before + 1);
        ASSERT_TRUE(detail->kind() && detail->kind()->isText());
        auto* merge = parts().compareView->findChild<QPushButton*>(QStringLiteral("zorv.compare.merge.begin"));
        ASSERT_NE(merge, nullptr);
        ASSERT_TRUE(eventsUntil([&] { return !parts().compareView->isComputing(); }));
        EXPECT_EQ(merge->isEnabled(), c.refusal.empty()) << c.refusal;
        auto* summary = parts().compareView->findChild<ElidingLabel*>(QStringLiteral("editor.compare.summary"));
        ASSERT_NE(summary, nullptr);
        EXPECT_EQ(summary->text().toStdString(), "a.txt" + c.summaryTail);
        if (!c.refusal.empty()) {
            EXPECT_NE(merge->toolTip().toStdString().find(c.refusal), std::string::npos) << merge->toolTip().toStdString();
        }
    }
}

TEST_F(CompareDetailTest, ImagesShowAsPreviewsOrByMetadataWhenASideHasNoCopy) {
    const auto r = row("p.png", detailFile("p.png", 100), detailFile("p.png", 100));
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const std::string png = (temp.path() / "copy.png").string();
    ASSERT_TRUE(image.save(QString::fromStdString(png), "PNG"));
    files->urls["/cmp/l/p.png"] = png;
    files->urls["/cmp/r/p.png"] = png;
    show(r);
    waitReady(1);
    ASSERT_TRUE(detail->kind() && detail->kind()->isQuickLook());
    EXPECT_TRUE(files->reads.empty()) << "pictures are not read as bytes";
    EXPECT_EQ(hostLog, (std::vector<std::string>{"show " + png, "show " + png}));
    EXPECT_NE(parts().textPair->leftInfo()->text().toStdString().find("640 × 480 Pixel"), std::string::npos);
    EXPECT_EQ(parts().textPair->leftTitle()->text().toStdString(), "Links: p.png");

    // The right side cannot be copied: metadata and its bar.
    files->urls.erase("/cmp/r/p.png");
    hostLog.clear();
    show(r);
    waitReady(2);
    ASSERT_TRUE(detail->kind() && detail->kind()->isMetadataOnly());
    EXPECT_EQ(hostLog, (std::vector<std::string>{"close", "close"})) << "the previews of the first pair are closed";
    EXPECT_FALSE(parts().view->metadataBlock()->isHidden());
    EXPECT_TRUE(parts().view->quickLookBlock()->isHidden());
    EXPECT_NE(parts().metadataPair->leftInfo()->text().toStdString().find("Inhalt nicht geprüft"), std::string::npos);
}

TEST_F(CompareDetailTest, ASecondRowWhileTheFirstLoadsIsTheOnlyOneShown) {
    files->hold = true;
    files->bytes["/cmp/l/a.txt"] = detailBytesOf("a\n");
    files->bytes["/cmp/r/a.txt"] = detailBytesOf("b\n");
    files->bytes["/cmp/l/b.txt"] = detailBytesOf("c\n");
    files->bytes["/cmp/r/b.txt"] = detailBytesOf("d\n");
    show(row("a.txt", detailFile("a.txt", 2), detailFile("a.txt", 2)));
    show(row("b.txt", detailFile("b.txt", 2), detailFile("b.txt", 2)));
    files->hold = false;
    while (!files->held.empty()) {
        auto next = std::move(files->held.front());
        files->held.pop_front();
        next();
    }
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(files->reads, (std::vector<std::string>{"/cmp/l/a.txt", "/cmp/l/b.txt", "/cmp/r/b.txt"}))
        << "the stale first load stops after its first read";
}

TEST_F(CompareDetailTest, CancelKeysCloseWithoutADecisionUnlessShifted) {
    const auto r = row("blob.zzqx", detailFile("blob.zzqx", 4), detailFile("blob.zzqx", 4));
    files->bytes["/cmp/l/blob.zzqx"] = Bytes{0, 1, 0, 2};
    files->bytes["/cmp/r/blob.zzqx"] = Bytes{0, 1, 0, 3};
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool cancels;
    };
    detail->view()->show();
    for (const Case& c : std::vector<Case>{{Qt::Key_Return, Qt::NoModifier, true},
                                           {Qt::Key_Escape, Qt::NoModifier, true},
                                           {Qt::Key_Enter, Qt::KeypadModifier, true},
                                           {Qt::Key_Return, Qt::ShiftModifier, false},
                                           {Qt::Key_Escape, Qt::ShiftModifier, false}}) {
        decisions.clear();
        const int before = ready;
        show(r);
        waitReady(before + 1);
        ASSERT_TRUE(detail->kind() && detail->kind()->isMetadataOnly());
        QTest::keyClick(detail->view(), c.key, c.modifiers);
        EXPECT_EQ(decisions.size(), c.cancels ? 1u : 0u) << c.key << " " << c.modifiers;
        if (c.cancels) {
            EXPECT_EQ(decisions[0], std::nullopt);
        }
        QTest::keyClick(detail->view(), Qt::Key_Escape);
        EXPECT_EQ(decisions.size(), 1u) << "one decision per opened row";
    }
    zorvik::paneui::testing::saveScreenshot(*detail->view(), "compare-detail-metadata");
}

TEST_F(CompareDetailTest, TheComparedRootIsTitledBySlashAndMarkupStaysText) {
    auto r = row("<i>x&amp;.zzqx", detailFile("<i>x&amp;.zzqx", 4), detailFile("<i>x&amp;.zzqx", 4));
    detail->show({r, root("l"), root("r"), detailFormatter(), false,
                  [](CompareSide side, const std::vector<std::string>&) {
                      return side == CompareSide::left ? FSPath::local("/") : FSPath::local("/cmp/r/<i>x&amp;.zzqx");
                  }},
                 [] { return true; });
    waitReady(1);
    EXPECT_EQ(parts().metadataPair->leftTitle()->text().toStdString(), "Links: /");
    EXPECT_EQ(parts().metadataPair->rightTitle()->text().toStdString(), "Rechts: <i>x&amp;.zzqx");
    EXPECT_EQ(parts().metadataPair->rightTitle()->textFormat(), Qt::PlainText);
    // Decided by a bar button.
    QPushButton* leftWins = parts().metadataBar->buttons()[0].second;
    QTest::mouseClick(leftWins, Qt::LeftButton);
    EXPECT_EQ(decisions, (std::vector<std::optional<CompareSide>>{CompareSide::left}));
}

TEST_F(CompareDetailTest, TheDetailOutlivingItsLoadTellsNothing) {
    files->hold = true;
    files->bytes["/cmp/l/a.txt"] = detailBytesOf("a\n");
    show(row("a.txt", detailFile("a.txt", 2), detailFile("a.txt", 2)));
    detail.reset();
    while (!files->held.empty()) {
        auto next = std::move(files->held.front());
        files->held.pop_front();
        next();
    }
    EXPECT_EQ(ready, 0);
}

// --- Pair view -----------------------------------------------------------------------------

class QuickLookPairTest : public ::testing::Test {
protected:
    platform::testing::TempFolder temp;
    std::vector<std::string> log;
    std::string at(const std::string& name) const { return (temp.path() / name).string(); }
};

TEST_F(QuickLookPairTest, PixelLinesComeFromImageNamesOnly) {
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(at("p.png")), "PNG"));
    ASSERT_TRUE(image.save(QString::fromStdString(at("p.dat")), "PNG"));
    EXPECT_EQ(QuickLookPairView::pixelSize(at("p.png"), "p.png"), QSize(640, 480));
    EXPECT_EQ(QuickLookPairView::pixelSize(at("p.dat"), "p.dat"), std::nullopt);
    EXPECT_EQ(QuickLookPairView::pixelSize(at("missing.png"), "missing.png"), std::nullopt);

    const FileItem item = detailFile("p.png", 1234);
    const auto two = QuickLookPairView::infoLines(item, std::nullopt, detailFormatter(), std::nullopt);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].rfind("Größe: ", 0), 0u);
    EXPECT_EQ(two[1].rfind("Geändert: ", 0), 0u);
    const auto four = QuickLookPairView::infoLines(item, QSize(640, 480), detailFormatter(), true);
    ASSERT_EQ(four.size(), 4u);
    EXPECT_EQ(four[2], "640 × 480 Pixel");
    EXPECT_EQ(four[3], "Inhalt geprüft");
}

TEST_F(QuickLookPairTest, LockedPDFsGetANoteAndOthersAHost) {
    const std::string plain = zorvik::paneui::testing::writePDF(at("plain.pdf"), 1);
    ASSERT_TRUE(zorvik::paneui::testing::encryptPDF(plain, at("locked.pdf"), "u", "o"));
    ASSERT_TRUE(zorvik::paneui::testing::encryptPDF(plain, at("locked.bin"), "u", "o"));
    ASSERT_TRUE(zorvik::paneui::testing::encryptPDF(plain, at("owner.pdf"), "", "o"));
    EXPECT_TRUE(QuickLookPairView::isLockedPDF(at("locked.pdf")));
    EXPECT_TRUE(QuickLookPairView::isLockedPDF(at("locked.bin"))) << "recognised by its header";
    EXPECT_FALSE(QuickLookPairView::isLockedPDF(at("owner.pdf")));
    EXPECT_FALSE(QuickLookPairView::isLockedPDF(plain));

    QuickLookPairView pair(true, [this] { return std::make_unique<RecordingHost>(&log); });
    pair.resize(800, 400);
    pair.show({"Links: locked.bin", at("locked.bin"), {"a"}, QuickLookPairView::isLockedPDF(at("locked.bin"))},
              {"Rechts: owner.pdf", at("owner.pdf"), {"b"}, QuickLookPairView::isLockedPDF(at("owner.pdf"))});
    EXPECT_EQ(log, std::vector<std::string>{"show " + at("owner.pdf")});
    EXPECT_FALSE(pair.leftLockNote()->isHidden());
    EXPECT_EQ(pair.leftLockNote()->text().toStdString(), "Dieses PDF ist passwortgeschützt.");
    EXPECT_TRUE(pair.rightLockNote()->isHidden());
    ASSERT_EQ(pair.hosts().size(), 1u);

    // A side without URL gets nothing; the old host is closed first.
    log.clear();
    pair.show({"Links", std::nullopt, {}}, {"Rechts", at("owner.pdf"), {}});
    EXPECT_EQ(log, (std::vector<std::string>{"close", "show " + at("owner.pdf")}));
    EXPECT_TRUE(pair.leftLockNote()->isHidden());
    ASSERT_EQ(pair.hosts().size(), 1u);

    QuickLookPairView metadata(false, [this] { return std::make_unique<RecordingHost>(&log); });
    log.clear();
    metadata.show({"Links", at("owner.pdf"), {"x"}}, {"Rechts", at("owner.pdf"), {"y"}});
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(metadata.hosts().empty());
    EXPECT_EQ(metadata.leftInfo()->text().toStdString(), "x");
}

TEST_F(QuickLookPairTest, TheStandardHostShowsADocumentPreview) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(QString::fromStdString(at("p.png")), "PNG"));
    QuickLookPairView pair(true, {});
    pair.resize(700, 360);
    pair.show({"Links: p.png", at("p.png"), {"Größe: 1 KB"}}, {"Rechts: p.png", at("p.png"), {"Größe: 1 KB"}});
    ASSERT_EQ(pair.hosts().size(), 2u);
    auto* host = dynamic_cast<QuickLookPreviewHost*>(pair.hosts()[0].get());
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->preview(), nullptr);
    pair.QWidget::show();
    ASSERT_TRUE(eventsUntil([&] { return !host->preview()->isLoading(); }));
    zorvik::paneui::testing::saveScreenshot(pair, "compare-quicklook-pair");
    pair.closePreviews();
    EXPECT_TRUE(pair.hosts().empty());
}

}  // namespace ZORVIK_UNITY_ID
