// The flat search: one listing of a whole archive filtered in one pass.

#include "Search/SearchEngine.h"
#include "Search/SearchQuery.h"

#include "ArchiveFS/Backend/ArchiveFileSystem.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "ArchiveFS/Support/ArchiveFixtures.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/RoutingFileSystem.h"
#include "LocalFS/LocalFS.h"
#include "LocalFS/Support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zorvik::search {
namespace ZORVIK_UNITY_ID {

using archivefs::ArchiveEntryKind;
using archivefs::testing::FixtureEntry;
using filekitcore::AnyError;
using filekitcore::FSEndpoint;
using filekitcore::FSPath;
using filekitcore::Stream;
using namespace std::chrono_literals;

struct Collected {
    std::vector<std::string> hits;
    std::optional<SearchSummary> end;
    std::optional<AnyError> error;
    bool sawProgress = false;
};

Collected collect(Stream<SearchEvent> stream) {
    Collected out;
    while (true) {
        auto next = stream.next();
        if (!next) {
            out.error = next.error();
            break;
        }
        if (!*next) break;
        if (const auto* hit = std::get_if<SearchHit>(&**next)) {
            std::string joined;
            for (const auto& n : hit->relativePath) joined += (joined.empty() ? "" : "/") + n;
            EXPECT_EQ(hit->depth, static_cast<std::int64_t>(hit->relativePath.size()));
            out.hits.push_back(joined);
        } else if (const auto* summary = std::get_if<SearchSummary>(&**next)) {
            out.end = *summary;
        } else {
            out.sawProgress = true;
        }
    }
    std::sort(out.hits.begin(), out.hits.end());
    return out;
}

class FlatSearchTest : public ::testing::Test {
protected:
    localfs::writetests::ScratchFolder folder;
    std::shared_ptr<localfs::LocalFS> local = std::make_shared<localfs::LocalFS>(nullptr);
    std::shared_ptr<archivefs::ArchiveRegistry> registry = std::make_shared<archivefs::ArchiveRegistry>();
    std::shared_ptr<archivefs::ArchiveFileSystem> archive = std::make_shared<archivefs::ArchiveFileSystem>(
        registry, local, archivefs::ArchiveIndexBuilder::PartialPolicy::standard(), std::chrono::seconds(1),
        std::chrono::milliseconds(250));
    std::shared_ptr<filekitcore::RoutingFileSystem> routing =
        std::make_shared<filekitcore::RoutingFileSystem>(local, nullptr, archive);
    FSPath root;

    FlatSearchTest() {
        // Two folders (one of them a dot folder) and three files.
        const auto file = archivefs::testing::makeArchive(folder / "t.zip",
                                                          {{"docs/", ArchiveEntryKind::directory},
                                                           {"docs/a.txt", ArchiveEntryKind::file, "hello"},
                                                           {".cache/", ArchiveEntryKind::directory},
                                                           {".cache/b.txt", ArchiveEntryKind::file, std::string(50, 'x')},
                                                           {"c.txt", ArchiveEntryKind::file, "c"}},
                                                          archivefs::ArchiveWriteFormat::zip);
        auto id = registry->registerArchive(FSPath::local(file.string()), file, std::nullopt);
        EXPECT_TRUE(id.has_value());
        root = FSPath(FSEndpoint::archive(id.value_or(filekitcore::ArchiveID())), {}, true);
    }
    SearchQuery query(const std::string& pattern = "*") const {
        SearchQuery q(root);
        q.namePattern = pattern;
        return q;
    }
};

TEST_F(FlatSearchTest, OneListingOfTheArchiveIsFilteredLikeAWalk) {
    SearchQuery q = query();
    q.includeHidden = true;
    const Collected all = collect(SearchEngine::run(q, routing));
    ASSERT_FALSE(all.error);
    EXPECT_EQ(all.hits, (std::vector<std::string>{".cache", ".cache/b.txt", "c.txt", "docs", "docs/a.txt"}));
    ASSERT_TRUE(all.end);
    EXPECT_EQ(all.end->directoriesVisited, 3);
    EXPECT_EQ(all.end->entriesSeen, 5);
    EXPECT_EQ(all.end->matches, 5);
    EXPECT_FALSE(all.sawProgress);

    // Without hidden entries a dot folder hides itself and what lies inside it.
    const Collected visible = collect(SearchEngine::run(query(), routing));
    EXPECT_EQ(visible.hits, (std::vector<std::string>{"c.txt", "docs", "docs/a.txt"}));
    ASSERT_TRUE(visible.end);
    EXPECT_EQ(visible.end->directoriesVisited, 3);

    // Beyond the depth limit nothing is tested or counted as a folder, yet everything was seen.
    SearchQuery shallow = q;
    shallow.maxDepth = 1;
    const Collected top = collect(SearchEngine::run(shallow, routing));
    EXPECT_EQ(top.hits, (std::vector<std::string>{".cache", "c.txt", "docs"}));
    ASSERT_TRUE(top.end);
    EXPECT_EQ(top.end->directoriesVisited, 3);
    EXPECT_EQ(top.end->entriesSeen, 5);

    // Sizes find files only: the folders are no hits.
    SearchQuery sized = q;
    sized.minSize = 10;
    EXPECT_EQ(collect(SearchEngine::run(sized, routing)).hits, (std::vector<std::string>{".cache/b.txt"}));
}

TEST_F(FlatSearchTest, AContentCriterionAndABackendWithoutFlatListingAreRefused) {
    SearchQuery q = query();
    q.content = ContentQuery("hello", false, true);
    const Collected content = collect(SearchEngine::run(q, routing));
    EXPECT_TRUE(content.hits.empty());
    ASSERT_TRUE(content.error && content.error->as<SearchQueryError>());
    EXPECT_EQ(*content.error->as<SearchQueryError>(),
              SearchQueryError::of(SearchQueryError::Kind::contentSearchUnavailable));

    // A local folder through the routing file system: no flat listing there.
    SearchQuery onDisk(FSPath::local(folder.path().string()));
    const Collected refused = collect(SearchEngine::run(onDisk, routing));
    ASSERT_TRUE(refused.error && refused.error->as<SearchError>());
    EXPECT_EQ(*refused.error->as<SearchError>(), SearchError::rootUnreadable(onDisk.root, ENOTSUP));
}

// A flat listing that waits until its search is stopped.
class StoppableListing final : public filekitcore::FlatEntryListing {
public:
    filekitcore::FSResult<std::vector<filekitcore::FlatEntry>> allEntries(const FSPath&) override {
        const std::stop_token stop = filekitcore::TaskContext::current().stopToken();
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, stop, [] { return false; });
        stopped_ = true;
        changed_.notify_all();
        return std::unexpected(AnyError(filekitcore::CancellationError()));
    }
    bool waitFor(bool StoppableListing::*flag) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return this->*flag; });
    }
    bool entered_ = false;
    bool stopped_ = false;

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
};

TEST(FlatSearchStop, DroppingTheStreamStopsTheListing) {
    auto listing = std::make_shared<StoppableListing>();
    {
        auto stream = SearchEngine::run(SearchQuery(FSPath::local("/r")), listing);
        ASSERT_TRUE(listing->waitFor(&StoppableListing::entered_));
    }
    EXPECT_TRUE(listing->waitFor(&StoppableListing::stopped_));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::search
