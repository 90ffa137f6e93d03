#include "Preview/Thumbnails.h"

#include "Preview/Support/DocumentFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace zorvik::preview {
namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using testsupport::PrivateThumbnailCache;
using Kind = ThumbnailError::Kind;

struct ThumbnailFolder {
    PrivateThumbnailCache cache;
    // Outside the temporary folder, so that the shared cache may keep what is made for it.
    fs::path dir;
    ThumbnailFolder() {
        std::string pattern = PrivateThumbnailCache::folder() + "/files-XXXXXX";
        if (::mkdtemp(pattern.data())) dir = pattern;
    }
    ~ThumbnailFolder() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
};

bool readyForThumbnails() {
    if (!testsupport::sandboxWorks()) {
        std::printf("[  SKIPPED ] the thumbnail sandbox (bwrap --unshare-all) cannot start here\n");
        return false;
    }
    return true;
}

TEST(Thumbnails, AnOfficeDocumentIsThumbnailedOnceAndThenServedFromTheSharedCache) {
    ThumbnailFolder folder;
    ASSERT_FALSE(folder.dir.empty());
    // The cache is the private one, never the user's.
    ASSERT_TRUE(Thumbnails::cachedPath(folder.path("x.odt")).starts_with(PrivateThumbnailCache::folder()));
    if (!readyForThumbnails()) return;
    const std::string png = folder.path("thumb.png");
    ASSERT_TRUE(testsupport::writePicture(png, 200, 280, "0xcc3322"));
    // Names are bytes: a line feed and a byte that is no UTF-8 stay as they are.
    for (const std::string& name : {std::string("brief.odt"), std::string("zwei\nzeilen \xff.odt")}) {
        SCOPED_TRACE(name);
        const std::string odt = folder.path(name);
        ASSERT_TRUE(testsupport::writeODF(odt, png));
        const auto first = Thumbnails().thumbnail(odt);
        ASSERT_TRUE(first.has_value()) << first.error().message;
        EXPECT_EQ(first->source, Thumbnail::Source::thumbnailer);
        EXPECT_GT(first->image.width, 100);
        ASSERT_EQ(first->image.rgba.size(), static_cast<std::size_t>(first->image.width * first->image.height * 4));
        // Reddish, as the embedded picture is.
        const auto* p = &first->image.rgba[(first->image.rgba.size() / 8) * 4];
        EXPECT_GT(p[0], 150);
        EXPECT_LT(p[2], 100);
        EXPECT_TRUE(fs::exists(Thumbnails::cachedPath(odt)));
        const auto second = Thumbnails().thumbnail(odt);
        ASSERT_TRUE(second.has_value());
        EXPECT_EQ(second->source, Thumbnail::Source::cache);
        EXPECT_EQ(second->image.width, first->image.width);
    }
}

TEST(Thumbnails, PrivateFoldersAreThumbnailedButNeverCached) {
    ThumbnailFolder folder;
    if (!readyForThumbnails()) return;
    const std::string png = folder.path("thumb.png");
    ASSERT_TRUE(testsupport::writePicture(png, 64, 64));
    fs::create_directories(folder.dir / "RemoteView");
    const std::string odt = folder.path("RemoteView/kopie.odt");
    ASSERT_TRUE(testsupport::writeODF(odt, png));
    const Thumbnails thumbnails({(folder.dir / "RemoteView/").string()});
    EXPECT_TRUE(thumbnails.isPrivate(odt));
    EXPECT_FALSE(thumbnails.isPrivate(folder.path("RemoteViewer/x.odt")));
    const auto result = thumbnails.thumbnail(odt);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(result->source, Thumbnail::Source::thumbnailer);
    EXPECT_FALSE(fs::exists(Thumbnails::cachedPath(odt)));
}

TEST(Thumbnails, FilesWithoutAThumbnailAnswerWhy) {
    ThumbnailFolder folder;
    const std::string unknown = folder.path("daten.zorvikbin");
    testsupport::writeBytes(unknown, std::string("\x01\x02\x03\x00\xfe binary", 12));
    auto result = Thumbnails().thumbnail(unknown);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, Kind::noThumbnailer);

    result = Thumbnails().thumbnail(folder.path("weg.odt"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, Kind::unreadable);
    EXPECT_EQ(result.error().errnoValue, ENOENT);

    result = Thumbnails().thumbnail(folder.dir.string());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, Kind::unreadable);

    std::stop_source stop;
    stop.request_stop();
    result = Thumbnails().thumbnail(unknown, stop.get_token());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, Kind::cancelled);

    if (!readyForThumbnails()) return;
    // An office document without a thumbnail fails once; the failure is on record after that.
    const std::string bare = folder.path("ohne.odt");
    ASSERT_TRUE(testsupport::writeODF(bare, ""));
    result = Thumbnails().thumbnail(bare);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, Kind::failed);
    result = Thumbnails().thumbnail(bare);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, Kind::failedBefore);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::preview
