#pragma once
// The icons in front of the names of one pane: the desktop's icons of local entries by path,
// bounded and evicted a quarter at a time, and icons of server and archive entries by extension.
// The default loader never opens a file: the content type comes from the name. Main thread only.

#include "FileKitCore/Paths/FSPath.h"

#include <QPixmap>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace zorvik::paneui {

class IconCache {
public:
    using FSPath = filekitcore::FSPath;
    // The icon of one path; none when there is nothing to show.
    using Loader = std::function<std::optional<QPixmap>(const FSPath& path, bool isDirectory)>;
    enum class LoadPolicy : std::uint8_t { immediate, deferred };

    // The edge of an icon in the table.
    static constexpr int iconSide = 20;
    // How many extension icons of server and archive entries are kept.
    static constexpr std::size_t typeIconCapacity = 1024;

    IconCache(LoadPolicy policy, std::int64_t capacity, Loader loader = defaultLoader());
    ~IconCache();
    IconCache(const IconCache&) = delete;
    IconCache& operator=(const IconCache&) = delete;

    // Never a null pixmap. `onLoad` runs after a deferred icon has arrived.
    QPixmap icon(const FSPath& path, bool isDirectory, std::function<void()> onLoad = {});
    // The icon remembered for a path, without loading.
    std::optional<QPixmap> cached(const FSPath& path) const;
    void invalidate(const FSPath& path);
    // The icons of a folder's direct children.
    void invalidateUnder(const FSPath& folder);
    void removeAll();

    std::int64_t hitCount() const { return hitCount_; }
    std::int64_t missCount() const { return missCount_; }
    std::size_t capacity() const { return capacity_; }
    std::size_t count() const { return images_.size(); }
    std::size_t typeIconCount() const { return typeIcons_.size(); }
    bool isLoading(const FSPath& path) const { return loading_.contains(path); }

    static QPixmap directoryPlaceholder();
    static QPixmap filePlaceholder();
    static Loader defaultLoader();
    // The icon-theme names for an entry by name alone ("folder", "text-x-generic" …), best first.
    static std::vector<std::string> iconNames(const FSPath& path, bool isDirectory);

private:
    QPixmap typeIcon(const FSPath& path);
    void remember(const QPixmap& image, const FSPath& path);
    void forget(const FSPath& path);

    Loader loader_;
    LoadPolicy policy_;
    std::size_t capacity_;
    std::unordered_map<FSPath, QPixmap> images_;
    std::deque<FSPath> order_;
    std::unordered_set<FSPath> loading_;
    std::unordered_set<FSPath> invalidatedDuringLoad_;
    std::int64_t hitCount_ = 0;
    std::int64_t missCount_ = 0;
    std::unordered_map<std::string, QPixmap> typeIcons_;
    std::deque<std::string> typeOrder_;
    std::shared_ptr<IconCache*> self_;
};

}  // namespace zorvik::paneui
