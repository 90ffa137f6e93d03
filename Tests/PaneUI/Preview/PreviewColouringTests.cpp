// The preview text's syntax colouring: states, blocks, resets and re-colourings in slices.

#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/Stream.h"
#include "Highlighting/Service/SyntaxHighlighting.h"
#include "PaneUI/Preview/PreviewTextView.h"
#include "PaneUI/Preview/PreviewView.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Themes/ColorMath.h"
#include "PaneUI/Themes/ThemeAppearance.h"
#include "PaneUI/Themes/ThemePalette.h"
#include "Preview/TextLoader.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using highlighting::HighlightEvent;
using highlighting::HighlightSkip;
using highlighting::RoleRun;
using highlighting::SyntaxRole;
using State = PreviewHighlightState;

// A highlighter whose streams the test feeds by hand.
class ScriptedHighlighter final : public highlighting::SyntaxHighlighting {
public:
    filekitcore::Stream<HighlightEvent> highlight(highlighting::HighlightRequest request) override {
        auto [stream, continuation] = filekitcore::makeStream<HighlightEvent>();
        std::lock_guard lock(mutex);
        requests.push_back(std::move(request));
        runs.push_back(std::move(continuation));
        return std::move(stream);
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return requests.size();
    }
    filekitcore::StreamContinuation<HighlightEvent>& run(std::size_t i) {
        std::lock_guard lock(mutex);
        return runs.at(i);
    }

    std::mutex mutex;
    std::vector<highlighting::HighlightRequest> requests;
    std::vector<filekitcore::StreamContinuation<HighlightEvent>> runs;
};

preview::LoadedText loaded(std::string text) {
    preview::LoadedText t;
    t.byteCount = static_cast<std::int64_t>(text.size());
    t.text = std::move(text);
    return t;
}

QColor syntaxColour(SyntaxRole role, ThemeID theme) {
    return rgbColor(themeSyntaxRGB(role, syntaxVariant(currentAppearance().dark, false), theme).packedValue());
}

struct ColourHost {
    PreviewView view;
    filekitcore::ManualMainQueue queue;
    std::shared_ptr<ScriptedHighlighter> highlighter = std::make_shared<ScriptedHighlighter>();
    std::deque<std::function<void()>> slices;
    std::vector<State> states;
    ThemeID theme = ThemeID::studio;

    ColourHost() {
        view.resize(500, 300);
        view.setHighlightMainQueue(queue);
        view.setHighlighter(highlighter);
        view.colourSliceScheduler = [this](std::function<void()> work) { slices.push_back(std::move(work)); };
        view.themeReader = [this] { return theme; };
        view.increaseContrastReader = [] { return false; };
        view.onHighlightStateChange = [this](const State& s) { states.push_back(s); };
    }
    ~ColourHost() {
        view.clear();
        QApplication::processEvents();  // the released feeds go
    }
    void show(std::string text, const std::string& url = "/t/main.cpp") { view.showText(loaded(std::move(text)), url, true); }
    // Sends an event on a job and lets the view take it.
    void send(std::size_t job, HighlightEvent event) {
        ASSERT_EQ(highlighter->run(job).yield(std::move(event)), filekitcore::YieldResult::enqueued);
        ASSERT_TRUE(queue.waitForWork(std::chrono::seconds(20)));
        queue.drain();
        QApplication::processEvents();
    }
    // Sends an event that the view is expected to drop: it reaches the queue all the same.
    void runSlices() {
        while (!slices.empty()) {
            auto work = std::move(slices.front());
            slices.pop_front();
            work();
        }
    }
    // The coloured runs of the text view: role and colour by start.
    std::vector<std::pair<std::int64_t, QColor>> coloured() const {
        std::vector<std::pair<std::int64_t, QColor>> out;
        for (const auto& run : view.textView().foregroundRuns())
            if (run.role != SyntaxRole::plain) out.emplace_back(run.start, run.color);
        return out;
    }
};

TEST(PreviewColouring, SwitchedOffTextWaitsAndSwitchingOnRestarts) {
    ColourHost host;
    host.view.setHighlightsSyntax(false);
    host.show("int x;\n");
    EXPECT_EQ(host.view.highlightState(), State::off());
    EXPECT_EQ(host.highlighter->count(), 0u);
    EXPECT_TRUE(host.view.highlightRequest());
    host.view.setHighlightsSyntax(true);
    EXPECT_EQ(host.view.highlightState(), State::running());
    ASSERT_EQ(host.highlighter->count(), 1u);
    EXPECT_EQ(host.highlighter->requests[0].fileName(), "main.cpp");
    host.send(0, HighlightEvent::block({{0, 3, SyntaxRole::keyword}}));
    host.send(0, HighlightEvent::finished());
    EXPECT_EQ(host.view.highlightState(), State::finished());
    EXPECT_EQ(host.coloured(), (std::vector<std::pair<std::int64_t, QColor>>{{0, syntaxColour(SyntaxRole::keyword, ThemeID::studio)}}));
    // Storing the same value does nothing.
    host.view.setHighlightsSyntax(true);
    EXPECT_EQ(host.highlighter->count(), 1u);
}

TEST(PreviewColouring, SwitchingOffWhileRunningResetsThenReportsOff) {
    ColourHost host;
    host.show("int x = 1;\n");
    host.send(0, HighlightEvent::block({{0, 3, SyntaxRole::keyword}, {8, 1, SyntaxRole::number}}));
    ASSERT_EQ(host.coloured().size(), 2u);
    EXPECT_EQ(host.view.appliedBlockCount(), 1);
    host.states.clear();
    host.view.setHighlightsSyntax(false);
    EXPECT_EQ(host.states, (std::vector<State>{State::none(), State::off()}));
    EXPECT_TRUE(host.coloured().empty());
    EXPECT_TRUE(host.view.highlightRuns().empty());
    // The old job's events are dropped.
    host.send(0, HighlightEvent::block({{4, 1, SyntaxRole::type}}));
    EXPECT_TRUE(host.coloured().empty());
    EXPECT_EQ(host.view.highlightState(), State::off());
}

TEST(PreviewColouring, EndingsOfAJob) {
    struct Case {
        const char* name;
        std::vector<HighlightEvent> events;
        State state;
        std::size_t colouredAfter;
    };
    const auto block = [](std::int64_t at) { return HighlightEvent::block({{at, 2, SyntaxRole::string}}); };
    const std::vector<Case> cases = {
        {"too large before any block", {HighlightEvent::skipped(HighlightSkip::tooLarge())},
         State::skipped(HighlightSkip::tooLarge()), 0},
        {"no grammar after two blocks", {block(0), block(4), HighlightEvent::skipped(HighlightSkip::noGrammar())},
         State::stopped(), 0},
        {"no grammar at once", {HighlightEvent::skipped(HighlightSkip::noGrammar())},
         State::skipped(HighlightSkip::noGrammar()), 0},
        {"a run one unit beyond the text", {block(0), HighlightEvent::block({{4, 2, SyntaxRole::type}, {8, 3, SyntaxRole::type}})},
         State::skipped(HighlightSkip::grammarError()), 0},
        {"finished", {block(0), block(4), HighlightEvent::finished()}, State::finished(), 2},
        {"too slow keeps nothing", {block(0), HighlightEvent::skipped(HighlightSkip::tooSlow())},
         State::skipped(HighlightSkip::tooSlow()), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ColourHost host;
        host.show("abcdefghij");  // 10 units: a run from 8 of 3 ends one beyond
        for (const HighlightEvent& e : c.events) host.send(0, e);
        EXPECT_EQ(host.view.highlightState(), c.state);
        EXPECT_EQ(host.coloured().size(), c.colouredAfter);
    }
}

TEST(PreviewColouring, EveryBlockReportsTheStateAgain) {
    ColourHost host;
    host.show("abcdefghij");
    host.states.clear();
    host.send(0, HighlightEvent::block({{0, 2, SyntaxRole::string}}));
    host.send(0, HighlightEvent::block({{4, 2, SyntaxRole::string}}));
    EXPECT_EQ(host.states, (std::vector<State>{State::running(), State::running()}));
}

TEST(PreviewColouring, EventsOfAnOldTextAreDropped) {
    ColourHost host;
    host.show("first text\n", "/t/a.cpp");
    host.show("second text\n", "/t/b.cpp");
    ASSERT_EQ(host.highlighter->count(), 2u);
    host.send(0, HighlightEvent::block({{0, 5, SyntaxRole::keyword}}));
    EXPECT_TRUE(host.coloured().empty());
    EXPECT_EQ(host.view.appliedBlockCount(), 0);
    host.send(1, HighlightEvent::block({{7, 4, SyntaxRole::keyword}}));
    EXPECT_EQ(host.coloured().size(), 1u);
}

std::string longText() {
    std::string text;
    while (text.size() < 140'010) text += std::string(99, 'x') + "\n";
    return text;
}

TEST(PreviewColouring, ResetsRunInSlicesFromTheEnd) {
    ColourHost host;
    host.show(longText());
    host.send(0, HighlightEvent::block({{0, 5, SyntaxRole::keyword}, {70'000, 5, SyntaxRole::keyword}, {140'000, 5, SyntaxRole::keyword}}));
    ASSERT_EQ(host.coloured().size(), 3u);
    host.view.setHighlightsSyntax(false);
    // The first slice, within the call, takes 140,000 and 70,000 (more than 65,535 below the top).
    EXPECT_EQ(host.view.colourSliceCountForTesting, 1);
    EXPECT_EQ(host.coloured(), (std::vector<std::pair<std::int64_t, QColor>>{{0, syntaxColour(SyntaxRole::keyword, ThemeID::studio)}}));
    EXPECT_EQ(host.view.highlightState(), State::none());
    // A theme change during the reset has nothing to re-colour.
    host.theme = ThemeID::nord;
    host.view.reapplyHighlightRunsIfAppearanceChanged();
    EXPECT_EQ(host.view.highlightReapplyCountForTesting, 0);
    ASSERT_EQ(host.slices.size(), 1u);
    host.runSlices();
    EXPECT_EQ(host.view.colourSliceCountForTesting, 2);
    EXPECT_TRUE(host.coloured().empty());
    EXPECT_EQ(host.view.highlightState(), State::off());
}

TEST(PreviewColouring, ASecondRestartDuringAResetStartsOnce) {
    ColourHost host;
    host.show(longText());
    host.send(0, HighlightEvent::block({{0, 5, SyntaxRole::keyword}, {70'000, 5, SyntaxRole::keyword}, {140'000, 5, SyntaxRole::keyword}}));
    host.view.setHighlightsSyntax(false);
    host.view.setHighlightsSyntax(true);
    EXPECT_EQ(host.view.highlightState(), State::none());
    ASSERT_EQ(host.slices.size(), 1u);  // the first reset goes on
    EXPECT_EQ(host.highlighter->count(), 1u);
    host.runSlices();
    EXPECT_EQ(host.highlighter->count(), 2u);
    EXPECT_EQ(host.view.highlightState(), State::running());
}

TEST(PreviewColouring, ANewThemeRecoloursOnceWithItsColours) {
    ColourHost host;
    host.show("int x = 1;\n");
    host.send(0, HighlightEvent::block({{0, 3, SyntaxRole::keyword}, {8, 1, SyntaxRole::number}}));
    EXPECT_EQ(host.view.highlightKey(), (PreviewHighlightKey{ThemeID::studio, syntaxVariant(currentAppearance().dark, false)}));
    host.view.reapplyHighlightRunsIfAppearanceChanged();
    EXPECT_EQ(host.view.highlightReapplyCountForTesting, 0);
    host.theme = ThemeID::nord;
    host.view.reapplyHighlightRunsIfAppearanceChanged();
    host.view.reapplyHighlightRunsIfAppearanceChanged();
    EXPECT_EQ(host.view.highlightReapplyCountForTesting, 1);
    EXPECT_EQ(host.coloured(), (std::vector<std::pair<std::int64_t, QColor>>{
                                   {0, syntaxColour(SyntaxRole::keyword, ThemeID::nord)},
                                   {8, syntaxColour(SyntaxRole::number, ThemeID::nord)}}));
    EXPECT_EQ(host.view.highlightRuns().size(), 2u);
    // Another body: nothing happens.
    host.view.showState(PreviewStateModel::loading());
    host.theme = ThemeID::warm;
    host.view.reapplyHighlightRunsIfAppearanceChanged();
    EXPECT_EQ(host.view.highlightReapplyCountForTesting, 1);
}

TEST(PreviewColouring, Screenshots) {
    const std::string sample =
        "// Vorschau mit Hervorhebung\n#include <vector>\n\nint main() {\n    const char* text = \"hallo\";\n"
        "    return 42;\n}\n";
    const auto run = [&](std::string_view word, SyntaxRole role) {
        return RoleRun{static_cast<std::int64_t>(sample.find(word)), static_cast<std::int64_t>(word.size()), role};
    };
    const std::vector<RoleRun> runs{run("// Vorschau mit Hervorhebung", SyntaxRole::comment),
                                    run("#include", SyntaxRole::keyword),
                                    run("<vector>", SyntaxRole::string),
                                    run("int", SyntaxRole::type),
                                    run("main", SyntaxRole::function),
                                    run("const", SyntaxRole::keyword),
                                    run("char", SyntaxRole::type),
                                    run("\"hallo\"", SyntaxRole::string),
                                    run("return", SyntaxRole::keyword),
                                    run("42", SyntaxRole::number)};
    struct Look {
        ThemeID theme;
        bool dark;
    };
    for (const Look look : {Look{ThemeID::studio, false}, Look{ThemeID::graphit, true}}) {
        setDesktopPrefersDark(look.dark);
        {
            ColourHost host;
            host.theme = look.theme;
            host.view.show();
            host.show(sample);
            host.send(0, HighlightEvent::block(runs));
            host.send(0, HighlightEvent::finished());
            QApplication::processEvents();
            EXPECT_TRUE(testing::saveScreenshot(
                host.view, QString::fromLatin1("Preview-coloured-%1").arg(QString::fromLatin1(themeIDName(look.theme).data()))));
        }
    }
    setDesktopPrefersDark(std::nullopt);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
