#include "ArchiveFS/Backend/ArchiveFileSystem.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "Commands/ArchiveBook.h"
#include "Commands/CompareEngine/ArchiveCompareSupport.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/RoutingFileSystem.h"
#include "FileKitCore/StreamingDigest.h"
#include "FileKitCore/Uuid.h"
#include "LocalFS/LocalFS.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace ZORVIK_UNITY_ID {

using namespace zorvik;
using commands::ArchiveCompareFacts;
using commands::ArchiveCompareSupport;
using commands::ArchiveServerCheckError;
using filekitcore::AnyError;
using filekitcore::ArchiveID;
using filekitcore::FSEndpoint;
using filekitcore::FSPath;
using filekitcore::TaskContext;
using filekitcore::StreamingDigest::ReadFailure;

// Waits for a condition on another thread, giving up after a bounded time.
bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

class ArchiveCompareSupportTest : public ::testing::Test {
protected:
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zorvik-cmp-arch-" + filekitcore::Uuid::random().text());
    std::shared_ptr<archivefs::ArchiveRegistry> registry = std::make_shared<archivefs::ArchiveRegistry>();
    std::shared_ptr<localfs::LocalFS> local = std::make_shared<localfs::LocalFS>(nullptr);
    std::shared_ptr<archivefs::ArchiveFileSystem> archiveFS = std::make_shared<archivefs::ArchiveFileSystem>(
        registry, local, archivefs::ArchiveIndexBuilder::PartialPolicy::standard(), std::chrono::seconds(1),
        std::chrono::milliseconds(250));
    std::shared_ptr<filekitcore::RoutingFileSystem> fs =
        std::make_shared<filekitcore::RoutingFileSystem>(local, nullptr, archiveFS);

    ArchiveCompareSupportTest() {
        std::filesystem::create_directories(dir / "src" / "docs");
        write("src/a.txt", "alpha contents");
        write("src/b.txt", std::string(300'000, 'b'));  // more than one pass buffer
        write("src/docs/c.txt", "charlie");
        write("src/empty.txt", "");
        std::filesystem::create_hard_link(dir / "src" / "a.txt", dir / "src" / "link.txt");
    }
    ~ArchiveCompareSupportTest() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    void write(const std::string& relative, const std::string& text) {
        std::ofstream(dir / relative, std::ios::binary) << text;
    }
    void run(const std::string& command) {
        const std::string full = "cd '" + (dir / "src").string() + "' && " + command + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(full.c_str()), 0) << command;
    }
    std::string file(const std::string& name) const { return (dir / name).string(); }
    FSPath localPath(const std::string& relative) const { return FSPath::local(file(relative)); }

    ArchiveID registered(const std::string& name, std::optional<ArchiveID> parent = std::nullopt,
                         std::optional<FSPath> origin = std::nullopt) {
        auto id = registry->registerArchive(origin.value_or(localPath(name)), dir / name, parent);
        EXPECT_TRUE(id.has_value());
        return id.value_or(ArchiveID());
    }
    static FSPath inside(const ArchiveID& id, std::vector<std::string> components) {
        return FSPath(FSEndpoint::archive(id), std::move(components), true);
    }
    std::expected<bool, AnyError> equal(ArchiveCompareSupport& support, const FSPath& a, const FSPath& b,
                                        const ArchiveCompareSupport::Progress& progress = {}) {
        auto size = fs->stat(a);
        EXPECT_TRUE(size.has_value());
        return support.contentEqual(a, b, size ? size->logicalSize : 0, *fs, progress);
    }
};

TEST_F(ArchiveCompareSupportTest, OneTarPassPerRunAnswersEveryPairByDigest) {
    run("bsdtar -cf ../t.tar a.txt b.txt docs empty.txt link.txt");
    write("other-a.txt", "alphA contents");  // same size, other bytes
    const ArchiveID id = registered("t.tar");
    ArchiveCompareSupport support(registry);
    support.beginRun();
    ASSERT_TRUE(support.load(id));
    EXPECT_EQ(support.format(id), archivefs::ArchiveFormat::tar);
    EXPECT_EQ(support.archiveBytes(id), static_cast<std::int64_t>(std::filesystem::file_size(dir / "t.tar")));
    EXPECT_FALSE(support.isTruncated(id));

    std::atomic<std::int64_t> firstProgress{0};
    EXPECT_EQ(equal(support, localPath("src/b.txt"), inside(id, {"b.txt"}), [&](std::int64_t n) { firstProgress += n; }),
              true);
    // The local file, and the pass over every file entry, not only the one asked for.
    EXPECT_EQ(firstProgress.load(), 300'000 + (14 + 300'000 + 7));
    std::atomic<std::int64_t> laterProgress{0};
    const auto counted = [&](std::int64_t n) { laterProgress += n; };
    EXPECT_EQ(equal(support, inside(id, {"a.txt"}), localPath("src/a.txt"), counted), true);
    EXPECT_EQ(equal(support, inside(id, {"docs", "c.txt"}), localPath("src/docs/c.txt"), counted), true);
    EXPECT_EQ(support.contentEqual(inside(id, {"link.txt"}), localPath("src/a.txt"), 14, *fs, counted), true);
    EXPECT_EQ(equal(support, inside(id, {"a.txt"}), localPath("other-a.txt"), counted), false);
    EXPECT_EQ(equal(support, inside(id, {"empty.txt"}), localPath("src/empty.txt"), counted), true);
    EXPECT_EQ(support.passesStarted(), 1);
    // Only the local sides were read again.
    EXPECT_EQ(laterProgress.load(), 14 + 7 + 14 + 14);

    support.endRun();
    support.beginRun();
    ASSERT_TRUE(support.load(id));
    EXPECT_EQ(equal(support, inside(id, {"a.txt"}), localPath("src/a.txt")), true);
    EXPECT_EQ(support.passesStarted(), 2);
}

TEST_F(ArchiveCompareSupportTest, EmptyFilesAreEqualWithoutReading) {
    run("bsdtar -cf ../t.tar empty.txt a.txt");
    const ArchiveID id = registered("t.tar");
    ArchiveCompareSupport support(registry);
    support.beginRun();
    ASSERT_TRUE(support.load(id));
    EXPECT_EQ(support.contentEqual(inside(id, {"empty.txt"}), localPath("src/empty.txt"), 0, *fs, {}), true);
    EXPECT_EQ(support.passesStarted(), 0);
}

TEST_F(ArchiveCompareSupportTest, AFailedPassIsKeptForTheRunAndTriedAgainInTheNext) {
    run("7z a -t7z -m0=copy ../s.7z a.txt b.txt docs");
    // Damage the stored data of b.txt (the packed stream lies before the headers at the end).
    {
        std::fstream f(file("s.7z"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(32 + 100'000);
        f.write("XXXX", 4);
    }
    const ArchiveID id = registered("s.7z");
    ArchiveCompareSupport support(registry);
    support.beginRun();
    ASSERT_TRUE(support.load(id));
    EXPECT_EQ(support.format(id), archivefs::ArchiveFormat::sevenZip);
    auto first = equal(support, inside(id, {"a.txt"}), localPath("src/a.txt"));
    ASSERT_FALSE(first.has_value());
    EXPECT_FALSE(first.error().isCancellation());
    auto second = equal(support, inside(id, {"docs", "c.txt"}), localPath("src/docs/c.txt"));
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), first.error());
    EXPECT_EQ(support.passesStarted(), 1);

    support.beginRun();
    ASSERT_TRUE(support.load(id));
    EXPECT_FALSE(equal(support, inside(id, {"a.txt"}), localPath("src/a.txt")).has_value());
    EXPECT_EQ(support.passesStarted(), 2);
}

TEST_F(ArchiveCompareSupportTest, AnArchiveReplacedDuringThePassFails) {
    run("bsdtar -cf ../t.tar a.txt b.txt");
    const ArchiveID id = registered("t.tar");
    run("bsdtar -cf ../u.tar b.txt a.txt docs");
    ArchiveCompareSupport support(registry);
    support.beginRun();
    ASSERT_TRUE(support.load(id));
    bool replaced = false;
    auto result = equal(support, inside(id, {"a.txt"}), localPath("src/a.txt"), [&](std::int64_t) {
        if (!replaced) std::filesystem::rename(dir / "u.tar", dir / "t.tar");
        replaced = true;
    });
    ASSERT_FALSE(result.has_value());
    ASSERT_NE(result.error().as<archivefs::ArchiveError>(), nullptr) << result.error().describe();
    EXPECT_EQ(result.error().as<archivefs::ArchiveError>()->kind, archivefs::ArchiveError::Kind::fileChanged);
}

TEST_F(ArchiveCompareSupportTest, CancellingTheOnlyWaiterStopsThePassAndALaterRequestStartsAgain) {
    run("bsdtar -cf ../t.tar b.txt a.txt");
    const ArchiveID id = registered("t.tar");
    ArchiveCompareSupport support(registry);
    support.beginRun();
    ASSERT_TRUE(support.load(id));

    const TaskContext waiter = TaskContext::makeRoot();
    std::optional<std::expected<bool, AnyError>> result;
    std::thread thread([&] {
        TaskContext::Scope scope(waiter);
        result = equal(support, inside(id, {"a.txt"}), localPath("src/a.txt"), [&](std::int64_t) {
            // On the pass's thread: stop the waiter and hold the pass until the stop reached it.
            waiter.requestStop();
            EXPECT_TRUE(eventually([] { return TaskContext::current().stopRequested(); }));
        });
    });
    thread.join();
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->has_value());
    EXPECT_TRUE(result->error().isCancellation());

    EXPECT_EQ(equal(support, inside(id, {"a.txt"}), localPath("src/a.txt")), true);
    EXPECT_EQ(support.passesStarted(), 2);
}

TEST_F(ArchiveCompareSupportTest, TwoRequestsForOne7zArchiveShareOnePass) {
    run("7z a -t7z ../s.7z a.txt b.txt docs");
    const ArchiveID id = registered("s.7z");
    ArchiveCompareSupport support(registry);
    support.beginRun();
    ASSERT_TRUE(support.load(id));

    std::atomic<bool> secondAsking{false};
    std::atomic<std::int64_t> firstProgress{0};
    std::atomic<std::int64_t> secondProgress{0};
    std::optional<std::expected<bool, AnyError>> first, second;
    std::thread a([&] {
        first = equal(support, inside(id, {"b.txt"}), localPath("src/b.txt"), [&](std::int64_t n) {
            // Keep the pass running until the second request is on its way.
            if (firstProgress.fetch_add(n) == 0) {
                EXPECT_TRUE(eventually([&] { return secondAsking.load(); }));
            }
        });
    });
    ASSERT_TRUE(eventually([&] { return firstProgress.load() > 0; }));
    std::thread b([&] {
        secondAsking = true;
        second = support.contentEqual(inside(id, {"docs", "c.txt"}), inside(id, {"docs", "c.txt"}), 7, *fs,
                                      [&](std::int64_t n) { secondProgress += n; });
    });
    a.join();
    b.join();
    EXPECT_EQ(first, (std::expected<bool, AnyError>(true)));
    EXPECT_EQ(second, (std::expected<bool, AnyError>(true)));
    EXPECT_EQ(support.passesStarted(), 1);
    EXPECT_EQ(firstProgress.load(), (14 + 300'000 + 7) + 300'000);
    EXPECT_EQ(secondProgress.load(), 0);
}

TEST_F(ArchiveCompareSupportTest, ZipPairsAreStreamedAndReadAnUnverifiedEntryToItsEnd) {
    run("zip -q -r ../z.zip a.txt b.txt docs");
    run("zip -q -P geheim ../e.zip b.txt");
    write("other-b.txt", "B" + std::string(299'999, 'b'));
    const ArchiveID plain = registered("z.zip");
    const ArchiveID encrypted = registered("e.zip");
    ArchiveCompareSupport support(registry);
    support.beginRun();
    ASSERT_TRUE(support.load(plain));
    ASSERT_TRUE(support.load(encrypted));
    EXPECT_EQ(equal(support, inside(plain, {"b.txt"}), localPath("src/b.txt")), true);
    EXPECT_EQ(equal(support, inside(plain, {"docs", "c.txt"}), localPath("src/docs/c.txt")), true);
    EXPECT_EQ(equal(support, inside(plain, {"b.txt"}), localPath("other-b.txt")), false);
    EXPECT_EQ(support.passesStarted(), 0);

    auto index = registry->index(encrypted, archivefs::ArchiveIndexBuilder::PartialPolicy::standard());
    ASSERT_TRUE(index.has_value());
    const archivefs::ArchiveIndexEntry* entry = (*index)->entryAt({"b.txt"});
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->isEncrypted);
    const std::int64_t position = entry->streamPosition.value();
    registry->assignUnprovenPassphrase(archivefs::ArchivePassphrase::make("geheim"), encrypted, {position});
    ASSERT_FALSE(registry->passphrases().assignment(position, encrypted)->verified);

    // The first bytes differ, yet the entry is read through: that proves its pass phrase.
    EXPECT_EQ(equal(support, inside(encrypted, {"b.txt"}), localPath("other-b.txt")), false);
    EXPECT_TRUE(registry->passphrases().assignment(position, encrypted)->verified);
}

TEST_F(ArchiveCompareSupportTest, UnlockingAsksOnlyForEncryptedFilesBelowTheRoot) {
    run("zip -q -r -P geheim ../e.zip docs b.txt");
    const ArchiveID id = registered("e.zip");
    std::vector<std::vector<std::string>> asked;
    bool answer = true;
    ArchiveCompareSupport support(registry, {}, [&](const ArchiveID& archive, const std::vector<archivefs::ArchiveIndexEntry>& entries) {
        EXPECT_EQ(archive, id);
        for (const auto& e : entries) asked.push_back(e.path);
        return answer;
    });
    support.beginRun();
    EXPECT_TRUE(support.unlockContent(id, {}).has_value());  // not loaded yet: nothing asked
    EXPECT_TRUE(asked.empty());
    ASSERT_TRUE(support.load(id));
    EXPECT_TRUE(support.unlockContent(id, {"docs"}).has_value());
    EXPECT_EQ(asked, (std::vector<std::vector<std::string>>{{"docs", "c.txt"}}));
    answer = false;
    auto refused = support.unlockContent(id, {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().isCancellation());
}

TEST_F(ArchiveCompareSupportTest, FactsOfListedEntries) {
    run("zip -q -X ../x.zip a.txt");
    run("zip -q ../t.zip a.txt");
    run("bsdtar -cf ../t.tar a.txt");
    const ArchiveID noTimeField = registered("x.zip");
    const ArchiveID withTimeField = registered("t.zip");
    const ArchiveID tar = registered("t.tar");
    const ArchiveID notLoaded = registered("t.tar", std::nullopt, localPath("elsewhere.tar"));
    ArchiveCompareSupport support(registry);
    support.beginRun();
    for (const ArchiveID& id : {noTimeField, withTimeField, tar}) ASSERT_TRUE(support.load(id));

    const auto factsOf = [&](const ArchiveID& id) {
        const FSPath at = inside(id, {"a.txt"});
        auto item = fs->stat(at);
        EXPECT_TRUE(item.has_value());
        return item ? support.facts(*item, at) : std::nullopt;
    };
    ArchiveCompareFacts localTime;
    localTime.hasLocalTime = true;
    EXPECT_EQ(factsOf(noTimeField), localTime);
    EXPECT_EQ(factsOf(withTimeField), ArchiveCompareFacts{});
    EXPECT_EQ(factsOf(tar), ArchiveCompareFacts{});
    auto listedInTar = fs->stat(inside(tar, {"a.txt"}));
    ASSERT_TRUE(listedInTar.has_value());
    EXPECT_EQ(support.facts(*listedInTar, inside(notLoaded, {"a.txt"})), std::nullopt);
    EXPECT_EQ(support.facts(*listedInTar, localPath("src/a.txt")), std::nullopt);
    // An item of another entry at that path is not this entry.
    auto other = fs->stat(inside(withTimeField, {"a.txt"}));
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(support.facts(*other, inside(tar, {"a.txt"})), std::nullopt);
}

TEST_F(ArchiveCompareSupportTest, ServerCheckWithoutAnInjectedCheck) {
    run("bsdtar -cf ../t.tar a.txt");
    run("zip -q ../inner.zip a.txt");
    const ArchiveID outer = registered("t.tar");
    const ArchiveID nested = registered("inner.zip", outer, inside(outer, {"inner.zip"}));
    ArchiveCompareSupport support(registry);
    EXPECT_EQ(support.verifyServer(outer), std::nullopt);
    EXPECT_EQ(support.verifyServer(nested), ArchiveServerCheckError::unreachable(std::nullopt));
    EXPECT_EQ(support.verifyServer(ArchiveID()), std::nullopt);  // unknown to the registry
    EXPECT_EQ(support.origin(nested), inside(outer, {"inner.zip"}));
    EXPECT_EQ(support.outermostOrigin(nested), localPath("t.tar"));

    ArchiveCompareSupport checked(registry, [](const ArchiveID&) { return ArchiveServerCheckError::changed(); });
    EXPECT_EQ(checked.verifyServer(outer), ArchiveServerCheckError::changed());
}

TEST_F(ArchiveCompareSupportTest, AnEntryWithoutARecordedSizeFailsBeforeReadingAndACutIndexDoesNotLoad) {
    run("gzip -k docs/c.txt && mv docs/c.txt.gz ../c.txt.gz");
    run("bsdtar -cf ../t.tar a.txt b.txt && cp ../t.tar ../cut.tar && truncate -s 100000 ../cut.tar");
    const ArchiveID raw = registered("c.txt.gz");
    const ArchiveID cut = registered("cut.tar");
    ArchiveCompareSupport support(registry);
    support.beginRun();
    EXPECT_FALSE(support.load(cut));
    EXPECT_EQ(support.format(cut), std::nullopt);
    ASSERT_TRUE(support.load(raw));
    EXPECT_EQ(support.format(raw), archivefs::ArchiveFormat::raw);

    const FSPath entry = inside(raw, {"c.txt"});
    auto item = fs->stat(entry);
    ASSERT_TRUE(item.has_value());
    ArchiveCompareFacts unknownSize;
    unknownSize.hasUnknownSize = true;
    EXPECT_EQ(support.facts(*item, entry), unknownSize);
    for (const std::int64_t size : {std::int64_t{7}, std::int64_t{0}}) {
        auto result = support.contentEqual(localPath("src/docs/c.txt"), entry, size, *fs, {});
        ASSERT_FALSE(result.has_value());
        const auto* failure = result.error().as<ReadFailure>();
        ASSERT_NE(failure, nullptr) << result.error().describe();
        EXPECT_EQ(failure->path, entry);
        EXPECT_EQ(result.error().errnoValue(), EIO);
    }
    EXPECT_EQ(support.passesStarted(), 0);
}

}  // namespace ZORVIK_UNITY_ID
