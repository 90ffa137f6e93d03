#include "PaneUI/Preview/PreviewStateModel.h"
#include "PaneUI/Preview/PreviewStateView.h"
#include "PaneUI/Widgets/ElidingLabel.h"

#include "Commands/Pane/Rows/RowFormatter.h"
#include "Commands/RemoteView/RemoteViewText.h"
#include "Commands/SummaryText.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using preview::FolderInfo;
using preview::NoPreviewReason;
using preview::PreviewPlan;
using preview::RemoteCopyFailure;
using Kind = PreviewStateModel::Kind;

const commands::RowFormatter& formatter() {
    static const commands::RowFormatter f("de_DE", "Europe/Berlin", commands::SizeColumnStyle::units);
    return f;
}

PreviewStateModel cardOf(NoPreviewReason reason) {
    const auto model = PreviewStateModel::make(PreviewPlan::none(std::move(reason)), formatter());
    EXPECT_TRUE(model.has_value());
    return model.value_or(PreviewStateModel::empty());
}

TEST(PreviewStateModel, EveryReasonHasItsCard) {
    struct Case {
        NoPreviewReason reason;
        Kind kind;
        std::string title, message, symbol;
    };
    const Case cases[] = {
        {{NoPreviewReason::NoEntry{}}, Kind::noEntry, "Kein Eintrag", "Die Elternzeile hat keine Vorschau.",
         "square.dashed"},
        {{NoPreviewReason::Unreadable{ETIMEDOUT}}, Kind::unresponsive, "Server antwortet nicht", "", "network.slash"},
        {{NoPreviewReason::Unreadable{EACCES}}, Kind::unreadable, "Nicht lesbar",
         "Fehler " + std::to_string(EACCES) + ": " + commands::SummaryText::errnoSentence(EACCES),
         "exclamationmark.triangle"},
        {{NoPreviewReason::Special{"fifo"}}, Kind::special, "Sonderdatei",
         "Sockets, FIFOs und Geräte haben keine Vorschau.", "gearshape"},
        {{NoPreviewReason::LinkLoop{}}, Kind::linkLoop, "Verweis-Schleife",
         "Der Verweis führt über mehr als acht Stufen im Kreis.", "arrow.triangle.2.circlepath"},
        {{NoPreviewReason::LinkTargetMissing{}}, Kind::linkTargetMissing, "Ziel fehlt",
         "Der Verweis zeigt auf einen Eintrag, den es nicht gibt.", "questionmark.circle"},
        {{NoPreviewReason::Remote{}}, Kind::remote, "Keine Vorschau",
         "Für diesen Eintrag auf dem Server gibt es keine Vorschau.", "network"},
        {{NoPreviewReason::TooLargeForRemotePreview{}}, Kind::remoteTooLarge, "Keine Vorschau",
         "Zu groß für die Vorschau. Mit Eingabe öffnen.", "network"},
        {{NoPreviewReason::InArchive{}}, Kind::inArchive, "Keine Vorschau", "Im Archiv mit F3 ansehen", "archivebox"},
        {{NoPreviewReason::RemoteCopy{RemoteCopyFailure::fileIsChanging(), "a.txt"}}, Kind::remoteCopy, "Nicht lesbar",
         commands::RemoteViewText::fileIsChanging(), "exclamationmark.triangle"},
        {{NoPreviewReason::RemoteCopy{RemoteCopyFailure::linkUnresolvable(), "a.txt"}}, Kind::remoteCopy,
         "Nicht lesbar", commands::RemoteViewText::linkUnresolvable(), "exclamationmark.triangle"},
        {{NoPreviewReason::RemoteCopy{RemoteCopyFailure::notEnoughSpace(5'000'000, 1'200'000), "Bericht.pdf"}},
         Kind::remoteCopy, "Nicht lesbar",
         commands::RemoteViewText::notEnoughSpace("Bericht.pdf", formatter().byteSize(5'000'000),
                                                  formatter().byteSize(1'200'000)),
         "exclamationmark.triangle"},
    };
    for (const Case& c : cases) {
        const PreviewStateModel model = cardOf(c.reason);
        SCOPED_TRACE(c.title + " / " + c.message);
        EXPECT_EQ(model.kind, c.kind);
        EXPECT_EQ(model.title, c.title);
        EXPECT_EQ(model.message, c.message);
        EXPECT_TRUE(model.detailRows.empty());
        EXPECT_EQ(PreviewStateModel::symbolName(model.kind), c.symbol);
    }
    // The sizes are worded, not raw numbers.
    const auto space = cardOf({NoPreviewReason::RemoteCopy{RemoteCopyFailure::notEnoughSpace(5'000'000, 1'200'000),
                                                           "Bericht.pdf"}});
    EXPECT_NE(space.message.find("Bericht.pdf"), std::string::npos);
    EXPECT_NE(space.message.find("5 MB"), std::string::npos) << space.message;
    EXPECT_EQ(space.message.find("5000000"), std::string::npos);
}

TEST(PreviewStateModel, FoldersListTheirFactsInOrderAndBodiesHaveNoCard) {
    FolderInfo bare{"Projekte", 1234, false, std::nullopt, std::nullopt};
    const auto plain = PreviewStateModel::make(PreviewPlan{bare}, formatter());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->kind, Kind::folder);
    EXPECT_EQ(plain->title, "Projekte");
    EXPECT_EQ(plain->message, "Ordner");
    ASSERT_EQ(plain->detailRows.size(), 1u);
    EXPECT_EQ(plain->detailRows[0], (PreviewStateModel::DetailRow{"Einträge", formatter().count(1234)}));

    FolderInfo full = bare;
    full.countIsIncomplete = true;
    full.modified = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    full.volumeName = "Daten";
    const auto rich = PreviewStateModel::make(PreviewPlan{full}, formatter());
    ASSERT_TRUE(rich);
    EXPECT_EQ(rich->message, "Anzahl unvollständig");
    ASSERT_EQ(rich->detailRows.size(), 3u);
    EXPECT_EQ(rich->detailRows[0].label, "Einträge");
    EXPECT_EQ(rich->detailRows[1], (PreviewStateModel::DetailRow{"Geändert", formatter().date(*full.modified)}));
    EXPECT_EQ(rich->detailRows[2], (PreviewStateModel::DetailRow{"Datenträger", "Daten"}));
    EXPECT_EQ(PreviewStateModel::symbolName(Kind::folder), "folder");

    EXPECT_FALSE(PreviewStateModel::make(PreviewPlan{PreviewPlan::Text{"/t/a.txt"}}, formatter()));
    EXPECT_FALSE(PreviewStateModel::make(PreviewPlan{PreviewPlan::Hex{"/t/a.bin"}}, formatter()));
    EXPECT_FALSE(PreviewStateModel::make(PreviewPlan{PreviewPlan::QuickLook{"/t/a.png"}}, formatter()));

    // Models differ in any detail value; equal ones hash alike.
    FolderInfo other = full;
    other.volumeName = "Sicherung";
    const auto otherModel = PreviewStateModel::make(PreviewPlan{other}, formatter());
    EXPECT_NE(*rich, *otherModel);
    EXPECT_EQ(*rich, *PreviewStateModel::make(PreviewPlan{full}, formatter()));
    EXPECT_EQ(std::hash<PreviewStateModel>{}(*rich),
              std::hash<PreviewStateModel>{}(*PreviewStateModel::make(PreviewPlan{full}, formatter())));

    EXPECT_EQ(PreviewStateModel::loading(), (PreviewStateModel{Kind::loading, "Lädt…", "", {}}));
    EXPECT_EQ(PreviewStateModel::empty(), (PreviewStateModel{Kind::empty, "", "", {}}));
    EXPECT_EQ(PreviewStateModel::symbolName(Kind::loading), "hourglass");
    EXPECT_EQ(PreviewStateModel::symbolName(Kind::empty), "circle.dashed");
}

int detailLines(const PreviewStateView& view) { return view.details()->findChildren<QLabel*>().size(); }

TEST(PreviewStateView, ShowsWhatTheModelSaysAndOnlyAStuckServerOffersRetry) {
    PreviewStateView view;
    view.resize(480, 360);
    EXPECT_TRUE(view.isHidden());

    view.update(PreviewStateModel::loading());
    EXPECT_FALSE(view.isHidden());
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Lädt…"));
    EXPECT_TRUE(view.messageLabel()->isHidden());
    EXPECT_TRUE(view.details()->isHidden());
    EXPECT_TRUE(view.retryButton()->isHidden());
    EXPECT_FALSE(view.symbolView()->pixmap().isNull());

    int retries = 0;
    view.onRetry = [&] { ++retries; };
    view.update(cardOf({NoPreviewReason::Unreadable{ETIMEDOUT}}));
    EXPECT_FALSE(view.retryButton()->isHidden());
    EXPECT_EQ(view.retryButton()->objectName(), QStringLiteral("preview.retry"));
    EXPECT_EQ(view.retryButton()->text(), QStringLiteral("Erneut versuchen"));
    QTest::mouseClick(view.retryButton(), Qt::LeftButton);
    EXPECT_EQ(retries, 1);
    view.update(cardOf({NoPreviewReason::Unreadable{EACCES}}));
    EXPECT_TRUE(view.retryButton()->isHidden());
    EXPECT_TRUE(view.messageLabel()->text().startsWith(QStringLiteral("Fehler ")));

    // A folder's lines go when a reason card follows.
    FolderInfo info{"Projekte", 3, false, std::chrono::system_clock::now(), std::string("Daten")};
    view.update(PreviewStateModel::make(PreviewPlan{info}, formatter()));
    EXPECT_EQ(detailLines(view), 3);
    EXPECT_FALSE(view.details()->isHidden());
    view.update(cardOf({NoPreviewReason::LinkLoop{}}));
    EXPECT_EQ(detailLines(view), 0);
    EXPECT_TRUE(view.details()->isHidden());

    view.update(std::nullopt);
    EXPECT_TRUE(view.isHidden());
}

TEST(PreviewStateView, TitlesAndMessagesAreLiteralAndTheMessageWrapsWithinTheCard) {
    EXPECT_EQ(PreviewStateView::messageWidth(800), 340);
    EXPECT_EQ(PreviewStateView::messageWidth(372), 340);
    EXPECT_EQ(PreviewStateView::messageWidth(300), 268);
    EXPECT_EQ(PreviewStateView::messageWidth(20), 0);

    PreviewStateView view;
    view.resize(300, 300);
    view.show();
    const std::string name = "<b>fett</b>\nzweite Zeile &amp; mehr";
    view.update(PreviewStateModel{Kind::folder, name, "<i>kein</i> Markup", {{"Datenträger", "<u>Daten</u>"}}});
    QApplication::processEvents();
    EXPECT_EQ(view.titleLabel()->text().toStdString(), name);
    EXPECT_EQ(view.messageLabel()->textFormat(), Qt::PlainText);
    for (QLabel* line : view.details()->findChildren<QLabel*>()) EXPECT_EQ(line->textFormat(), Qt::PlainText);
    EXPECT_EQ(view.messageLabel()->width(), 268);
    EXPECT_LE(view.titleLabel()->width(), 268);

    // A short title shows whole, also after a card without one; a long one is shortened in the middle.
    view.update(PreviewStateModel::empty());
    view.update(PreviewStateModel::loading());
    QApplication::processEvents();
    EXPECT_EQ(view.titleLabel()->shownText(), QStringLiteral("Lädt…"));
    const std::string longName = "Anfang-" + std::string(200, 'x') + "-Ende.txt";
    view.update(PreviewStateModel{Kind::unreadable, longName, "", {}});
    QApplication::processEvents();
    const QString shown = view.titleLabel()->shownText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Anfang-")) && shown.endsWith(QStringLiteral("Ende.txt"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_LE(view.titleLabel()->width(), 268);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
