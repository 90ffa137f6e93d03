#include "PaneUI/Widgets/ElidingLabel.h"

#include <QApplication>
#include <QFontMetricsF>

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

// Sentences lose whole words from their end: never a word's middle, never a count without its noun.
TEST(ElidingLabel, ElidesWholeWordsFromTheEnd) {
    const QFontMetricsF metrics(QApplication::font());
    const auto width = [&](const QString& text) { return metrics.horizontalAdvance(text); };
    const QString summary = QStringLiteral("1.234 Objekte (3 markiert, 3 kB)");
    const QString amounts = QStringLiteral("8 Objekte (2 markiert, 4 MB)");
    struct Case {
        const char* name;
        QString text;
        double width;
        QString expected;
    };
    const Case cases[] = {
        {"fits", summary, width(summary), summary},
        {"the size goes first", summary, width(summary) - 1, QStringLiteral("1.234 Objekte (3 markiert…")},
        {"exactly the kept words", summary, width(QStringLiteral("1.234 Objekte (3 markiert…")),
         QStringLiteral("1.234 Objekte (3 markiert…")},
        {"then the marks, with their count", summary, width(QStringLiteral("1.234 Objekte (3 markiert…")) - 1,
         QStringLiteral("1.234 Objekte…")},
        {"an amount keeps its unit", amounts, width(QStringLiteral("8 Objekte (2 markiert, 4 MB")),
         QStringLiteral("8 Objekte (2 markiert…")},
        {"a message", QStringLiteral("„Bericht.txt“ kopiert nach Dokumente"),
         width(QStringLiteral("„Bericht.txt“ kopiert nach…")) + 0.5, QStringLiteral("„Bericht.txt“ kopiert nach…")},
        {"a separator is not kept before the ellipsis", QStringLiteral("Suchergebnis · unvollständig"),
         width(QStringLiteral("Suchergebnis · unvoll")), QStringLiteral("Suchergebnis…")},
        {"one word only", QStringLiteral("Verzeichnisinhalt"), width(QStringLiteral("Verzeichnis")),
         metrics.elidedText(QStringLiteral("Verzeichnisinhalt"), Qt::ElideRight, width(QStringLiteral("Verzeichnis")))},
        {"empty", QString(), 0, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = ElidingLabel::elidedAtWords(c.text, metrics, c.width);
        EXPECT_EQ(shown.toStdString(), c.expected.toStdString());
        EXPECT_LE(metrics.horizontalAdvance(shown), c.width + 1e-6);
    }
}

TEST(ElidingLabel, ShowsWholeWordsWhenAskedTo) {
    ElidingLabel label(Qt::ElideMiddle);
    label.setText(QStringLiteral("1.234 Objekte (3 markiert, 3 kB)"));
    label.resize(static_cast<int>(QFontMetricsF(label.font()).horizontalAdvance(QStringLiteral("1.234 Objekte (3 markiert…"))) + 1,
                 20);
    EXPECT_NE(label.shownText(), QStringLiteral("1.234 Objekte (3 markiert…"));  // the middle goes
    label.setElidesWholeWords(true);
    EXPECT_EQ(label.shownText(), QStringLiteral("1.234 Objekte (3 markiert…"));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
