// The side-by-side compare view on two 1,000,000-line texts with about 2% of their lines changed,
// inserted or deleted: from show() until the comparison is presented and painted, against
// `diff left right` on the same files; the peak memory that showing added, against the size of
// the two texts; and a step to the next difference with its repaint, against the same step on a
// 1,000-line pair. Drawn offscreen.
// Usage: CompareViewBench   (its files are made in /tmp and removed after)

#include "BenchSupport.h"

#include "PaneUI/Compare/CompareViewConfig.h"
#include "PaneUI/Editor/Compare/CompareBuilder.h"
#include "PaneUI/Editor/Compare/EditorCompareView.h"

#include <sys/resource.h>

#include <QApplication>
#include <QEventLoop>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

using zorvik::paneui::CompareButton;
using zorvik::paneui::CompareViewConfig;
using zorvik::paneui::EditorCompareView;

namespace {

// The pair of the line diff benchmark, `lines` long.
std::pair<std::string, std::string> makePair(int lines) {
    std::mt19937 random(11);
    std::string l, r;
    for (int i = 0; i < lines; ++i) {
        std::string line = "line " + std::to_string(i) + " of the text, with value " + std::to_string(random() % 1000);
        l += line + '\n';
        switch (random() % 100) {
        case 0: r += line + " changed\n"; break;
        case 1: break;  // deleted
        case 2: r += "inserted " + std::to_string(i) + '\n' + line + '\n'; break;
        default: r += line + '\n';
        }
    }
    return {l, r};
}

void write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The peak resident size since the last reset, in KiB; resetting needs /proc/self/clear_refs.
long peakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
    }
    return 0;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

CompareViewConfig config() {
    CompareViewConfig c;
    c.leftTitle = "Links";
    c.rightTitle = "Rechts";
    c.summary = "Vergleich";
    c.buttons = {{"cancel", "Abbrechen", "bench.cancel", "", CompareButton::Role::cancel(), true}};
    c.defaultButton = "cancel";
    return c;
}

// Shows the pair and waits until it is presented and painted.
double showAndPaint(EditorCompareView& view, const std::string& left, const std::string& right) {
    return zorvik::bench::secondsOf([&] {
        view.show(config(), left, right);
        while (view.isComputing()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        view.repaint();
    });
}

// The mean time of a step to the next difference with its repaint.
double stepTime(EditorCompareView& view, int steps) {
    return zorvik::bench::secondsOf([&] {
               for (int i = 0; i < steps; ++i) {
                   view.step(1);
                   view.repaint();
               }
           }) /
           steps;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QWidget window;
    auto* view = new EditorCompareView(&window);
    window.resize(1200, 800);
    view->resize(1200, 800);
    window.show();
    QCoreApplication::processEvents();

    const std::string leftPath = "/tmp/zorvik-compareview-left.txt", rightPath = "/tmp/zorvik-compareview-right.txt";
    double small = 0;
    {
        const auto [l, r] = makePair(1000);
        showAndPaint(*view, l, r);
        stepTime(*view, 20);
        small = stepTime(*view, 200);
    }
    auto [left, right] = makePair(1'000'000);
    write(leftPath, left);
    write(rightPath, right);
    const double texts = static_cast<double>(left.size() + right.size());
    view->show(config(), "", std::string());
    QCoreApplication::processEvents();
    resetPeak();
    const long before = residentKilobytes();
    const double ours = showAndPaint(*view, left, right);
    const long added = peakKilobytes() - before;
    const double theirs = zorvik::bench::secondsOfCommand("(diff '" + leftPath + "' '" + rightPath + "'; test $? -le 1)");
    std::printf("%zu differences\n", view->differenceCount());
    const double builder = zorvik::bench::secondsOf([&] { zorvik::paneui::CompareBuilder::build(left, right); });
    const double lineDiff = zorvik::bench::secondsOf([&] {
        const auto l = zorvik::filekitcore::LineDiff::lines(left), r = zorvik::filekitcore::LineDiff::lines(right);
        zorvik::filekitcore::LineDiff::hunks(l, r);
    });
    std::printf("%-40s %8.3f s, of which the line diff %.3f s\n", "hunk build alone", builder, lineDiff);
    zorvik::bench::reportRatio("show until painted (1,000,000 lines)", ours, "diff", theirs);
    std::printf("%-40s %8.2fx the two texts\n", "peak memory added", added * 1024.0 / texts);
    stepTime(*view, 20);
    const double big = stepTime(*view, 200);
    zorvik::bench::reportRatio("difference step with repaint", big, "on 1,000 lines", small);
    std::remove(leftPath.c_str());
    std::remove(rightPath.c_str());
    return 0;
}
