#include "PaneUI/FileTable/CommandSymbols.h"
#include "PaneUI/FileTable/FileSymbolImages.h"
#include "PaneUI/FileTable/IconCache.h"
#include "PaneUI/Themes/ThemeAppearance.h"

#include "Commands/CommandID.h"

#include <QCoreApplication>
#include <QImage>

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using filekitcore::FSPath;

QPixmap solid(Qt::GlobalColor color) {
    QPixmap pixmap(4, 4);
    pixmap.fill(color);
    return pixmap;
}

// A loader that counts its calls and answers a picture for every path but "none".
struct CountingLoader {
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    IconCache::Loader loader() const {
        return [calls = calls](const FSPath& path, bool) -> std::optional<QPixmap> {
            ++*calls;
            if (path.lastComponent() == "none") return std::nullopt;
            return solid(Qt::red);
        };
    }
};

FSPath local(int i) { return FSPath::local("/f/" + std::to_string(i)); }

TEST(IconCache, EvictsTheOldestBatch) {
    for (int capacity : {0, 1, 2, 3}) {
        SCOPED_TRACE(capacity);
        CountingLoader counting;
        IconCache cache(IconCache::LoadPolicy::immediate, capacity, counting.loader());
        const auto stored = static_cast<std::size_t>(std::max(1, capacity));
        for (int i = 0; i < static_cast<int>(stored); ++i) cache.icon(local(i), false);
        EXPECT_EQ(cache.count(), stored);
        cache.icon(local(99), false);  // finds the cache full: one entry goes
        EXPECT_EQ(cache.count(), stored);
        EXPECT_FALSE(cache.cached(local(0)));
        EXPECT_TRUE(cache.cached(local(99)));
    }
    CountingLoader counting;
    IconCache cache(IconCache::LoadPolicy::immediate, 4096, counting.loader());
    for (int i = 0; i < 4096; ++i) cache.icon(local(i), false);
    EXPECT_EQ(cache.count(), 4096u);
    cache.icon(local(4096), false);
    EXPECT_EQ(cache.count(), 3073u);
    EXPECT_FALSE(cache.cached(local(1023)));
    EXPECT_TRUE(cache.cached(local(1024)));
    EXPECT_TRUE(cache.cached(local(4096)));
}

TEST(IconCache, HitsMissesPlaceholdersAndInvalidation) {
    CountingLoader counting;
    IconCache cache(IconCache::LoadPolicy::immediate, 16, counting.loader());
    cache.icon(local(1), false);
    cache.icon(local(1), false);
    EXPECT_EQ(cache.hitCount(), 1);
    EXPECT_EQ(cache.missCount(), 1);
    // Nothing to show: the placeholder, and the loader is asked again next time.
    const FSPath none = FSPath::local("/f/none");
    EXPECT_EQ(cache.icon(none, false).toImage(), IconCache::filePlaceholder().toImage());
    EXPECT_EQ(cache.icon(none, true).toImage(), IconCache::directoryPlaceholder().toImage());
    EXPECT_EQ(cache.missCount(), 3);
    EXPECT_EQ(*counting.calls, 3);

    // Only direct children of the folder lose their icons.
    cache.icon(FSPath::local("/f"), true);
    cache.icon(FSPath::local("/f/sub/deep"), false);
    cache.invalidateUnder(FSPath::local("/f"));
    EXPECT_FALSE(cache.cached(local(1)));
    EXPECT_TRUE(cache.cached(FSPath::local("/f")));
    EXPECT_TRUE(cache.cached(FSPath::local("/f/sub/deep")));
    cache.removeAll();
    EXPECT_EQ(cache.count(), 0u);
}

TEST(IconCache, ServerAndArchiveEntriesByExtension) {
    CountingLoader counting;
    IconCache cache(IconCache::LoadPolicy::immediate, 16, counting.loader());
    const FSPath server(filekitcore::FSEndpoint::sftp(filekitcore::SFTPConnectionID{}), "/r/a.TXT");
    const FSPath other(filekitcore::FSEndpoint::sftp(filekitcore::SFTPConnectionID{}), "/r/b.txt");
    EXPECT_FALSE(cache.icon(server, false).isNull());
    cache.icon(other, false);
    EXPECT_EQ(cache.typeIconCount(), 1u);
    EXPECT_EQ(cache.icon(server, true).toImage(), IconCache::directoryPlaceholder().toImage());
    EXPECT_EQ(*counting.calls, 0);
    EXPECT_EQ(cache.hitCount() + cache.missCount(), 0);
    // The extension icons are bounded too.
    for (std::size_t i = 0; i <= IconCache::typeIconCapacity; ++i) {
        cache.icon(FSPath(server.endpoint(), "/r/x.e" + std::to_string(i)), false);
    }
    EXPECT_LE(cache.typeIconCount(), IconCache::typeIconCapacity);
    EXPECT_GT(cache.typeIconCount(), IconCache::typeIconCapacity / 2);
}

TEST(IconCache, DeferredLoadsArriveLaterUnlessInvalidated) {
    CountingLoader counting;
    IconCache cache(IconCache::LoadPolicy::deferred, 16, counting.loader());
    int arrived = 0;
    cache.icon(local(1), false, [&] { ++arrived; });
    cache.icon(local(1), false, [&] { ++arrived; });  // already loading: no second load
    EXPECT_TRUE(cache.isLoading(local(1)));
    QCoreApplication::processEvents();
    EXPECT_EQ(*counting.calls, 1);
    EXPECT_EQ(arrived, 1);
    EXPECT_TRUE(cache.cached(local(1)));

    cache.icon(local(2), false, [&] { ++arrived; });
    cache.invalidate(local(2));
    cache.icon(local(3), false, [&] { ++arrived; });
    cache.removeAll();
    QCoreApplication::processEvents();
    EXPECT_EQ(arrived, 1);
    EXPECT_FALSE(cache.cached(local(2)));
    EXPECT_FALSE(cache.cached(local(3)));
    cache.icon(local(2), false, [&] { ++arrived; });  // a new load starts
    QCoreApplication::processEvents();
    EXPECT_EQ(arrived, 2);

    // A cache that is gone before its load runs drops it.
    auto gone = std::make_unique<IconCache>(IconCache::LoadPolicy::deferred, 16, counting.loader());
    gone->icon(local(4), false, [&] { ++arrived; });
    gone.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(arrived, 2);
}

TEST(IconCache, DefaultLoaderNamesByContentType) {
    EXPECT_EQ(IconCache::iconNames(FSPath::local("/nowhere/x"), true).back(), "folder");
    const auto text = IconCache::iconNames(FSPath::local("/nowhere/notes.txt"), false);
    EXPECT_NE(std::ranges::find(text, "text-plain"), text.end());
    EXPECT_EQ(text.back(), "text-x-generic");
    EXPECT_FALSE(IconCache::defaultLoader()(FSPath(filekitcore::FSEndpoint::sftp({}), "/a.txt"), false));
}

TEST(FileSymbolImages, EveryClassButSystem) {
    EXPECT_EQ(FileSymbolImages::symbolName(commands::FileSymbol::system), std::nullopt);
    EXPECT_EQ(FileSymbolImages::symbolName(commands::FileSymbol::richText), "doc.text.fill");
    EXPECT_EQ(FileSymbolImages::symbolName(commands::FileSymbol::pdf), "doc.richtext.fill");
    EXPECT_FALSE(FileSymbolImages::image(commands::FileSymbol::system));
    for (commands::FileSymbol symbol : commands::allFileSymbols) {
        if (symbol == commands::FileSymbol::system) continue;
        const auto first = FileSymbolImages::image(symbol);
        ASSERT_TRUE(first) << static_cast<int>(symbol);
        EXPECT_EQ(first->cacheKey(), FileSymbolImages::image(symbol)->cacheKey());
    }
}

TEST(FileSymbolImages, FollowTheAppearance) {
    // The neutral document symbol must stay visible on dark rows after light ones were drawn.
    setDesktopPrefersDark(false);
    const auto light = FileSymbolImages::image(commands::FileSymbol::document);
    setDesktopPrefersDark(true);
    const auto dark = FileSymbolImages::image(commands::FileSymbol::document);
    setDesktopPrefersDark(std::nullopt);
    ASSERT_TRUE(light && dark);
    EXPECT_NE(light->cacheKey(), dark->cacheKey());
    const auto lightest = [](const QPixmap& pixmap) {
        const QImage image = pixmap.toImage();
        int best = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() > 60) best = std::max(best, image.pixelColor(x, y).lightness());
        return best;
    };
    EXPECT_GT(lightest(*dark), lightest(*light));
}

TEST(CommandSymbols, Table) {
    using commands::CommandID;
    EXPECT_EQ(CommandSymbols::name(CommandID::toggleSortDescending), "arrow.down");
    EXPECT_EQ(CommandSymbols::name(CommandID::sortBySize), "arrow.up.arrow.down");
    EXPECT_EQ(CommandSymbols::name(CommandID::batchRename), CommandSymbols::name(CommandID::edit));
    EXPECT_EQ(CommandSymbols::name(CommandID::markNone), std::nullopt);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
