// The preview engine's two heavy steps on files it makes itself: detecting and parsing a 64 MiB
// CSV of quoted records with CR LF, keeping 10,000 rows, against `mlr --icsv --ojson count` and
// `wc -l`; and loading 64 MiB of UTF-8 text against `head -c 67108864 | iconv -f UTF-8 -t UTF-8`.
// Usage: PreviewEngineBench [folder]   (default: a fresh folder under /tmp)

#include "BenchSupport.h"

#include "FileKitCore/Paths/FSPath.h"
#include "LocalFS/LocalFS.h"
#include "Preview/DelimitedTextReader.h"
#include "Preview/PreviewLimits.h"
#include "Preview/TextLoader.h"

#include <sys/resource.h>

#include <fstream>

using namespace zorvik;

namespace {

long peakKilobytes() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Quoted records with CR LF until the file holds `bytes`; a few fields carry a comma, a doubled
// quote or a line feed inside their quotes.
bool writeCSV(const std::filesystem::path& path, std::size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    out << "\"id\",\"name\",\"city\",\"amount\",\"note\"\r\n";
    std::size_t written = 0;
    for (std::uint64_t i = 0; written < bytes; ++i) {
        std::string record = "\"" + std::to_string(i) + "\",\"Name " + std::to_string(i % 977) + "\",\"" +
                             (i % 3 == 0 ? "Köln, Deutschland" : "Wien") + "\",\"" + std::to_string(i * 7 % 100000) +
                             ",50\",\"" + (i % 11 == 0 ? "sagte \"\"ja\"\"" : i % 13 == 0 ? "zwei\nZeilen" : "-") +
                             "\"\r\n";
        out << record;
        written += record.size();
    }
    return static_cast<bool>(out);
}

// UTF-8 prose in lines of about 80 bytes, with umlauts and a few four-byte characters.
bool writeText(const std::filesystem::path& path, std::size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    const std::string line = "Größere Dateien zeigt die Vorschau in Scheiben, Zeile für Zeile 😀 – ohne Hast.\n";
    for (std::size_t written = 0; written < bytes; written += line.size()) out << line;
    return static_cast<bool>(out);
}

// Read in one piece, so that the process's peak before parsing is the text and no more.
std::string readWhole(const std::filesystem::path& path) {
    std::string bytes(std::filesystem::file_size(path), '\0');
    std::ifstream(path, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path folder =
        argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path() / "zorvik-previewbench";
    std::filesystem::create_directories(folder);
    const auto csv = folder / "records.csv";
    const auto text = folder / "text.txt";
    constexpr std::size_t size = preview::PreviewLimits::maxBytes;
    if (!writeCSV(csv, size) || !writeText(text, size)) {
        std::puts("could not write the bench files");
        return 1;
    }

    // The outside tools first, while this process is still small.
    const double mlr = bench::secondsOfCommand("mlr --icsv --ojson count '" + csv.string() + "'");
    const double wc = bench::secondsOfCommand("wc -l '" + csv.string() + "'");
    const double iconv =
        bench::secondsOfCommand("head -c 67108864 '" + text.string() + "' | iconv -f UTF-8 -t UTF-8");

    // Parsing: the text is in memory, as the loader hands it over; what parsing adds is measured.
    const std::string records = readWhole(csv);
    const long before = peakKilobytes();
    std::int64_t shown = 0;
    std::int64_t total = 0;
    const double parse = bench::secondsOf([&] {
        const auto delimiter = preview::DelimitedTextReader::detectDelimiter(
            std::string_view(records).substr(0, preview::PreviewLimits::probeBytes), "csv");
        const auto table =
            preview::DelimitedTextReader::parse(records, delimiter, preview::DelimitedTextReader::maxRows);
        if (table) {
            shown = table->shownRows;
            total = table->totalRows.value_or(-1);
        }
    });
    const long afterParse = peakKilobytes();

    localfs::LocalFS fs(nullptr);
    std::int64_t lines = 0;
    bool loaded = false;
    const double load = bench::secondsOf([&] {
        const auto result = preview::TextLoader::load(
            filekitcore::FSPath::local(text.string()), fs,
            preview::TextInterpretation::verdict(filekitcore::TextEncodingVerdict::utf8),
            preview::PreviewLimits::maxBytes, std::nullopt);
        loaded = result.has_value();
        if (result) lines = result->lineCount;
    });

    std::printf("CSV %zu MiB: %lld rows kept of %lld records; text: %lld lines%s\n", size >> 20,
                static_cast<long long>(shown), static_cast<long long>(total), static_cast<long long>(lines),
                loaded ? "" : " (load failed)");
    bench::reportRatio("detect and parse the CSV", parse, "mlr count", mlr);
    bench::reportRatio("detect and parse the CSV", parse, "wc -l", wc);
    std::printf("memory added by parsing: %.1f MiB (the text itself: %.1f MiB)\n", (afterParse - before) / 1024.0,
                records.size() / 1048576.0);
    bench::reportRatio("load 64 MiB of UTF-8", load, "head | iconv", iconv);
    if (argc <= 1) std::filesystem::remove_all(folder);
    return 0;
}
