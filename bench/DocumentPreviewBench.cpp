// The document preview: the first picture of a 6000 × 4000 JPEG in the document view (read on its
// worker, scaled while decoding) against `gdk-pixbuf-thumbnailer -s 1024` on the same file; then
// an office document's thumbnail through the desktop's thumbnail factory (its sandbox included)
// against `gsf-office-thumbnailer -s 512` run directly, and the second look served from the
// shared cache against the first. Medians of five runs.
// Usage: DocumentPreviewBench [folder]   (default: a fresh folder under the private cache)

#include "BenchSupport.h"

#include "PaneUI/Preview/DocumentPreviewView.h"
#include "Preview/Support/DocumentFixtures.h"
#include "Preview/Thumbnails.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

using namespace zorvik;
namespace fs = std::filesystem;

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

// The medians' ratio, only when every run of ours gave its picture: a run without one measured
// nothing (a missing thumbnail tool, a failed decode), and a median over it would be no time.
void reportRuns(const char* what, const std::vector<double>& ours, const char* reference,
                const std::vector<double>& theirs) {
    const auto failed = std::ranges::count_if(ours, [](double seconds) { return seconds < 0; });
    if (failed > 0) {
        std::printf("%-40s did not finish: %td of %zu runs gave no picture\n", what, failed, ours.size());
        return;
    }
    bench::reportRatio(what, median(ours), reference, median(theirs));
}

// Seconds until the document view shows the first picture of `path`; negative on failure.
double firstPicture(paneui::DocumentPreviewView& view, const std::string& path) {
    const int before = view.loadCountForTesting;
    const auto start = std::chrono::steady_clock::now();
    view.setItem(path);
    const auto deadline = start + std::chrono::seconds(60);
    while (view.loadCountForTesting == before) {
        if (std::chrono::steady_clock::now() > deadline) return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    if (view.content() != paneui::DocumentPreviewView::Content::image) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    preview::testsupport::PrivateThumbnailCache cache;
    QApplication app(argc, argv);
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path(preview::testsupport::PrivateThumbnailCache::folder()) / "bench";
    fs::create_directories(folder);
    constexpr int runs = 5;

    const std::string jpeg = (folder / "foto.jpg").string();
    if (!preview::testsupport::writePattern(jpeg, 6000, 4000)) {
        std::printf("DocumentPreviewBench: ffmpeg could not write the picture\n");
        return 1;
    }
    paneui::DocumentPreviewView view;
    view.resize(1024, 768);
    view.thumbnails = std::make_shared<const preview::Thumbnails>();
    std::vector<double> ours, theirs;
    for (int i = 0; i < runs; ++i) {
        ours.push_back(firstPicture(view, jpeg));
        view.close();
        theirs.push_back(bench::secondsOfCommand("gdk-pixbuf-thumbnailer -s 1024 '" + jpeg + "' '" +
                                                 (folder / "pixbuf.png").string() + "'"));
    }
    reportRuns("JPEG 6000x4000 first picture", ours, "gdk-pixbuf-thumbnailer", theirs);

    if (!preview::testsupport::sandboxWorks()) {
        std::printf("ODF thumbnail: the thumbnail sandbox (bwrap) cannot start here; not measured\n");
        return 0;
    }
    const std::string png = (folder / "thumb.png").string();
    preview::testsupport::writePattern(png, 400, 560);
    const preview::Thumbnails thumbnails;
    std::vector<double> factory, direct, cached;
    for (int i = 0; i < runs; ++i) {
        const std::string odt = (folder / ("brief-" + std::to_string(i) + ".odt")).string();
        if (!preview::testsupport::writeODF(odt, png)) {
            std::printf("DocumentPreviewBench: zip could not write the office document\n");
            return 1;
        }
        bool ok = true;
        factory.push_back(bench::secondsOf([&] { ok = thumbnails.thumbnail(odt).has_value(); }));
        if (!ok) factory.back() = -1;
        cached.push_back(bench::secondsOf([&] { ok = thumbnails.thumbnail(odt).has_value(); }));
        if (!ok) cached.back() = -1;
        direct.push_back(bench::secondsOfCommand("gsf-office-thumbnailer -s 512 -i '" + odt + "' -o '" +
                                                 (folder / "gsf.png").string() + "'"));
    }
    reportRuns("ODF thumbnail through the factory", factory, "gsf-office-thumbnailer", direct);
    if (std::ranges::any_of(factory, [](double seconds) { return seconds < 0; }))
        std::printf("%-40s not measured: the first look gave no thumbnail\n", "ODF thumbnail, second look (cache)");
    else
        reportRuns("ODF thumbnail, second look (cache)", cached, "first look", factory);
    return 0;
}
