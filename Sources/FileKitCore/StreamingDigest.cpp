#include "FileKitCore/StreamingDigest.h"

#include "FileKitCore/FileSystem.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <memory>
#include <system_error>
#include <utility>

namespace zorvik::filekitcore::StreamingDigest {

std::string ReadFailure::describe() const {
    return fmt::format("reading {} failed: {}", path.posix(), underlying.describe());
}

namespace {

using PullResult = std::expected<std::optional<Block>, AnyError>;

// One file being read: labels the stream's failures with the file's path.
class BlockSource {
public:
    explicit BlockSource(BlockInput input) : input_(std::move(input)) {}

    PullResult next(std::stop_token stop) {
        PullResult r = input_.pull ? input_.pull(stop) : PullResult(std::nullopt);
        if (r) return r;
        if (r.error().isCancellation()) return std::unexpected(AnyError(CancellationError{}));
        return std::unexpected(AnyError(ReadFailure(input_.path, std::move(r.error()))));
    }

private:
    BlockInput input_;
};

struct BothBlocks {
    std::optional<Block> a;
    std::optional<Block> b;
};

// Reads the next block of both sides at once: B on a helper thread, A on this one. When A
// fails, B's read is stopped and awaited and A's error wins.
std::expected<BothBlocks, AnyError> readBoth(BlockSource& a, BlockSource& b, std::stop_token stop) {
    std::stop_source stopB;
    std::stop_callback forward(stop, [&stopB] { stopB.request_stop(); });
    std::future<PullResult> pendingB;
    try {
        pendingB = std::async(std::launch::async, [&b, token = stopB.get_token()] { return b.next(token); });
    } catch (const std::system_error&) {
        // No thread to be had: read the two one after the other.
    }
    PullResult ra = a.next(stop);
    if (!ra) {
        stopB.request_stop();
        if (pendingB.valid()) pendingB.wait();
        return std::unexpected(std::move(ra.error()));
    }
    PullResult rb = pendingB.valid() ? pendingB.get() : b.next(stopB.get_token());
    if (!rb) return std::unexpected(std::move(rb.error()));
    return BothBlocks{std::move(*ra), std::move(*rb)};
}

bool bytesEqual(const Block& a, std::size_t offsetA, const Block& b, std::size_t offsetB, std::size_t count) {
    return std::memcmp(a.data() + offsetA, b.data() + offsetB, count) == 0;
}

struct EvpDigestFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

std::expected<Digest, AnyError> sha256(BlockInput input, const Progress& progress, std::stop_token stop) {
    std::unique_ptr<EVP_MD_CTX, EvpDigestFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::unexpected(AnyError(PosixError(ENOMEM)));
    BlockSource source(std::move(input));
    for (;;) {
        PullResult r = source.next(stop);
        if (!r) return std::unexpected(std::move(r.error()));
        if (!*r) break;
        if (stop.stop_requested()) return std::unexpected(AnyError(CancellationError{}));
        const Block& block = **r;
        if (!block.empty()) EVP_DigestUpdate(ctx.get(), block.data(), block.size());
        if (progress) progress(static_cast<std::int64_t>(block.size()));
    }
    if (stop.stop_requested()) return std::unexpected(AnyError(CancellationError{}));
    Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1 || length != digest.size())
        return std::unexpected(AnyError(PosixError(EIO)));
    return digest;
}

std::expected<bool, AnyError> sameContent(BlockInput inputA, BlockInput inputB, const Progress& progress,
                                          std::stop_token stop) {
    BlockSource sourceA(std::move(inputA));
    BlockSource sourceB(std::move(inputB));

    struct Side {
        Block block;
        std::size_t offset = 0;
        bool ended = false;     // the stream returned nothing
        bool finished = false;  // ended and its block consumed
        std::size_t left() const { return block.size() - offset; }
    };
    Side a, b;
    bool aNeedsBlock = true;

    // What the last fetch brought: per side, nothing read, a block, or the stream's end.
    std::optional<std::optional<Block>> arrivedA, arrivedB;
    auto readA = [&]() -> std::optional<AnyError> {
        PullResult r = sourceA.next(stop);
        if (!r) return std::move(r.error());
        arrivedA = std::move(*r);
        return std::nullopt;
    };
    auto readB = [&]() -> std::optional<AnyError> {
        PullResult r = sourceB.next(stop);
        if (!r) return std::move(r.error());
        arrivedB = std::move(*r);
        return std::nullopt;
    };
    auto readBothSides = [&]() -> std::optional<AnyError> {
        auto r = readBoth(sourceA, sourceB, stop);
        if (!r) return std::move(r.error());
        arrivedA = std::move(r->a);
        arrivedB = std::move(r->b);
        return std::nullopt;
    };
    auto takeIn = [&](Side& side, std::optional<std::optional<Block>>& arrived) {
        if (!arrived) return;
        if (*arrived) {
            side.block = std::move(**arrived);
            side.offset = 0;
            if (progress) progress(static_cast<std::int64_t>(side.block.size()));
        } else {
            side.ended = true;
            side.finished = true;
        }
        arrived.reset();
    };

    if (auto e = readBothSides()) return std::unexpected(std::move(*e));
    for (;;) {
        if (stop.stop_requested()) return std::unexpected(AnyError(CancellationError{}));
        takeIn(a, arrivedA);
        takeIn(b, arrivedB);

        const std::size_t n = std::min(a.left(), b.left());
        if (n > 0) {
            if (!bytesEqual(a.block, a.offset, b.block, b.offset, n)) return false;
            a.offset += n;
            b.offset += n;
        }

        if (a.finished && a.left() == 0 && b.left() > 0) return false;
        if (a.finished && b.finished && a.left() == 0 && b.left() == 0) return true;
        if (!a.finished && b.finished && b.left() == 0 && a.left() > 0) return false;

        if (a.left() == 0) {
            a.finished = a.ended;
            aNeedsBlock = !a.ended;
        } else {
            aNeedsBlock = false;
        }

        std::optional<AnyError> failure;
        if (b.left() > 0) {
            if (aNeedsBlock) failure = readA();
        } else if (aNeedsBlock) {
            if (b.ended) {
                b.finished = true;
                failure = readA();
            } else {
                failure = readBothSides();
            }
        } else if (b.ended) {
            b.finished = true;
        } else {
            failure = readB();
        }
        if (failure) return std::unexpected(std::move(*failure));
    }
}

namespace {

// Pulls a backend's read stream; the stream lives as long as the pull function.
BlockInput inputFrom(const FSPath& file, FileSystem& fs) {
    auto stream = std::make_shared<BlockStream>(fs.readContents(file));
    return BlockInput{file, [stream](std::stop_token stop) { return stream->next(stop); }};
}

}  // namespace

std::expected<Digest, AnyError> sha256(const FSPath& file, FileSystem& fs, const Progress& progress,
                                       std::stop_token stop) {
    return sha256(inputFrom(file, fs), progress, std::move(stop));
}

std::expected<bool, AnyError> sameContent(const FSPath& a, const FSPath& b, FileSystem& fs, const Progress& progress,
                                          std::stop_token stop) {
    return sameContent(inputFrom(a, fs), inputFrom(b, fs), progress, std::move(stop));
}

}  // namespace zorvik::filekitcore::StreamingDigest
