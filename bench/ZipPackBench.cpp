// Packing a folder into a ZIP archive with ZipPacker::write, against `zip -r -q` of the same
// folder (both deflate at the default level), and once more with AES-256. Every archive written
// is checked with `unzip -t`.
//
//   ZipPackBench [FOLDER]
//
// Without FOLDER, about 1 GiB in 10,000 files (half text, half random bytes) is made in a folder of
// its own under the temporary folder and removed afterwards, also when a signal ends the program.
// Figures are the best of several runs; each line is written as it is known.

#include "Platform/HeapPolicy.h"
#include "BenchSupport.h"

#include "ArchiveFS/Passphrases/ArchivePassphrase.h"
#include "ArchiveFS/Writing/ArchiveWriter.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileOps/ZipPacking/ZipPacker.h"

#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace zorvik;
using namespace zorvik::fileops;
namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 3;
constexpr int kFiles = 10'000;
constexpr std::size_t kFileBytes = 107'374;  // 10,000 of them make about 1 GiB

void makeCorpus(const fs::path& folder) {
    std::mt19937_64 random(42);
    const std::vector<std::string> words = {"packer ", "archive ", "folder ", "entry ", "deflate ", "name ",
                                            "stream ", "block ",   "zorvik ", "file ",  "\n"};
    std::string bytes(kFileBytes, '\0');
    for (int i = 0; i < kFiles; ++i) {
        const fs::path sub = folder / ("d" + std::to_string(i / 500));
        if (i % 500 == 0) fs::create_directories(sub);
        if (i % 2 == 0) {
            std::size_t at = 0;
            while (at < bytes.size()) {
                const auto& w = words[random() % words.size()];
                const std::size_t n = std::min(w.size(), bytes.size() - at);
                bytes.replace(at, n, w, 0, n);
                at += n;
            }
        } else {
            for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
                const std::uint64_t v = random();
                std::memcpy(bytes.data() + at, &v, 8);
            }
        }
        std::ofstream(sub / ("f" + std::to_string(i) + (i % 2 == 0 ? ".txt" : ".bin")), std::ios::binary) << bytes;
    }
}

// Seconds of one packing run, or a negative value when it failed or the result does not test.
double ours(const fs::path& folder, const fs::path& outFolder, const archivefs::ZipProtection* protection) {
    const fs::path out = outFolder / ZipPacker::makeTempName();
    const auto base = filekitcore::FSPath::local(folder.parent_path().string());
    const auto source = filekitcore::FSPath::local(folder.string());
    auto manifest = ZipPacker::survey({source}, base, nullptr, {});
    if (!manifest) return -1;
    bool ok = false;
    const double seconds = bench::secondsOf([&] {
        ok = ZipPacker::write(*manifest, out, {}, nullptr, nullptr, std::nullopt, protection,
                              [](std::int64_t) { return true; })
                 .has_value();
    });
    const std::string test = protection ? "7z t -pbench '" + out.string() + "'" : "unzip -tq '" + out.string() + "'";
    if (ok) ok = bench::secondsOfCommand(test) >= 0;
    fs::remove(out);
    return ok ? seconds : -1;
}

double best(const std::function<double()>& run) {
    double result = -1;
    for (int i = 0; i < kRuns; ++i) {
        const double s = run();
        if (s < 0) return -1;
        result = result < 0 ? s : std::min(result, s);
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    platform::applyHeapPolicy();  // as the application runs
    std::setlocale(LC_ALL, "C.UTF-8");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // a log file sees each line as it comes
    const bench::ScratchFolder folders("zip-bench");
    if (!folders) {
        std::printf("no scratch folder\n");
        return 1;
    }
    folders.removeOnSignal();
    const fs::path& scratch = folders.path();
    fs::create_directories(scratch / "out");
    fs::path folder;
    if (argc > 1) {
        folder = fs::absolute(argv[1]).lexically_normal();
    } else {
        folder = scratch / "corpus";
        std::printf("making about 1 GiB in %d files...\n", kFiles);
        makeCorpus(folder);
    }

    const double mine = best([&] { return ours(folder, scratch / "out", nullptr); });
    const fs::path reference = scratch / "out" / "reference.zip";
    const double theirs = best([&] {
        fs::remove(reference);
        const std::string cmd = "cd '" + folder.parent_path().string() + "' && zip -r -q '" + reference.string() +
                                "' '" + folder.filename().string() + "'";
        return bench::secondsOfCommand(cmd);
    });
    bench::reportRatio("ZipPacker::write, deflate", mine, "zip -r", theirs);

    const archivefs::ZipProtection aes{archivefs::ZipEncryption::aes256, archivefs::ArchivePassphrase::make("bench")};
    const double encrypted = best([&] { return ours(folder, scratch / "out", &aes); });
    bench::reportRatio("ZipPacker::write, AES-256", encrypted, "unencrypted", mine);

    return mine > 0 && encrypted > 0 ? 0 : 1;
}
