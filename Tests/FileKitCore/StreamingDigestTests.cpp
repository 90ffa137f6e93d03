#include "FileKitCore/StreamingDigest.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace zorvik::filekitcore {
namespace ZORVIK_UNITY_ID {

using namespace StreamingDigest;

struct NoErrnoError final : ErrorOf<NoErrnoError> {
    std::string describe() const override { return "no errno"; }
    bool operator==(const NoErrnoError&) const { return true; }
};

// A scripted block stream: hands out its blocks, then fails (when a failure is set) or ends.
// Counts every pull.
struct ScriptedStream {
    std::vector<Block> blocks;
    std::optional<AnyError> failure;
    std::size_t next = 0;
    int pulls = 0;

    BlockInput input(std::string_view path) {
        return {FSPath::local(path), [this](std::stop_token) -> std::expected<std::optional<Block>, AnyError> {
                    ++pulls;
                    if (next < blocks.size()) return blocks[next++];
                    if (failure) return std::unexpected(*failure);
                    return std::nullopt;
                }};
    }
};

Block bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<Block> blocksOf(std::initializer_list<std::string_view> parts) {
    std::vector<Block> out;
    for (auto p : parts) out.push_back(bytes(p));
    return out;
}

// Cuts `data` into blocks whose sizes cycle through `sizes` (zero gives an empty block).
std::vector<Block> cut(const std::string& data, const std::vector<std::size_t>& sizes) {
    std::vector<Block> out;
    std::size_t pos = 0, i = 0;
    while (pos < data.size()) {
        const std::size_t n = std::min(sizes[i++ % sizes.size()], data.size() - pos);
        out.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(pos), data.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
    }
    return out;
}

std::string hex(const Digest& d) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : d) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

TEST(StreamingDigest, Sha256KnownVectorsAcrossBlockBoundaries) {
    struct Case {
        std::string data;
        std::string digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    const std::vector<std::vector<std::size_t>> splits = {{1 << 20}, {1}, {0, 63, 1, 65, 0, 7}, {4093, 0, 55}};
    for (const Case& c : cases) {
        for (const auto& sizes : splits) {
            SCOPED_TRACE(::testing::Message() << "size " << c.data.size() << " first block " << sizes[0]);
            ScriptedStream s;
            s.blocks = cut(c.data, sizes);
            std::int64_t reported = 0;
            int calls = 0;
            auto r = sha256(s.input("f"), [&](std::int64_t n) { reported += n, ++calls; }, {});
            ASSERT_TRUE(r) << r.error().describe();
            EXPECT_EQ(hex(*r), c.digest);
            EXPECT_EQ(reported, static_cast<std::int64_t>(c.data.size()));
            EXPECT_EQ(calls, static_cast<int>(s.blocks.size()));
        }
    }
}

TEST(StreamingDigest, Sha256Failures) {
    {
        ScriptedStream s;
        s.blocks = blocksOf({"ab"});
        s.failure = PosixError(ENOTCONN);
        auto r = sha256(s.input("/srv/a"), {}, {});
        ASSERT_FALSE(r);
        const auto* f = r.error().as<ReadFailure>();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->path, FSPath::local("/srv/a"));
        EXPECT_EQ(r.error().errnoValue(), ENOTCONN);
    }
    {
        ScriptedStream s;
        s.failure = NoErrnoError{};
        auto r = sha256(s.input("x"), {}, {});
        ASSERT_FALSE(r);
        ASSERT_TRUE(r.error().is<ReadFailure>());
        EXPECT_EQ(r.error().errnoValue(), EIO);
    }
    {
        // A stream that ends in a cancellation error is a cancellation, not a read failure.
        ScriptedStream s;
        s.failure = CancellationError{};
        auto r = sha256(s.input("x"), {}, {});
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().isCancellation());
    }
    {
        // A stop requested while reading ends the digest at the next block.
        ScriptedStream s;
        s.blocks = blocksOf({"a", "b", "c", "d"});
        std::stop_source stop;
        auto r = sha256(s.input("x"), [&](std::int64_t) { stop.request_stop(); }, stop.get_token());
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().isCancellation());
        EXPECT_EQ(s.pulls, 2);
    }
}

TEST(StreamingDigest, SameContentStopsAtTheFirstDifference) {
    struct Case {
        std::string name;
        std::vector<Block> a, b;
        bool same;
        int pullsA, pullsB;
    };
    const Case cases[] = {
        {"two empty files", {}, {}, true, 1, 1},
        {"only empty blocks", blocksOf({"", ""}), blocksOf({""}), true, 3, 2},
        {"equal, blocks of different sizes", blocksOf({"hel", "lo w", "orld"}), blocksOf({"h", "ello world"}), true, 4, 3},
        {"equal with empty blocks between", blocksOf({"ab", "", "cd"}), blocksOf({"", "a", "bcd", ""}), true, 4, 5},
        {"extra trailing byte on A", blocksOf({"abc", "d"}), blocksOf({"abc"}), false, 2, 2},
        {"extra trailing byte on B", blocksOf({"ab", "c"}), blocksOf({"a", "bcd"}), false, 3, 2},
        {"difference in the first block", blocksOf({"aXc", "def", "ghi"}), blocksOf({"abc", "def", "ghi"}), false, 1, 1},
        {"misaligned with empty blocks", blocksOf({"ab", "", "cd", "ef"}), blocksOf({"a", "", "bcX", "ef"}), false, 3, 3},
        {"difference right after a boundary", blocksOf({"abc", "Xef", "gh"}), blocksOf({"abcd", "ef", "gh"}), false, 2, 1},
        {"B ends while A has bytes", blocksOf({"abcd"}), blocksOf({"ab", ""}), false, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedStream a, b;
        a.blocks = c.a;
        b.blocks = c.b;
        std::int64_t reported = 0;
        auto r = sameContent(a.input("a"), b.input("b"), [&](std::int64_t n) { reported += n; }, {});
        ASSERT_TRUE(r) << r.error().describe();
        EXPECT_EQ(*r, c.same);
        EXPECT_EQ(a.pulls, c.pullsA);
        EXPECT_EQ(b.pulls, c.pullsB);
        if (c.same) {
            std::int64_t total = 0;
            for (const auto& blk : c.a) total += static_cast<std::int64_t>(blk.size());
            EXPECT_EQ(reported, 2 * total);
        }
    }
}

TEST(StreamingDigest, SameContentFailuresNameTheFailingSide) {
    struct Case {
        std::string name;
        std::vector<Block> a, b;
        std::optional<AnyError> failA, failB;
        std::string path;
        int err;
    };
    const Case cases[] = {
        {"second file fails at once", blocksOf({"abc"}), {}, std::nullopt, PosixError(EACCES), "/b", EACCES},
        {"second file fails later", blocksOf({"abcdef"}), blocksOf({"abc"}), std::nullopt, PosixError(ETIMEDOUT), "/b", ETIMEDOUT},
        {"first file fails, error without errno", {}, blocksOf({"abc"}), NoErrnoError{}, std::nullopt, "/a", EIO},
        {"both fail: the first file's error", {}, {}, PosixError(ENOENT), PosixError(EACCES), "/a", ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedStream a, b;
        a.blocks = c.a;
        a.failure = c.failA;
        b.blocks = c.b;
        b.failure = c.failB;
        auto r = sameContent(a.input("/a"), b.input("/b"), {}, {});
        ASSERT_FALSE(r);
        const auto* f = r.error().as<ReadFailure>();
        ASSERT_NE(f, nullptr) << r.error().describe();
        EXPECT_EQ(f->path.posix(), c.path);
        EXPECT_EQ(r.error().errnoValue(), c.err);
    }
}

TEST(StreamingDigest, SameContentCancellation) {
    {
        // Stop requested during the comparison: cancellation at the next block, no result.
        ScriptedStream a, b;
        a.blocks = blocksOf({"a", "b", "c", "d"});
        b.blocks = a.blocks;
        std::stop_source stop;
        auto r = sameContent(a.input("a"), b.input("b"), [&](std::int64_t) { stop.request_stop(); }, stop.get_token());
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().isCancellation());
        // The stop came with the first blocks; the pass that took them in still fetched the next.
        EXPECT_EQ(a.pulls, 2);
        EXPECT_EQ(b.pulls, 2);
    }
    {
        // A stream failing with a cancellation error is a cancellation, not a read failure.
        ScriptedStream a, b;
        a.blocks = blocksOf({"abc"});
        b.failure = CancellationError{};
        auto r = sameContent(a.input("a"), b.input("b"), {}, {});
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().isCancellation());
    }
    {
        // When the first file fails, the second file's pending read is stopped and awaited.
        ScriptedStream a;
        a.failure = PosixError(EIO);
        std::mutex m;
        std::condition_variable_any cv;
        bool bSawStop = false;
        BlockInput b{FSPath::local("b"), [&](std::stop_token token) -> std::expected<std::optional<Block>, AnyError> {
                         std::unique_lock lock(m);
                         cv.wait(lock, token, [] { return false; });
                         bSawStop = token.stop_requested();
                         return std::unexpected(AnyError(CancellationError{}));
                     }};
        auto r = sameContent(a.input("a"), std::move(b), {}, {});
        ASSERT_FALSE(r);
        ASSERT_TRUE(r.error().is<ReadFailure>());
        EXPECT_EQ(r.error().as<ReadFailure>()->path, FSPath::local("a"));
        EXPECT_TRUE(bSawStop);
    }
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::filekitcore

#include "FileKitCore/Support/MemoryFileSystem.h"

namespace ZORVIK_UNITY_ID {

using namespace zorvik::filekitcore;
using namespace zorvik::filekitcore::StreamingDigest;

TEST(StreamingDigestFrontEnd, ReadsThroughTheBackendStream) {
    zorvik::testsupport::MemoryFileSystem fs;
    FSPath a = FSPath::local("/a"), b = FSPath::local("/b"), c = FSPath::local("/c"), missing = FSPath::local("/x");
    fs.putFile(a, "abc");
    fs.putFile(b, "abc");
    fs.putFile(c, "abd");
    auto digest = sha256(a, fs, {}, {});
    ASSERT_TRUE(digest);
    EXPECT_EQ((*digest)[0], 0xba);  // SHA-256("abc") = ba7816bf…
    EXPECT_EQ(sameContent(a, b, fs, {}, {}).value(), true);
    EXPECT_EQ(sameContent(a, c, fs, {}, {}).value(), false);
    auto failed = sameContent(a, missing, fs, {}, {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().as<ReadFailure>()->path, missing);
    EXPECT_EQ(failed.error().errnoValue(), ENOENT);
}

}  // namespace
