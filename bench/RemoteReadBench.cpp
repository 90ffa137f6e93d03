// Lists a folder and downloads a file through the SFTP backend over ssh to the tests' loopback
// sshd, against OpenSSH's sftp with the same isolated client configuration: `ls -l` for the
// listing, `get` with 64 requests of 261120 bytes in flight for the download.
//   RemoteReadBench [folder [file]]
// Without arguments (or when they do not exist) it makes a folder of 10,000 files and 1,000
// folders and a 1 GiB file. Aim: listing within 1.5x, download within 1.25x of sftp.

#include "RemoteBenchSupport.h"

#include "FileKitCore/Concurrency/TaskContext.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace zorvik;
using namespace zorvik::remotefs;

namespace {

void makeTree(const std::string& folder) {
    std::filesystem::create_directories(folder);
    for (int i = 0; i < 10000; ++i) std::ofstream(folder + "/file-" + std::to_string(i) + ".txt") << i;
    for (int i = 0; i < 1000; ++i) std::filesystem::create_directory(folder + "/folder-" + std::to_string(i));
}

}  // namespace

int main(int argc, char** argv) {
    const bench::ScratchFolder scratch("remote-read-bench");
    if (!scratch) {
        std::printf("failed: no scratch folder\n");
        return 1;
    }
    const std::string work = scratch.string();
    std::string folder = argc > 1 ? argv[1] : work + "/tree";
    std::string file = argc > 2 ? argv[2] : work + "/big.bin";
    if (!std::filesystem::exists(folder)) makeTree(folder);
    if (!std::filesystem::exists(file)) bench::makeFile(file, 1024);
    folder = std::filesystem::canonical(folder).string();
    file = std::filesystem::canonical(file).string();
    const auto size = static_cast<double>(std::filesystem::file_size(file));

    auto started = bench::LoopbackSFTP::start(work);
    if (!started) return started.error().report();
    auto& loopback = **started;
    auto* fs = &loopback.fs();
    const auto at = [&](const std::string& posix) { return loopback.at(posix); };

    // The listing.
    double firstBatch = -1;
    std::size_t entries = 0;
    const double rssBefore = bench::peakMiB(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    const double ours = bench::secondsOf([&] {
        auto stream = fs->list(at(folder));
        while (auto event = stream.next()) {
            if (!*event) break;
            if (const auto* items = (*event)->items()) {
                if (firstBatch < 0)
                    firstBatch = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                entries += items->size();
            }
        }
    });
    const double rssAfter = bench::peakMiB(RUSAGE_SELF);

    const auto runSFTP = [&](std::vector<std::string> options, const std::string& batchText) {
        return loopback.runSFTP(options, batchText);
    };
    const double theirs = runSFTP({}, "ls -l " + bench::batchQuoted(folder) + "\n");
    const double theirRSS = bench::peakMiB(RUSAGE_CHILDREN);

    std::printf("folder: %zu entries listed\n", entries);
    std::printf("first batch after %.3f s; peak RSS %.1f MiB (%.1f MiB before); sftp and ssh peak RSS %.1f MiB\n",
                firstBatch, rssAfter, rssBefore, theirRSS);
    bench::reportRatio("list (all batches)", ours, "sftp ls -l", theirs);

    // The download.
    const std::string ourCopy = work + "/ours.bin";
    const std::string theirCopy = work + "/theirs.bin";
    bool failed = false;
    const double download = bench::secondsOf([&] {
        filekitcore::TaskContext::Scope job(filekitcore::TaskContext::current().withLane(filekitcore::RemoteRequestLane::job));
        const int out = ::open(ourCopy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        auto stream = fs->transferContents(at(file));
        while (true) {
            auto chunk = stream.next();
            if (!chunk) failed = true;
            if (!chunk || !*chunk) break;
            if (::write(out, (*chunk)->data(), (*chunk)->size()) != static_cast<ssize_t>((*chunk)->size())) failed = true;
        }
        ::close(out);
    });
    const double theirDownload =
        runSFTP({"-B", "261120", "-R", "64"}, "get " + bench::batchQuoted(file) + " " + bench::batchQuoted(theirCopy) + "\n");
    if (failed || std::filesystem::file_size(ourCopy) != std::filesystem::file_size(file)) {
        std::printf("download failed\n");
        return 1;
    }
    std::printf("file %.0f MB: ours %.1f MB/s", size / 1e6, size / 1e6 / download);
    if (theirDownload > 0) std::printf(", sftp %.1f MB/s", size / 1e6 / theirDownload);
    std::printf("\n");
    bench::reportRatio("transferContents into a local file", download, "sftp get", theirDownload);
    std::printf("aims: listing within 1.50x, download within 1.25x\n");

    std::filesystem::remove(ourCopy);
    std::filesystem::remove(theirCopy);
    return 0;
}
