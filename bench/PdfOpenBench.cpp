// Opening a PDF in the preview: a 100-page document loaded through the PDF loader from the local
// disk, opened from its bytes and its first page drawn 800 px wide, against `pdftoppm` drawing the
// same page at 72 dpi; then the same file again with the stamp of the first load, which must read
// no content byte. Also the memory a held document adds, against the file's size.
// Usage: PdfOpenBench [folder]   (default: a fresh folder under the temporary folder, removed after)

#include "BenchSupport.h"
#include "CountingFileSystem.h"

#include "FileKitCore/Concurrency/Stream.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Paths/FSPath.h"
#include "LocalFS/LocalFS.h"
#include "PaneUI/Preview/PreviewPDFDocument.h"
#include "PaneUI/Support/PDFFixtures.h"
#include "Preview/PDFLoader.h"
#include "Preview/PreviewLimits.h"

#include <malloc.h>

#include <QGuiApplication>
#include <QImage>
#include <QPdfDocument>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace zorvik;
using bench::CountingFileSystem;
using filekitcore::FSPath;

namespace {

// Heap bytes in use: freed memory that the allocator keeps for reuse does not hide what a held
// document costs, as it would in the resident size.
long long heapBytesInUse() { return static_cast<long long>(mallinfo2().uordblks); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1.0 : values[values.size() / 2];
}

// Loads, opens and draws the first page 800 px wide; the document stays in `held` when given.
bool openAndDraw(const FSPath& path, filekitcore::FileSystem& fs, std::unique_ptr<paneui::PreviewPDFDocument>* held,
                 preview::PDFStamp* stamp) {
    auto load = preview::PDFLoader::load(path, fs, std::nullopt, preview::PreviewLimits::maxPDFBytes);
    if (!load || !load->loaded()) return false;
    if (stamp) *stamp = load->stamp();
    auto document = std::make_unique<paneui::PreviewPDFDocument>(std::move(std::get<preview::PDFLoad::Loaded>(load->value).bytes));
    if (document->status() != paneui::PreviewPDFDocument::Status::ready) return false;
    const QSizeF points = document->document()->pagePointSize(0);
    const QImage page = document->document()->render(0, QSize(800, static_cast<int>(800 * points.height() / points.width())));
    if (page.isNull()) return false;
    if (held) *held = std::move(document);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const bench::ScratchFolder work("pdf-bench", argc > 1 ? argv[1] : nullptr);
    if (!work) {
        std::fprintf(stderr, "PdfOpenBench: no folder to work in\n");
        return 1;
    }
    const std::filesystem::path& folder = work.path();
    const std::string file = (folder / "hundred.pdf").string();
    paneui::testing::writePDF(file, 100);
    const auto fileBytes = static_cast<std::int64_t>(std::filesystem::file_size(file));
    const FSPath path = FSPath::local(file);
    CountingFileSystem fs(std::make_shared<localfs::LocalFS>(nullptr));
    constexpr int rounds = 9;

    // Warm: the PDF engine's own start-up and the page cache are paid before anything is timed.
    if (!openAndDraw(path, fs, nullptr, nullptr)) {
        std::fprintf(stderr, "PdfOpenBench: the document could not be opened\n");
        return 1;
    }
    std::vector<double> ours, theirs, reopen;
    preview::PDFStamp stamp;
    for (int i = 0; i < rounds; ++i) {
        ours.push_back(bench::secondsOf([&] { openAndDraw(path, fs, nullptr, &stamp); }));
        theirs.push_back(bench::secondsOfCommand("pdftoppm -f 1 -l 1 -r 72 -png '" + file + "' '" +
                                                 (folder / "page").string() + "'"));
    }
    const std::int64_t readBefore = fs.bytesRead;
    const int streamsBefore = fs.contentReads;
    bool unchanged = true;
    for (int i = 0; i < rounds; ++i) {
        reopen.push_back(bench::secondsOf([&] {
            auto again = preview::PDFLoader::load(path, fs, stamp, preview::PreviewLimits::maxPDFBytes);
            unchanged = unchanged && again && again->isUnchanged();
        }));
    }
    const bool theirsRan = std::all_of(theirs.begin(), theirs.end(), [](double s) { return s > 0; });
    std::printf("100-page PDF, %lld bytes\n", static_cast<long long>(fileBytes));
    bench::reportRatio("first page drawn (load, open, 800 px)", median(ours), "pdftoppm -r 72",
                       theirsRan ? median(theirs) : -1.0);
    std::printf("%-40s %8.5f s   %.4fx of the first open (aim < 0.05x), %s, %lld content bytes in %d streams\n",
                "unchanged reopen", median(reopen), median(reopen) / median(ours),
                unchanged ? "unchanged" : "NOT unchanged", static_cast<long long>(fs.bytesRead - readBefore),
                fs.contentReads - streamsBefore);

    const long long before = heapBytesInUse();
    std::unique_ptr<paneui::PreviewPDFDocument> held;
    openAndDraw(path, fs, &held, nullptr);
    const long long added = heapBytesInUse() - before;
    // The same without drawing: what the bytes and the parsed document hold by themselves.
    held.reset();
    const long long beforeOpen = heapBytesInUse();
    auto load = preview::PDFLoader::load(path, fs, std::nullopt, preview::PreviewLimits::maxPDFBytes);
    std::optional<paneui::PreviewPDFDocument> opened;
    if (load && load->loaded()) opened.emplace(std::move(std::get<preview::PDFLoad::Loaded>(load->value).bytes));
    const long long addedByOpen = heapBytesInUse() - beforeOpen;
    std::printf("%-40s %8lld KiB   file %lld KiB   %.2fx (aim at most 2x)\n", "heap added by a held document",
                added / 1024, static_cast<long long>(fileBytes / 1024), static_cast<double>(added) / static_cast<double>(fileBytes));
    std::printf("%-40s %8lld KiB   %.2fx of the file (the bytes and the parsed document)\n",
                "heap added by an opened, undrawn document", addedByOpen / 1024,
                static_cast<double>(addedByOpen) / static_cast<double>(fileBytes));
    return 0;
}
