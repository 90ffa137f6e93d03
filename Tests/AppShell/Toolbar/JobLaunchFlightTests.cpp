#include "AppShell/Support/SheetTesting.h"
#include "AppShell/Toolbar/FlightChipView.h"
#include "AppShell/Toolbar/JobLaunchFlight.h"
#include "AppShell/Toolbar/QueueCueLayer.h"
#include "AppShell/Toolbar/QueueIndicatorItemView.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using commands::JobAccepted;
using commands::JobAcceptedKind;
using commands::PaneSide;

JobAccepted job(JobAcceptedKind kind = JobAcceptedKind::copy, std::int64_t count = 1, bool folder = false) {
    return JobAccepted::make(kind, count, PaneSide::left, filekitcore::FSPath::local("/src/a"), folder);
}

// A shown window with the indicator in its top-right corner; the flight's animation completes when
// the test says so, and its announcements are recorded.
class JobLaunchFlightTest : public ::testing::Test {
protected:
    testing::ParentWindow parent;
    QPointer<QueueIndicatorItemView> indicator = new QueueIndicatorItemView({}, &parent.window);
    JobLaunchFlight flight{indicator};
    bool reduceMotion = false;
    std::vector<QString> announced;
    std::vector<std::function<void()>> completions;
    std::vector<QRect> targets;
    const QRect origin{20, 300, 400, 22};

    JobLaunchFlightTest() {
        indicator->move(840, 10);
        indicator->show();
        flight.reduceMotion = [this] { return reduceMotion; };
        flight.window = [this] { return &parent.window; };
        flight.announce = [this](const QString& text) { announced.push_back(text); };
        flight.geometry = [this](const JobAccepted&) {
            return JobLaunchFlight::Geometry{&parent.window, origin, indicator->geometry()};
        };
        flight.animate = [this](FlightChipView&, const QRect& target, double seconds, std::function<void()> done) {
            EXPECT_DOUBLE_EQ(seconds, 0.4);
            targets.push_back(target);
            completions.push_back(std::move(done));
        };
    }
    int chipsInWindow() const {
        return static_cast<int>(parent.window.findChildren<QWidget*>(QStringLiteral("jobLaunchFlight")).size());
    }
};

TEST_F(JobLaunchFlightTest, ASecondFlightEndsTheFirstAtOnce) {
    flight.accepted(job(JobAcceptedKind::copy, 3, true));
    QPointer<FlightChipView> first = flight.overlayForTesting();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->parentWidget(), &parent.window);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->geometry(), QRect(24, 297, 28, 28));
    EXPECT_EQ(targets.at(0), QRect(848, 15, 14, 14));

    flight.accepted(job(JobAcceptedKind::move));
    FlightChipView* second = flight.overlayForTesting();
    EXPECT_NE(second, first.data());
    EXPECT_TRUE(!first || (!first->isVisible() && first->parentWidget() == nullptr));
    EXPECT_EQ(chipsInWindow(), 1);

    completions.at(0)();  // overtaken: nothing happens
    EXPECT_EQ(flight.overlayForTesting(), second);
    EXPECT_EQ(indicator->cueLayer().pulseCount(), 0);

    completions.at(1)();
    EXPECT_EQ(flight.overlayForTesting(), nullptr);
    EXPECT_EQ(chipsInWindow(), 0);
    EXPECT_EQ(indicator->cueLayer().pulseCount(), 1);
    EXPECT_EQ(indicator->cueLayer().flashCount(), 0);
    EXPECT_EQ(announced, (std::vector<QString>{"Kopieren gestartet", "Verschieben gestartet"}));
}

TEST_F(JobLaunchFlightTest, ReducedMotionFlashesWithoutAChip) {
    reduceMotion = true;
    flight.accepted(job());
    EXPECT_EQ(flight.overlayForTesting(), nullptr);
    EXPECT_EQ(chipsInWindow(), 0);
    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(indicator->cueLayer().flashCount(), 1);
    EXPECT_EQ(indicator->cueLayer().pulseCount(), 0);
    EXPECT_EQ(announced.size(), 1u);
}

TEST_F(JobLaunchFlightTest, MissingPiecesEndQuietly) {
    // No geometry: announced, but neither flight nor cue.
    flight.geometry = [](const JobAccepted&) { return std::nullopt; };
    flight.accepted(job(JobAcceptedKind::trash));
    EXPECT_EQ(announced, std::vector<QString>{"In den Papierkorb gestartet"});
    EXPECT_EQ(indicator->cueLayer().pulseCount() + indicator->cueLayer().flashCount(), 0);

    // A vanished indicator: the flight's end and a refusal give no cue and do not fail.
    flight.geometry = [this](const JobAccepted&) {
        return JobLaunchFlight::Geometry{&parent.window, origin, QRect(840, 10, 30, 24)};
    };
    flight.accepted(job());
    delete indicator.data();
    completions.at(0)();
    flight.duplicateRefused();
    EXPECT_EQ(flight.overlayForTesting(), nullptr);
}

TEST_F(JobLaunchFlightTest, ADuplicateRefusalCuesWithoutAnnouncement) {
    flight.duplicateRefused();
    EXPECT_EQ(indicator->cueLayer().pulseCount(), 1);
    reduceMotion = true;
    flight.duplicateRefused();
    EXPECT_EQ(indicator->cueLayer().flashCount(), 1);
    EXPECT_TRUE(announced.empty());
    EXPECT_EQ(flight.overlayForTesting(), nullptr);
}

TEST_F(JobLaunchFlightTest, TheDefaultAnnouncementNeedsAVisibleWindow) {
    JobLaunchFlight plain(indicator);
    plain.geometry = flight.geometry;
    plain.reduceMotion = [] { return false; };
    plain.animate = flight.animate;

    // Without a window: no announcement.
    plain.accepted(job(JobAcceptedKind::delete_));
    EXPECT_TRUE(indicator->accessibleDescription().isEmpty());

    plain.window = [this] { return &parent.window; };
    plain.accepted(job(JobAcceptedKind::delete_));
    EXPECT_EQ(indicator->accessibleDescription(), QStringLiteral("Löschen gestartet"));

    // A hidden window: neither announced nor flown over; the indicator pulses.
    indicator->setAccessibleDescription({});
    parent.window.hide();
    const auto pulses = indicator->cueLayer().pulseCount();
    plain.accepted(job(JobAcceptedKind::sync));
    EXPECT_TRUE(indicator->accessibleDescription().isEmpty());
    EXPECT_EQ(indicator->cueLayer().pulseCount(), pulses + 1);
}

TEST(JobLaunchFlightTexts, EachKindHasItsAnnouncement) {
    const std::vector<std::pair<JobAcceptedKind, QString>> cases{
        {JobAcceptedKind::copy, "Kopieren gestartet"},
        {JobAcceptedKind::move, "Verschieben gestartet"},
        {JobAcceptedKind::trash, "In den Papierkorb gestartet"},
        {JobAcceptedKind::delete_, "Löschen gestartet"},
        {JobAcceptedKind::sync, "Abgleichen gestartet"},
    };
    for (const auto& [kind, text] : cases) EXPECT_EQ(JobLaunchFlight::announcement(kind), text);
}

TEST(FlightChip, ShowsTheCountFromTwoAndTakesNoInput) {
    const FlightChipView one(false, 1, QRect(0, 0, 28, 28));
    EXPECT_FALSE(one.countText().has_value());
    EXPECT_STREQ(one.symbolName(), "doc.fill");
    const FlightChipView many(true, 12, QRect(0, 0, 28, 28));
    EXPECT_EQ(many.countText(), QStringLiteral("12"));
    EXPECT_STREQ(many.symbolName(), "folder.fill");
    EXPECT_TRUE(many.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(many.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(many.objectName(), QStringLiteral("jobLaunchFlight"));
}

TEST_F(JobLaunchFlightTest, TheDefaultAnimationMovesFadesAndCompletesLater) {
    JobLaunchFlight plain(indicator);
    auto* chip = new FlightChipView(true, 4, QRect(24, 297, 28, 28), &parent.window);
    chip->show();
    bool done = false;
    plain.animate(*chip, QRect(848, 15, 14, 14), 0.0, [&] { done = true; });
    EXPECT_FALSE(done);  // never inside the call
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    EXPECT_EQ(chip->geometry(), QRect(848, 15, 14, 14));
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(chip->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_NEAR(effect->opacity(), 0.55, 1e-6);

    // The picture of a chip in flight.
    testing::inBothLooks([&](const QString& suffix) {
        FlightChipView big(true, 4, QRect(0, 0, 28, 28));
        QImage image(28 * 4, 28 * 4, QImage::Format_ARGB32_Premultiplied);
        image.fill(paneui::ZorvikTheme::chromeBackground());
        QPainter painter(&image);
        painter.scale(4, 4);
        big.render(&painter);
        painter.end();
        EXPECT_TRUE(paneui::testing::saveScreenshot(image, QStringLiteral("job-flight-chip") + suffix));
    });
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
