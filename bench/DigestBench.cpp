// Streaming SHA-256 of a large file against sha256sum.
// Usage: DigestBench [file]   (without a file, a 1 GiB file is made in /tmp and removed after)

#include "BenchSupport.h"

#include "FileKitCore/StreamingDigest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace zorvik::filekitcore;
using namespace zorvik::filekitcore::StreamingDigest;

namespace {

constexpr std::size_t kBlock = 256 * 1024;

bool makeFile(const std::string& path, std::size_t bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    std::vector<std::uint8_t> chunk(1 << 20);
    std::mt19937_64 random(7);
    for (auto& b : chunk) b = static_cast<std::uint8_t>(random());
    for (std::size_t done = 0; done < bytes; done += chunk.size()) {
        if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) {
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

BlockInput fileInput(const std::string& path, int fd) {
    return {FSPath::local(path), [fd](std::stop_token) -> std::expected<std::optional<Block>, AnyError> {
                Block block(kBlock);
                ssize_t n = ::read(fd, block.data(), block.size());
                if (n < 0) return std::unexpected(AnyError(PosixError(errno)));
                if (n == 0) return std::nullopt;
                block.resize(static_cast<std::size_t>(n));
                return block;
            }};
}

}  // namespace

int main(int argc, char** argv) {
    std::string path = argc > 1 ? argv[1] : "/tmp/zorvik-digest-bench.bin";
    const bool own = argc <= 1;
    if (own && !makeFile(path, std::size_t{1} << 30)) {
        std::fprintf(stderr, "cannot make %s\n", path.c_str());
        return 1;
    }
    // Warm the page cache for both contenders.
    zorvik::bench::secondsOfCommand("cat '" + path + "'");

    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        std::perror(path.c_str());
        return 1;
    }
    std::int64_t total = 0;
    bool ok = false;
    double ours = zorvik::bench::secondsOf([&] {
        auto digest = sha256(fileInput(path, fd), [&](std::int64_t n) { total += n; }, {});
        ok = digest.has_value();
    });
    ::close(fd);
    double theirs = zorvik::bench::secondsOfCommand("sha256sum '" + path + "'");
    std::printf("SHA-256 of %lld bytes (%s)\n", static_cast<long long>(total), ok ? "ok" : "FAILED");
    zorvik::bench::reportRatio("streaming SHA-256", ours, "sha256sum", theirs);
    if (own) ::unlink(path.c_str());
    return ok ? 0 : 1;
}
