// Reading a file for the editor over a scripted backend: the size before and while the bytes
// arrive, cancellation between chunks, the request lane and link-count wish of every call, and
// the regular-file requirement of the save path.

#include "Commands/Editor/EditorSaver.h"
#include "Commands/Editor/EditorTextCodec.h"
#include "Commands/Support/ScriptedFileSystem.h"

#include <gtest/gtest.h>

#include <map>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using namespace zorvik::filekitcore;
using Bytes = std::vector<std::uint8_t>;

struct Call {
    std::string op;
    std::string path;
    RemoteRequestLane lane;
    bool linkCountWanted;
    bool operator==(const Call&) const = default;
};

class ReadScript : public zorvik::testsupport::ScriptedFileSystem {
public:
    struct Entry {
        std::int64_t listedSize = 0;
        Bytes data;
        std::optional<FileKind> ownershipKind;
        std::optional<FileKind> statKind;  // none: stat fails
        std::size_t chunk = 1 << 20;
    };
    std::map<std::string, Entry> entries;
    std::map<std::string, std::string> links;  // path -> resolved
    std::vector<Call> calls;
    std::function<void(std::size_t chunkIndex)> onChunk;

    void note(const char* op, const FSPath& p) {
        calls.push_back({op, p.posix(), currentRequestLane(), linkCountWanted()});
    }
    FSResult<FSPath> resolvedPath(const FSPath& p) override {
        note("resolvedPath", p);
        auto it = links.find(p.posix());
        return it == links.end() ? p : FSPath(p.endpoint(), it->second);
    }
    FSResult<FileOwnership> ownership(const FSPath& p) override {
        note("ownership", p);
        auto it = entries.find(p.posix());
        if (it == entries.end()) return std::unexpected(ReadError::posix(ENOENT, p));
        return FileOwnership(0, 0, 0644, 1, 1, 1, it->second.listedSize, {1, 2}, std::nullopt, it->second.ownershipKind);
    }
    FSResult<FileItem> stat(const FSPath& p) override {
        note("stat", p);
        auto it = entries.find(p.posix());
        if (it == entries.end() || !it->second.statKind) return std::unexpected(ReadError::posix(EIO, p));
        FileItem item{FileID::pathHash(1), p.lastComponent().value_or(""), FileKind::file, 0, 0, FileTimestamp{}, 0, 1, 0, false, false, std::nullopt, LinkTarget::unknown};
        item.kind = *it->second.statKind;
        return item;
    }
    BlockStream readContents(const FSPath& p) override {
        note("readContents", p);
        auto it = entries.find(p.posix());
        if (it == entries.end()) return BlockStream::failed(ReadError::posix(ENOENT, p));
        auto entry = it->second;
        auto offset = std::make_shared<std::size_t>(0);
        auto index = std::make_shared<std::size_t>(0);
        auto hook = onChunk;
        return makePullStream<Block>([entry, offset, index, hook](std::stop_token) -> StreamNext<Block> {
            if (*offset >= entry.data.size()) return std::optional<Block>();
            const std::size_t n = std::min(entry.chunk, entry.data.size() - *offset);
            Block block(entry.data.begin() + static_cast<std::ptrdiff_t>(*offset),
                        entry.data.begin() + static_cast<std::ptrdiff_t>(*offset + n));
            *offset += n;
            if (hook) hook((*index)++);
            return std::optional<Block>(std::move(block));
        });
    }
};

const FSEndpoint server = FSEndpoint::sftp(SFTPConnectionID());

TEST(EditorReading, sizeLimitsBeforeAndWhileReading) {
    auto fs = std::make_shared<ReadScript>();
    Bytes exactBytes(20'000'000, 'a');
    for (std::size_t i = 19; i < exactBytes.size(); i += 20) exactBytes[i] = '\n';
    fs->entries["/exact"] = {20'000'000, exactBytes, {}, {}, 1 << 20};
    fs->entries["/over"] = {20'000'001, Bytes(), {}, {}, 1 << 20};
    fs->entries["/huge"] = {100'000'000, Bytes(), {}, {}, 1 << 20};
    fs->entries["/grows"] = {100, Bytes(30'000'000, 'b'), {}, {}, 7'000'000};
    fs->entries["/empty"] = {0, Bytes(), {}, {}, 1 << 20};
    const EditorSaver saver(fs);

    auto exact = saver.load(FSPath::local("/exact"));
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->data.size(), 20'000'000u);
    EXPECT_TRUE(EditorTextCodec::decode(exact->data));

    for (auto [path, size] : {std::pair{"/over", 20'000'001}, std::pair{"/huge", 100'000'000}}) {
        fs->calls.clear();
        auto refused = saver.load(FSPath::local(path));
        ASSERT_FALSE(refused);
        ASSERT_TRUE(refused.error().is<EditorLoadRefusal>());
        EXPECT_EQ(*refused.error().as<EditorLoadRefusal>(), EditorLoadRefusal::tooLarge(size));
        // One metadata request and no content request.
        ASSERT_EQ(fs->calls.size(), 2u);
        EXPECT_EQ(fs->calls[1].op, "ownership");
    }

    // The stream delivers more than the listed size: refused at the first chunk past the limit.
    auto grows = saver.load(FSPath::local("/grows"));
    ASSERT_FALSE(grows);
    EXPECT_EQ(*grows.error().as<EditorLoadRefusal>(), EditorLoadRefusal::tooLarge(21'000'000));

    auto empty = saver.load(FSPath::local("/empty"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->data.empty());
    EXPECT_EQ(empty->identity.contentHash, FileIdentity::hash({}));
}

// Large files are digested while they arrive: the digest is the one of every byte read, also
// when the stream brings more or fewer bytes than listed and the buffer has to move.
TEST(EditorReading, digestOfEveryByteRead) {
    auto fs = std::make_shared<ReadScript>();
    struct Case {
        const char* path;
        std::int64_t listedSize;
        std::size_t delivered;
        std::size_t chunk;
    };
    const Case cases[] = {{"/listed", 3'000'000, 3'000'000, 65'536}, {"/more", 1'500'000, 5'000'001, 100'003},
                          {"/fewer", 4'000'000, 1'200'000, 65'536}, {"/smallListed", 10, 2'500'000, 1 << 20},
                          {"/oneChunk", 2'000'000, 2'000'000, 1 << 22}};
    for (const Case& c : cases) {
        Bytes data(c.delivered);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 31 + i / 977) % 251);
        fs->entries[c.path] = {c.listedSize, data, {}, {}, c.chunk};
    }
    const EditorSaver saver(fs);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto loaded = saver.load(FSPath::local(c.path));
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->data, fs->entries[c.path].data);
        EXPECT_EQ(loaded->identity.contentHash, FileIdentity::hash(fs->entries[c.path].data));
    }
}

TEST(EditorReading, lanesLinkCountsAndResolvedTarget) {
    auto fs = std::make_shared<ReadScript>();
    fs->entries["/dest"] = {2, Bytes{'h', 'i'}, {}, {}, 1 << 20};
    fs->links["/link"] = "/dest";
    const EditorSaver saver(fs);

    auto local = saver.load(FSPath::local("/link"));
    ASSERT_TRUE(local);
    EXPECT_EQ(local->target, FSPath::local("/dest"));
    EXPECT_EQ(local->data, (Bytes{'h', 'i'}));
    const auto I = RemoteRequestLane::interactive, J = RemoteRequestLane::job;
    EXPECT_EQ(fs->calls, (std::vector<Call>{{"resolvedPath", "/link", I, false},
                                            {"ownership", "/dest", I, true},
                                            {"readContents", "/dest", I, false}}));
    EXPECT_EQ(currentRequestLane(), I);

    fs->calls.clear();
    auto remote = saver.load(FSPath(server, "/link"));
    ASSERT_TRUE(remote);
    EXPECT_EQ(fs->calls, (std::vector<Call>{{"resolvedPath", "/link", J, false},
                                            {"ownership", "/dest", J, true},
                                            {"readContents", "/dest", J, false}}));
    // Nothing of the lane stays behind.
    EXPECT_EQ(currentRequestLane(), I);
    EXPECT_FALSE(linkCountWanted());
}

TEST(EditorReading, cancellationBetweenChunks) {
    auto fs = std::make_shared<ReadScript>();
    fs->entries["/f"] = {4000, Bytes(4000, 'x'), {}, {}, 1000};
    const EditorSaver saver(fs);
    const auto context = TaskContext::makeRoot();
    std::size_t chunks = 0;
    fs->onChunk = [&](std::size_t i) {
        chunks = i + 1;
        if (i == 1) context.requestStop();
    };
    auto result = saver.load(FSPath::local("/f"), context);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isCancellation());
    EXPECT_EQ(chunks, 2u);
}

TEST(EditorReading, requireRegularFile) {
    auto fs = std::make_shared<ReadScript>();
    fs->entries["/folder"] = {0, {}, FileKind::directory, {}, 1 << 20};
    fs->entries["/fifo"] = {0, {}, std::nullopt, FileKind::other, 1 << 20};
    fs->entries["/statFails"] = {3, Bytes{'a', 'b', 'c'}, std::nullopt, std::nullopt, 1 << 20};
    const EditorSaver saver(fs);

    struct Case {
        const char* path;
        bool remote;
        std::optional<FileKind> refusedAs;
    };
    for (const Case& c : {Case{"/folder", false, FileKind::directory}, Case{"/folder", true, FileKind::directory},
                          Case{"/fifo", false, FileKind::other}, Case{"/fifo", true, std::nullopt},
                          Case{"/statFails", false, std::nullopt}}) {
        SCOPED_TRACE(std::string(c.path) + (c.remote ? " remote" : " local"));
        const FSPath path = c.remote ? FSPath(server, c.path) : FSPath::local(c.path);
        fs->calls.clear();
        auto result = saver.read(path, 100, true);
        if (c.refusedAs) {
            ASSERT_FALSE(result);
            ASSERT_TRUE(result.error().is<NotARegularFile>());
            EXPECT_EQ(result.error().as<NotARegularFile>()->kind, *c.refusedAs);
        } else {
            EXPECT_TRUE(result) << result.error().describe();
        }
        // Only a local entry without a kind in its ownership is looked at with stat.
        const bool statted = std::ranges::any_of(fs->calls, [](const Call& call) { return call.op == "stat"; });
        EXPECT_EQ(statted, !c.remote && std::string(c.path) != "/folder");
    }
    // A load does not look at the kind.
    auto folder = saver.load(FSPath::local("/folder"));
    EXPECT_TRUE(folder);
}

}  // namespace ZORVIK_UNITY_ID
