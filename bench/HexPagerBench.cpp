// The hex and table bodies' heavy steps on files made here: every row of a 64 MiB binary file
// formatted through HexPager::rows and the three cell texts, against `xxd` and `hexdump -C` on the
// same bytes; and building the table body of a 10,000-line CSV (parsing, columns, widths, the
// first screen painted) against `column -t -s,` on that file. Also the pager's most cached bytes.
// Usage: HexPagerBench [folder]   (default: a fresh folder under /tmp)

#include "BenchSupport.h"

#include "PaneUI/Preview/PreviewHexTableView.h"
#include "PaneUI/Preview/PreviewTableView.h"
#include "Preview/DelimitedTextReader.h"
#include "Preview/HexPager.h"
#include "Preview/PreviewLimits.h"

#include <QApplication>

#include <fstream>
#include <sstream>

using namespace zorvik;

namespace {

bool writeCSV(const std::filesystem::path& path, int lines) {
    std::ofstream out(path, std::ios::binary);
    out << "id,name,city,amount,note\n";
    for (int i = 1; i < lines; ++i) {
        out << i << ",Name " << (i % 977) << ',' << (i % 3 == 0 ? "Köln" : "Wien") << ',' << (i * 7 % 100000) << ','
            << (i % 11 == 0 ? "eine etwas laengere Bemerkung" : "-") << '\n';
    }
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::filesystem::path folder =
        argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path() / "zorvik-hexbench";
    std::filesystem::create_directories(folder);
    const auto binary = folder / "bytes.bin";
    const auto csv = folder / "lines.csv";
    constexpr std::size_t size = preview::PreviewLimits::maxBytes;
    if (!bench::writeRandomFile(binary, size, 118) || !writeCSV(csv, 10'000)) {
        std::puts("could not write the bench files");
        return 1;
    }

    const double xxd = bench::secondsOfCommand("xxd '" + binary.string() + "'");
    const double hexdump = bench::secondsOfCommand("hexdump -C '" + binary.string() + "'");
    const double column = bench::secondsOfCommand("column -t -s, '" + csv.string() + "'");

    auto pager = preview::HexPager::open(binary.string(), preview::PreviewLimits::maxBytes, std::nullopt);
    if (!pager) {
        std::puts("could not open the bench file");
        return 1;
    }
    std::size_t characters = 0;
    std::int64_t mostCached = 0;
    bool failed = false;
    const double hex = bench::secondsOf([&] {
        constexpr std::int64_t chunk = 4096;
        for (std::int64_t first = 0; first < (*pager)->rowCount(); first += chunk) {
            const auto rows = (*pager)->rows(first, chunk);
            if (!rows) {
                failed = true;
                return;
            }
            for (const preview::HexRow& row : *rows)
                characters += row.offsetText().size() + row.bytesText().size() + row.ascii.size();
            mostCached = std::max(mostCached, (*pager)->cachedBytes());
        }
    });

    int qtArgc = 1;
    char name[] = "HexPagerBench";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);
    std::int64_t columns = 0;
    const double table = bench::secondsOf([&] {
        std::ifstream in(csv, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const std::string text = bytes.str();
        const auto delimiter = preview::DelimitedTextReader::detectDelimiter(
            std::string_view(text).substr(0, preview::PreviewLimits::probeBytes), "csv");
        auto parsed = preview::DelimitedTextReader::parse(text, delimiter, preview::DelimitedTextReader::maxRows);
        if (!parsed) return;
        paneui::PreviewTableView body;
        body.resize(900, 600);
        body.setTable(std::move(*parsed), false);
        body.show();
        QApplication::processEvents();
        (void)body.grid().viewport()->grab();
        columns = body.columnCount();
    });

    std::printf("hex: %zu MiB in %lld rows, %zu characters%s; table: %lld columns\n", size >> 20,
                static_cast<long long>((*pager)->rowCount()), characters, failed ? " (a read failed)" : "",
                static_cast<long long>(columns));
    bench::reportRatio("hex rows of 64 MiB", hex, "xxd", xxd);
    bench::reportRatio("hex rows of 64 MiB", hex, "hexdump -C", hexdump);
    bench::reportRatio("table body of a 10,000-line CSV", table, "column -t -s,", column);
    std::printf("pager memory: at most %.2f MiB cached (two pages: %.2f MiB)\n", mostCached / 1048576.0,
                2.0 * preview::PreviewLimits::hexPageBytes / 1048576.0);
    if (argc <= 1) std::filesystem::remove_all(folder);
    return 0;
}
