// Uploads through the SFTP backend over ssh to the tests' loopback sshd, against OpenSSH's sftp
// with the same isolated client configuration:
//   - one large file with writeContents and commit, against `put` with 64 requests of 261120
//     bytes in flight;
//   - 10,000 files of 4 KiB, each created, written and committed (four at a time, as a copy job
//     runs them), against `put -r` of the folder;
//   - a copy of 256 MiB within the server with copyContents (moves every byte down and up again).
//   RemoteWriteBench [file [folder]]
// Without arguments (or when they do not exist) it makes a 1 GiB file and a folder of 10,000
// files of 4 KiB. Aim: upload within 1.25x, the small files within 2x of sftp.

#include "RemoteBenchSupport.h"

#include "FileKitCore/Concurrency/TaskContext.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace zorvik;
using namespace zorvik::remotefs;

namespace {

constexpr int smallFiles = 10000;
constexpr std::size_t smallFileBytes = 4096;
constexpr int smallFileWorkers = 4;

void makeSmallFiles(const std::string& folder) {
    std::filesystem::create_directories(folder);
    std::string contents(smallFileBytes, 'x');
    for (int i = 0; i < smallFiles; ++i) {
        contents[0] = static_cast<char>('a' + i % 26);
        std::ofstream(folder + "/file-" + std::to_string(i) + ".txt", std::ios::binary) << contents;
    }
}

// A local file as a stream of 1 MiB blocks.
filekitcore::BlockStream fileStream(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    auto owned = std::make_shared<int>(fd);
    return filekitcore::makePullStream<filekitcore::Block>(
        [owned](std::stop_token) -> filekitcore::StreamNext<filekitcore::Block> {
            filekitcore::Block block(1 << 20);
            const auto got = ::read(*owned, block.data(), block.size());
            if (got < 0) return std::unexpected(filekitcore::AnyError(filekitcore::ReadError::posix(errno, {})));
            if (got == 0) {
                ::close(*owned);
                *owned = -1;
                return std::optional<filekitcore::Block>();
            }
            block.resize(static_cast<std::size_t>(got));
            return std::optional<filekitcore::Block>(std::move(block));
        },
        [owned] {
            if (*owned >= 0) ::close(*owned);
            *owned = -1;
        });
}

filekitcore::BlockStream oneBlock(filekitcore::Block block) {
    auto [stream, continuation] = filekitcore::makeStream<filekitcore::Block>();
    continuation.yield(std::move(block));
    continuation.finish();
    return std::move(stream);
}

}  // namespace

int main(int argc, char** argv) {
    const bench::ScratchFolder scratch("remote-write-bench");
    if (!scratch) {
        std::printf("failed: no scratch folder\n");
        return 1;
    }
    const std::string work = scratch.string();
    std::string file = argc > 1 ? argv[1] : work + "/big.bin";
    std::string folder = argc > 2 ? argv[2] : work + "/small";
    if (!std::filesystem::exists(file)) bench::makeFile(file, 1024);
    if (!std::filesystem::exists(folder)) makeSmallFiles(folder);
    file = std::filesystem::canonical(file).string();
    folder = std::filesystem::canonical(folder).string();
    const auto size = static_cast<double>(std::filesystem::file_size(file));
    const std::string remote = work + "/remote";
    std::filesystem::create_directories(remote + "/ours-small");

    auto started = bench::LoopbackSFTP::start(work);
    if (!started) return started.error().report();
    auto& loopback = **started;
    auto* fs = &loopback.fs();
    const auto at = [&](const std::string& posix) { return loopback.at(posix); };
    const filekitcore::TaskContext job = filekitcore::TaskContext().withLane(filekitcore::RemoteRequestLane::job);
    const filekitcore::TransferAttributes attributes(0644, {1700000000, 0});

    const auto runSFTP = [&](std::vector<std::string> options, const std::string& batchText) {
        return loopback.runSFTP(options, batchText);
    };

    // One large file.
    bool failed = false;
    const double upload = bench::secondsOf([&] {
        filekitcore::TaskContext::Scope scope(job);
        auto written = fs->writeContents(fileStream(file), at(remote + "/.ours.tmp"), static_cast<std::int64_t>(size),
                                         attributes, nullptr);
        if (!written || !fs->commit(at(remote + "/.ours.tmp"), at(remote + "/ours.bin"), filekitcore::CommitMode::create))
            failed = true;
    });
    const double ourRSS = bench::peakMiB(RUSAGE_SELF);
    const double theirUpload = runSFTP({"-B", "261120", "-R", "64"},
                                       "put " + bench::batchQuoted(file) + " " + bench::batchQuoted(remote + "/theirs.bin") + "\n");
    if (failed || std::filesystem::file_size(remote + "/ours.bin") != std::filesystem::file_size(file)) {
        std::printf("upload failed\n");
        return 1;
    }
    std::printf("file %.0f MB: ours %.1f MB/s", size / 1e6, size / 1e6 / upload);
    if (theirUpload > 0) std::printf(", sftp %.1f MB/s", size / 1e6 / theirUpload);
    std::printf("; peak RSS %.1f MiB, sftp and ssh %.1f MiB\n", ourRSS, bench::peakMiB(RUSAGE_CHILDREN));
    bench::reportRatio("writeContents and commit", upload, "sftp put", theirUpload);

    // Many small files.
    std::vector<filekitcore::Block> contents;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        names.push_back(entry.path().filename().string());
    }
    std::atomic<std::size_t> next{0};
    std::atomic<int> failures{0};
    const double small = bench::secondsOf([&] {
        std::vector<std::jthread> workers;
        for (int w = 0; w < smallFileWorkers; ++w) {
            workers.emplace_back([&] {
                filekitcore::TaskContext::Scope scope(job);
                for (std::size_t i = next++; i < names.size(); i = next++) {
                    const auto temp = at(remote + "/ours-small/.zorv-" + names[i]);
                    const auto size = static_cast<std::int64_t>(contents[i].size());
                    if (!fs->writeContents(oneBlock(contents[i]), temp, size, attributes, nullptr) ||
                        !fs->commit(temp, at(remote + "/ours-small/" + names[i]), filekitcore::CommitMode::create))
                        ++failures;
                }
            });
        }
    });
    const double theirSmall = runSFTP({}, "put -r " + bench::batchQuoted(folder) + " " + bench::batchQuoted(remote + "/theirs-small") + "\n");
    if (failures > 0) {
        std::printf("%d small files failed\n", failures.load());
        return 1;
    }
    std::printf("%zu files of up to %zu bytes, %d at a time\n", names.size(), smallFileBytes, smallFileWorkers);
    bench::reportRatio("create, write and commit each", small, "sftp put -r", theirSmall);

    // A copy within the server.
    const std::string copySource = remote + "/copy-source.bin";
    bench::makeFile(copySource, 256);
    const double copySize = static_cast<double>(std::filesystem::file_size(copySource));
    const double copy = bench::secondsOf([&] {
        filekitcore::TaskContext::Scope scope(job);
        if (!fs->copyContents(at(copySource), at(remote + "/.copy.tmp"), nullptr)) failed = true;
    });
    if (failed || std::filesystem::file_size(remote + "/.copy.tmp") != std::filesystem::file_size(copySource)) {
        std::printf("copy failed\n");
        return 1;
    }
    std::printf("copyContents of %.0f MB within the server: %.3f s, %.1f MB/s; peak RSS %.1f MiB\n", copySize / 1e6,
                copy, copySize / 1e6 / copy, bench::peakMiB(RUSAGE_SELF));
    std::printf("aims: upload within 1.25x, small files within 2.00x\n");

    return 0;
}
