// The editor's syntax colouring on a 4,000,000-byte C++ text, through the real highlighter over
// the staged grammars, drawn offscreen:
// - from showDocument until the visible page is coloured (the first block applied), and until the
//   whole text is, against the highlighting job alone reading the same text to the same points;
// - applying one block of runs on the main thread against one keystroke in that document;
// - one keystroke with a highlighter (which arms the colouring's wait) against one without.
// Usage: EditorColouringBench

#include "BenchSupport.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "Highlighting/Catalog/BundledGrammars.h"
#include "Highlighting/Catalog/GrammarCatalog.h"
#include "Highlighting/Service/HighlightThreadExecutor.h"
#include "Highlighting/Service/Highlighter.h"
#include "Highlighting/UserGrammars/UserGrammarGate.h"
#include "PaneUI/Editor/EditorHeadView.h"
#include "PaneUI/Editor/EditorTextView.h"
#include "PaneUI/Editor/EditorView.h"

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace zorvik;
using highlighting::HighlightEvent;
using paneui::EditorTextView;
using paneui::EditorView;
using Steady = std::chrono::steady_clock;

namespace {

const char* const chunk = R"(// A small piece of a larger program.
#include <string>
#include <vector>

namespace sample {

struct Entry {
    std::string name;
    long size = 0;
    bool hidden = false;
};

long total(const std::vector<Entry>& entries) {
    long sum = 0;
    for (const Entry& e : entries) {
        if (e.hidden) continue;  /* skipped */
        sum += e.size * 2 + 0x10;
    }
    return sum;
}

}  // namespace sample

)";

std::string cppText(std::size_t bytes) {
    std::string text;
    text.reserve(bytes + 1024);
    while (text.size() < bytes) text += chunk;
    text.resize(text.rfind('\n', bytes - 1) + 1);
    return text;
}

double seconds(Steady::time_point from, Steady::time_point to) { return std::chrono::duration<double>(to - from).count(); }

// Short times in microseconds, where the shared report's seconds would show only zeros.
void reportShort(const char* what, double ours, const char* reference, double theirs) {
    std::printf("%-40s %10.1f us   %s %10.1f us   ratio %.2fx\n", what, ours * 1e6, reference, theirs * 1e6,
                theirs > 0 ? ours / theirs : 0.0);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct JobTimes {
    double toFirstBlock = -1, toEnd = 0;
    std::vector<std::vector<highlighting::RoleRun>> blocks;
};

JobTimes jobAlone(highlighting::SyntaxHighlighting& highlighter, const std::string& text) {
    JobTimes times;
    const auto start = Steady::now();
    auto stream = highlighter.highlight(highlighting::HighlightRequest(text, static_cast<std::int64_t>(text.size()), "big.cpp"));
    while (auto next = stream.next()) {
        if (!next->has_value()) break;
        if (const auto* block = std::get_if<HighlightEvent::Block>(&(**next).value)) {
            if (times.toFirstBlock < 0) times.toFirstBlock = seconds(start, Steady::now());
            times.blocks.push_back(block->runs);
        } else {
            break;
        }
    }
    times.toEnd = seconds(start, Steady::now());
    return times;
}

void press(QWidget* target, Qt::Key key, const QString& text) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &up);
}

// The median time of one typed character in the middle of the shown document.
double keystroke(EditorView& view) {
    EditorTextView* text = view.textView();
    text->placeCaret(text->lineIndex().lineCount() / 2, 5);
    std::vector<double> times;
    for (int i = 0; i < 300; ++i) {
        times.push_back(bench::secondsOf([&] { press(text, Qt::Key_X, QStringLiteral("x")); }));
    }
    return median(times);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const std::string text = cppText(4'000'000);
    const QString shown = QString::fromStdString(text);

    auto catalog = std::make_shared<highlighting::GrammarCatalog>(
        highlighting::BundledGrammars::load(ZORVIK_GRAMMARS_DIR), nullptr, std::nullopt,
        std::make_shared<highlighting::UserGrammarGate>());
    const std::shared_ptr<filekitcore::Clock> clock(std::shared_ptr<filekitcore::Clock>(),
                                                    &filekitcore::ContinuousClock::shared());
    auto highlighter = std::make_shared<highlighting::Highlighter>(catalog, clock);

    jobAlone(*highlighter, text);  // the grammar is resolved and compiled once, for both sides
    const JobTimes job = jobAlone(*highlighter, text);

    EditorView view;
    view.head()->resize(900, 28);
    view.resize(900, 700);
    view.show();
    QCoreApplication::processEvents();
    view.setHighlighter(highlighter);

    const auto start = Steady::now();
    view.showDocument(shown, QStringLiteral("big.cpp"), std::nullopt, {}, std::nullopt);
    const double showing = seconds(start, Steady::now());
    double toPage = -1;
    while (view.isColouring()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (toPage < 0 && view.mayBeColoured()) {
            view.repaint();
            toPage = seconds(start, Steady::now());
        }
    }
    const double toEnd = seconds(start, Steady::now());
    std::printf("4,000,000-byte C++ text, %zu blocks; showDocument itself %.3f s\n", job.blocks.size(), showing);
    bench::reportRatio("showDocument to the visible page coloured", toPage, "job to its first block", job.toFirstBlock);
    bench::reportRatio("showDocument to the whole text coloured", toEnd, "job to its end", job.toEnd);

    // One block applied on the main thread against one keystroke, in the coloured document.
    std::vector<double> applying;
    for (const auto& block : job.blocks) {
        applying.push_back(bench::secondsOf([&] { view.apply(block); }));
    }
    const double typed = keystroke(view);
    reportShort("one block applied (median)", median(applying), "one keystroke", typed);
    reportShort("the largest block applied", *std::max_element(applying.begin(), applying.end()), "one keystroke",
                typed);

    // The same keystrokes in the same view, with the highlighter and then without it.
    const double withHighlighter = keystroke(view);
    view.setHighlighter(nullptr);
    const double without = keystroke(view);
    reportShort("keystroke with a highlighter", withHighlighter, "without one", without);

    view.setHighlighter(nullptr);
    view.showEmpty(QString(), false);
    highlighter.reset();
    catalog.reset();
    highlighting::HighlightThreadExecutor::awaitThreadsEnded(Steady::now() + std::chrono::seconds(60));
    return 0;
}
