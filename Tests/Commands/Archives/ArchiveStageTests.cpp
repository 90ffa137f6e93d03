// The window's stager over a fake view-copy cache and a fake server file system, with a manual
// clock: caps, the download question and its estimate, the rate, the holders and their claims,
// and the check of the server file behind an open staged archive.

#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "Commands/Archives/RegistryArchives.h"
#include "Commands/Archives/WindowArchiveStage.h"
#include "Commands/RemoteView/RemoteViewCache.h"
#include "Commands/Support/PumpQueue.h"
#include "Commands/Support/ScriptedFileSystem.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <mutex>
#include <set>
#include <unordered_map>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using namespace zorvik::filekitcore;
namespace archivefs = zorvik::archivefs;

constexpr std::int64_t cap = 17'179'869'184;

// Server files by path: their items, link targets and failures.
class ServerFS final : public zorvik::testsupport::ScriptedFileSystem {
public:
    void put(const FSPath& path, FileItem item) {
        std::lock_guard lock(mutex_);
        items_.insert_or_assign(path, std::move(item));
        failures_.erase(path);
    }
    void fail(const FSPath& path, std::int32_t e) {
        std::lock_guard lock(mutex_);
        failures_.insert_or_assign(path, e);
    }
    void link(const FSPath& path, const FSPath& target) {
        FileItem item;
        item.kind = FileKind::symlink;
        put(path, item);
        std::lock_guard lock(mutex_);
        links_.insert_or_assign(path, target);
    }
    FSResult<FileItem> stat(const FSPath& path) override {
        std::lock_guard lock(mutex_);
        if (auto f = failures_.find(path); f != failures_.end()) return std::unexpected(PosixError(f->second));
        if (auto it = items_.find(path); it != items_.end()) return it->second;
        return std::unexpected(PosixError(ENOENT));
    }
    FSResult<FSPath> resolvedPath(const FSPath& path) override {
        std::lock_guard lock(mutex_);
        if (auto it = links_.find(path); it != links_.end()) return it->second;
        return path;
    }

private:
    std::mutex mutex_;
    std::unordered_map<FSPath, FileItem> items_;
    std::unordered_map<FSPath, std::int32_t> failures_;
    std::unordered_map<FSPath, FSPath> links_;
};

// Counts claims; the fill is scripted.
class FakeCache final : public RemoteViewCache {
public:
    std::mutex mutex;
    std::set<Uuid> claims;
    std::vector<Uuid> released;
    std::optional<RemoteCopy> existing;  // answered by claimStage
    std::function<Result<RemoteCopy>(const FSPath&, const Progress&)> onFill;
    int fills = 0;
    int spaceChecks = 0;

    std::size_t claimCount() {
        std::lock_guard lock(mutex);
        return claims.size();
    }
    Result<std::optional<RemoteCopy>> claimStage(const FSPath&, const Uuid& owner,
                                                 const std::optional<std::string>&) override {
        std::lock_guard lock(mutex);
        claims.insert(owner);
        return existing;
    }
    Result<void> checkStageSpace(std::int64_t) override {
        std::lock_guard lock(mutex);
        ++spaceChecks;
        return {};
    }
    Result<RemoteCopy> fillStage(const FSPath& file, const Uuid& owner, std::int64_t limit,
                                 const std::optional<std::string>& source, const Progress& progress) override {
        {
            std::lock_guard lock(mutex);
            ++fills;
            EXPECT_EQ(limit, cap);
            if (!claims.contains(owner)) return std::unexpected(PosixError(EINVAL));
        }
        if (onFill) return onFill(file, progress);
        return RemoteCopy{"/stage/" + file.lastComponent().value_or("x"), source};
    }
    void releaseStage(const Uuid& owner) override {
        std::lock_guard lock(mutex);
        claims.erase(owner);
        released.push_back(owner);
    }
    Result<std::optional<RemoteCopy>> cachedCopy(const FSPath&, RemoteCopyKind) override { return std::nullopt; }
    Result<void> applyCurrentQuarantine(const FSPath&, const std::string&) override { return {}; }
    void hold(const std::string&) override {}
    void releaseHold(const std::string&) override {}
    void purge(const ViewCopyOrigin&) override {}
    void invalidate(const FSPath&) override {}
};

FileItem fileOf(std::int64_t size, std::int64_t seconds = 1'700'000'000, std::int32_t nanos = 0) {
    FileItem item;
    item.kind = FileKind::file;
    item.logicalSize = size;
    item.modified = FileTimestamp{seconds, nanos};
    return item;
}

class ArchiveStageTest : public ::testing::Test {
protected:
    ManualMainQueue queue;
    WorkerPool workers{"stage-test", 2};
    ManualClock clock;
    std::shared_ptr<ServerFS> fs = std::make_shared<ServerFS>();
    std::shared_ptr<FakeCache> cache = std::make_shared<FakeCache>();
    bool cacheInstalled = true;
    std::shared_ptr<WindowArchiveStage> stage = WindowArchiveStage::make(
        fs, std::make_shared<RegistryArchives>(std::make_shared<archivefs::ArchiveRegistry>()),
        [this]() -> std::shared_ptr<RemoteViewCache> { return cacheInstalled ? cache : nullptr; }, queue, workers,
        clock);
    SFTPConnectionID connection;
    std::vector<ArchiveStageQuestion> questions;

    FSPath server(const std::string& name) const { return FSPath(FSEndpoint::sftp(connection), "/srv/" + name); }

    bool pumpUntil(const std::function<bool()>& done) { return zorvik::testsupport::pumpQueueUntil(queue, done); }
    // Stages the server file to the end; `answer` answers the question, when one comes.
    FSResult<std::string> load(const FSPath& file, std::optional<bool> answer = std::nullopt) {
        std::optional<FSResult<std::string>> result;
        ArchiveStage::Question question;
        if (answer) {
            question = [this, answer](const ArchiveStageQuestion& q, std::function<void(bool)> reply) {
                questions.push_back(q);
                reply(*answer);
            };
        }
        stage->load(file, *file.endpoint().sftpID(), question, {}, {}, [&](FSResult<std::string> r) { result = r; });
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
        return result.value_or(std::unexpected(PosixError(ETIMEDOUT)));
    }
    FSResult<ArchiveStage::InnerCopy> loadInner(const FSPath& entry, std::optional<std::string> token = {}) {
        std::optional<FSResult<ArchiveStage::InnerCopy>> result;
        stage->loadInner(entry, token, {}, {}, [&](FSResult<ArchiveStage::InnerCopy> r) { result = r; });
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
        return result.value_or(std::unexpected(PosixError(ETIMEDOUT)));
    }
    std::optional<ArchiveServerCheckError> verify(const ArchiveID& id) {
        std::optional<std::optional<ArchiveServerCheckError>> verdict;
        stage->verify(id, [&](std::optional<ArchiveServerCheckError> v) { verdict = v; });
        EXPECT_TRUE(pumpUntil([&] { return verdict.has_value(); }));
        return verdict.value_or(ArchiveServerCheckError::unreachable(ETIMEDOUT));
    }
    void settleReleases() {
        pumpUntil([] { return false; });  // bounded: lets chained releases finish
    }
    // The stage error of a failed result, none for success or another error.
    template <class T>
    static std::optional<ArchiveStageError> stageError(const FSResult<T>& r) {
        if (r) return std::nullopt;
        if (auto* e = r.error().template as<ArchiveStageError>()) return *e;
        return std::nullopt;
    }
};

TEST_F(ArchiveStageTest, TheCapHoldsForServerAndInnerArchivesAndRefusesBeforeAnyClaim) {
    fs->put(server("at-cap.zip"), fileOf(cap));
    fs->put(server("beyond.zip"), fileOf(cap + 1));
    const FSPath innerAtCap(FSEndpoint::archive(ArchiveID()), "/a/at-cap.zip");
    const FSPath innerBeyond(innerAtCap.endpoint(), "/a/beyond.zip");
    fs->put(innerAtCap, fileOf(cap));
    fs->put(innerBeyond, fileOf(cap + 1));

    EXPECT_EQ(stageError(load(server("beyond.zip"))), ArchiveStageError::tooLarge(cap + 1, cap));
    EXPECT_EQ(stageError(loadInner(innerBeyond)), ArchiveStageError::innerTooLarge(cap + 1, cap));
    EXPECT_TRUE(cache->released.empty()) << "nothing was claimed, so nothing is given back";
    EXPECT_EQ(cache->claimCount(), 0u);

    ASSERT_TRUE(load(server("at-cap.zip"), true));
    ASSERT_TRUE(loadInner(innerAtCap));
    EXPECT_EQ(cache->fills, 2);
    EXPECT_EQ(cache->claimCount(), 2u) << "both copies stay claimed until adopted or discarded";
}

TEST_F(ArchiveStageTest, AsksFromTheThresholdWithTheEstimateOfTheMeasuredRate) {
    fs->put(server("small.zip"), fileOf(104'857'599));
    fs->put(server("large.zip"), fileOf(104'857'600));
    ASSERT_TRUE(load(server("small.zip"), true));
    EXPECT_TRUE(questions.empty());
    ASSERT_TRUE(load(server("large.zip"), true));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].name, "large.zip");
    EXPECT_EQ(questions[0].size, 104'857'600);
    EXPECT_DOUBLE_EQ(questions[0].seconds, 10.0) << "10 MiB/s without a measurement";
    EXPECT_FALSE(stage->rate(connection)) << "downloads below 1 MiB do not count, the fake fill took no time";

    // 2 MiB in half a second measures 4 MiB/s; a later download below 1 MiB leaves it.
    fs->put(server("two.zip"), fileOf(2'097'152));
    fs->put(server("tiny.zip"), fileOf(1'048'575));
    cache->onFill = [this](const FSPath& file, const RemoteViewCache::Progress&) -> FSResult<RemoteCopy> {
        clock.advance(std::chrono::milliseconds(500));
        return RemoteCopy{"/stage/" + *file.lastComponent(), std::nullopt};
    };
    ASSERT_TRUE(load(server("two.zip")));
    EXPECT_EQ(stage->rate(connection), 4'194'304.0);
    ASSERT_TRUE(load(server("tiny.zip")));
    EXPECT_EQ(stage->rate(connection), 4'194'304.0);
    ASSERT_TRUE(load(server("large.zip"), true));
    EXPECT_DOUBLE_EQ(questions.back().seconds, 25.0);
}

TEST_F(ArchiveStageTest, DurationTexts) {
    struct Case {
        double seconds;
        std::string text;
    };
    for (const auto& c : std::vector<Case>{{59.9, "weniger als 1 Min."},
                                           {60, "etwa 1 Min."},
                                           {61, "etwa 2 Min."},
                                           {std::nan(""), "weniger als 1 Min."},
                                           {629'145'600.0 / 10'485'760.0, "etwa 1 Min."}}) {
        EXPECT_EQ(ArchiveStageText::duration(c.seconds), c.text) << c.seconds;
    }
}

TEST_F(ArchiveStageTest, ADeclinedQuestionCancelsAndGivesTheClaimBack) {
    fs->put(server("large.zip"), fileOf(200'000'000));
    auto result = load(server("large.zip"), false);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isCancellation());
    EXPECT_EQ(cache->fills, 0);
    EXPECT_EQ(cache->claimCount(), 0u);
    EXPECT_EQ(cache->released.size(), 1u);
    EXPECT_TRUE(stage->pending().empty());

    // Without any question function a large file is downloaded without asking.
    auto quiet = load(server("large.zip"));
    EXPECT_TRUE(quiet);
}

TEST_F(ArchiveStageTest, RefusesBadInputWithoutClaiming) {
    // Another connection's path: EINVAL, and the cache is not asked.
    std::optional<FSResult<std::string>> result;
    stage->load(server("a.zip"), SFTPConnectionID(), {}, {}, {}, [&](FSResult<std::string> r) { result = r; });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error().errnoValue(), EINVAL);

    // A folder, a link to another endpoint, a link to a folder.
    FileItem folder;
    folder.kind = FileKind::directory;
    fs->put(server("dir.zip"), folder);
    fs->link(server("away.zip"), FSPath(FSEndpoint::sftp(SFTPConnectionID()), "/x.zip"));
    fs->link(server("to-dir.zip"), server("dir.zip"));
    for (const auto& [name, kind] : std::vector<std::pair<std::string, RemoteViewError::Kind>>{
             {"dir.zip", RemoteViewError::Kind::notAFile},
             {"away.zip", RemoteViewError::Kind::linkUnresolvable},
             {"to-dir.zip", RemoteViewError::Kind::notAFile}}) {
        auto r = load(server(name));
        ASSERT_FALSE(r) << name;
        ASSERT_TRUE(r.error().is<RemoteViewError>()) << name;
        EXPECT_EQ(r.error().as<RemoteViewError>()->kind, kind) << name;
    }
    EXPECT_TRUE(cache->released.empty());

    cacheInstalled = false;
    EXPECT_EQ(stageError(load(server("a.zip"))), ArchiveStageError::unavailable());
}

TEST_F(ArchiveStageTest, AnInnerArchiveBeyondItsBoundIsBeyondEstimate) {
    const FSPath entry(FSEndpoint::archive(ArchiveID()), "/bomb.zip");
    fs->put(entry, fileOf(1000));
    cache->onFill = [](const FSPath&, const RemoteViewCache::Progress&) -> FSResult<RemoteCopy> {
        return std::unexpected(PosixError(EFBIG));
    };
    EXPECT_EQ(stageError(loadInner(entry, "token")), ArchiveStageError::beyondEstimate());
    EXPECT_EQ(cache->claimCount(), 0u);

    cache->onFill = {};
    auto copy = loadInner(entry, "token");
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->current);
    cache->existing = RemoteCopy{copy->url, std::nullopt};
    auto reused = loadInner(entry);
    ASSERT_TRUE(reused);
    EXPECT_FALSE(reused->current) << "without an outer token a copy is never current";
}

TEST_F(ArchiveStageTest, HoldersMoveFromPendingToAdoptedAndGiveTheirClaimsBackOnce) {
    fs->put(server("a.zip"), fileOf(10));
    auto first = load(server("a.zip"));
    ASSERT_TRUE(first);
    cache->existing = RemoteCopy{*first, std::nullopt};
    auto second = load(server("a.zip"));
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first) << "an intact copy of the same version is reused at once";
    EXPECT_EQ(cache->fills, 1);
    EXPECT_EQ(cache->spaceChecks, 1);
    ASSERT_EQ(stage->pending().at(*first).size(), 2u);

    const ArchiveID id;
    stage->adopt("/nowhere", id);
    EXPECT_TRUE(stage->holders().empty());
    stage->adopt(*first, id);
    const Uuid kept = stage->holders().at(id).owner;
    stage->adopt(*first, id);  // a duplicate: the first holder stays, the second claim goes
    EXPECT_TRUE(pumpUntil([&] { return cache->claimCount() == 1; }));
    EXPECT_TRUE(stage->pending().empty());
    EXPECT_EQ(stage->holders().at(id).owner, kept);

    stage->release(ArchiveID());  // unknown: nothing
    stage->release(id);
    stage->release(id);
    EXPECT_TRUE(pumpUntil([&] { return cache->claimCount() == 0; }));
    EXPECT_EQ(cache->released.size(), 2u);
}

TEST_F(ArchiveStageTest, ReleasesReachTheCacheInCallOrder) {
    std::vector<ArchiveID> ids(3);
    std::vector<Uuid> owners;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const FSPath file = server("f" + std::to_string(i) + ".zip");
        fs->put(file, fileOf(10));
        auto url = load(file);
        ASSERT_TRUE(url);
        stage->adopt(*url, ids[i]);
        owners.push_back(stage->holders().at(ids[i]).owner);
    }
    for (const auto& id : ids) stage->release(id);
    ASSERT_TRUE(pumpUntil([&] { return cache->claimCount() == 0; }));
    EXPECT_EQ(cache->released, owners);

    // A discard gives its claim back before it answers.
    fs->put(server("d.zip"), fileOf(10));
    auto url = load(server("d.zip"));
    ASSERT_TRUE(url);
    bool discarded = false;
    stage->discard(*url, [&] { discarded = true; });
    ASSERT_TRUE(pumpUntil([&] { return discarded; }));
    EXPECT_EQ(cache->claimCount(), 0u);
}

TEST_F(ArchiveStageTest, VerifyJudgesTheServerFile) {
    const FileItem original = fileOf(100, 1'700'000'000, 5);
    fs->put(server("a.zip"), original);
    auto url = load(server("a.zip"));
    ASSERT_TRUE(url);
    const ArchiveID id;
    stage->adopt(*url, id);

    FileItem folder;
    folder.kind = FileKind::directory;
    struct Case {
        std::string what;
        std::function<void()> arrange;
        std::optional<ArchiveServerCheckError> verdict;
    };
    const std::vector<Case> cases{
        {"unchanged", [&] { fs->put(server("a.zip"), original); }, std::nullopt},
        {"size", [&] { fs->put(server("a.zip"), fileOf(101, 1'700'000'000, 5)); }, ArchiveServerCheckError::changed()},
        {"nanoseconds", [&] { fs->put(server("a.zip"), fileOf(100, 1'700'000'000, 6)); },
         ArchiveServerCheckError::changed()},
        {"deleted", [&] { fs->fail(server("a.zip"), ENOENT); }, ArchiveServerCheckError::changed()},
        {"not a folder on the way", [&] { fs->fail(server("a.zip"), ENOTDIR); }, ArchiveServerCheckError::changed()},
        {"folder now", [&] { fs->put(server("a.zip"), folder); }, ArchiveServerCheckError::changed()},
        {"timeout", [&] { fs->fail(server("a.zip"), ETIMEDOUT); }, ArchiveServerCheckError::unreachable(ETIMEDOUT)},
        {"gone server", [&] { fs->fail(server("a.zip"), ENOTCONN); }, ArchiveServerCheckError::unreachable(ENOTCONN)},
    };
    for (const auto& c : cases) {
        c.arrange();
        EXPECT_EQ(verify(id), c.verdict) << c.what;
    }
    EXPECT_EQ(verify(ArchiveID()), ArchiveServerCheckError::unreachable(ENOENT));

    std::optional<bool> stale;
    stage->isStale(id, [&](bool s) { stale = s; });
    ASSERT_TRUE(pumpUntil([&] { return stale.has_value(); }));
    EXPECT_FALSE(*stale) << "an unreachable server is not stale";
}

TEST_F(ArchiveStageTest, ForgetDropsOnlyTheConnectionsServerStages) {
    const SFTPConnectionID other;
    const FSPath mine = server("a.zip");
    const FSPath theirs(FSEndpoint::sftp(other), "/b.zip");
    const FSPath inner(FSEndpoint::archive(ArchiveID()), "/c.zip");
    for (const auto& p : {mine, theirs, inner}) fs->put(p, fileOf(10));
    const ArchiveID a, b, c;
    auto ua = load(mine);
    auto ub = load(theirs);
    auto uc = loadInner(inner);
    ASSERT_TRUE(ua && ub && uc);
    stage->adopt(*ua, a);
    stage->adopt(*ub, b);
    stage->adopt(uc->url, c);
    cache->existing = RemoteCopy{*ua, std::nullopt};
    ASSERT_TRUE(load(mine));  // pending

    EXPECT_EQ(stage->forget(connection), std::vector<ArchiveID>{a});
    EXPECT_TRUE(stage->pending().empty());
    EXPECT_EQ(stage->holders().size(), 2u);
    EXPECT_TRUE(stage->forget(SFTPConnectionID()).empty());
    EXPECT_EQ(cache->released.size(), 0u) << "forgetting gives no claims back";
}

}  // namespace ZORVIK_UNITY_ID
