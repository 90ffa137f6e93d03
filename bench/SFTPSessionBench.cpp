// Reads one file through an SFTPSession over pipes to a local sftp-server (no encryption, so the
// client's own cost shows) with 16 READs in flight on the bulk lane, against sftp's own `get`
// over the same server, and times interactive lstat requests during the transfer.
//   SFTPSessionBench [file]   (without a file it makes a 1 GiB one)

#include "BenchSupport.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "Platform/HeapPolicy.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/SFTP/SFTPSession.h"
#include "RemoteFS/Support/ChildSFTPTransport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zorvik::remotefs;

namespace {

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    zorvik::platform::applyHeapPolicy();  // as the application runs
    const zorvik::bench::ScratchFolder scratch("sftp-bench");
    if (!scratch) {
        std::printf("no scratch folder\n");
        return 1;
    }
    const std::string work = scratch.string();
    std::string source = argc > 1 ? argv[1] : work + "/source.bin";
    if (argc <= 1 && !std::filesystem::exists(source)) {
        std::ofstream out(source, std::ios::binary);
        std::vector<char> block(1 << 20, 'z');
        for (int i = 0; i < 1024; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    source = std::filesystem::canonical(source).string();
    const auto size = static_cast<std::uint64_t>(std::filesystem::file_size(source));
    const std::string target = work + "/ours.bin";

    auto session = SFTPSession::make(std::make_shared<test::ChildSFTPTransport>(), zorvik::filekitcore::ContinuousClock::shared());
    if (!session->handshake(std::chrono::seconds(30))) {
        std::printf("handshake failed\n");
        return 1;
    }
    auto handle = session->open(source, SFTPOpenFlags::read(), {}, SFTPRequestPriority::job);
    if (!handle) {
        std::printf("open failed: %s\n", handle.error().describe().c_str());
        return 1;
    }
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto chunk = static_cast<std::uint32_t>(RemoteFSLimits::maxChunkBytes);

    std::atomic<bool> transferring{true};
    std::vector<double> latencies;
    std::thread interactive([&] {
        while (transferring) {
            auto start = std::chrono::steady_clock::now();
            if (!session->lstat(source, SFTPRequestPriority::interactive)) break;
            latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    bool failed = false;
    const double ours = zorvik::bench::secondsOf([&] {
        const auto transfer = session->beginTransfer();
        std::deque<std::pair<std::uint64_t, SFTPPendingResult<std::optional<SFTPBytes>>>> window;
        std::uint64_t next = 0;
        while (!failed && (next < size || !window.empty())) {
            while (next < size && window.size() < static_cast<std::size_t>(RemoteFSLimits::transferWindow)) {
                window.emplace_back(next, session->submitRead(*handle, next, chunk, SFTPRequestPriority::bulk, transfer));
                next += chunk;
            }
            auto [offset, pending] = std::move(window.front());
            window.pop_front();
            auto bytes = pending.wait();
            if (!bytes) {
                failed = true;
                break;
            }
            if (*bytes) ::pwrite(out, (*bytes)->data(), (*bytes)->size(), static_cast<off_t>(offset));
        }
        session->endTransfer(transfer);
    });
    const double ourCPU = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    transferring = false;
    interactive.join();
    ::close(out);
    session->close(*handle, SFTPRequestPriority::job);
    session->shutdown();
    if (failed) {
        std::printf("transfer failed\n");
        return 1;
    }

    const std::string batch = work + "/batch";
    std::ofstream(batch) << "get " << source << " " << work << "/theirs.bin\n";
    const double childCPUBefore = cpuSeconds(RUSAGE_CHILDREN);
    const double theirs = zorvik::bench::secondsOfCommand("sftp -q -D /usr/lib/openssh/sftp-server -B 261120 -R 64 -b " + batch);
    const double theirCPU = cpuSeconds(RUSAGE_CHILDREN) - childCPUBefore;

    const double mb = static_cast<double>(size) / 1e6;
    std::printf("file %.0f MB\n", mb);
    std::printf("session: %8.1f MB/s, CPU %.2f s (client)\n", mb / ours, ourCPU);
    if (theirs > 0) std::printf("sftp:    %8.1f MB/s, CPU %.2f s (client and server)\n", mb / theirs, theirCPU);
    zorvik::bench::reportRatio("read through the session", ours, "sftp get", theirs);
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        auto at = [&](double q) { return latencies[static_cast<std::size_t>(q * static_cast<double>(latencies.size() - 1))]; };
        std::printf("interactive lstat during transfer: n=%zu p50 %.2f ms p99 %.2f ms\n", latencies.size(), at(0.5), at(0.99));
    }
    std::filesystem::remove(target);
    std::filesystem::remove(work + "/theirs.bin");
    return 0;
}
