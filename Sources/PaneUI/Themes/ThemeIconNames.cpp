#include "PaneUI/Themes/ThemeIconNames.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace zorvik::paneui::ThemeIconNames {

namespace {

// One theme folder's name index, in the layout the desktop's cache tool writes: a header of two
// 16-bit version numbers and the offsets of the hash table and the folder list; all numbers are
// big-endian.
class NameIndex {
public:
    // An index the loader would use: version 1, and not older than the folder or any folder it
    // lists (it would search those folders file by file instead).
    static std::optional<NameIndex> current(const QString& folder) {
        const QFileInfo info(folder + QStringLiteral("/icon-theme.cache"));
        if (!info.isFile()) return std::nullopt;
        const QDateTime written = info.lastModified();
        if (written < QFileInfo(folder).lastModified()) return std::nullopt;
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        NameIndex index;
        index.data_ = file.readAll();
        bool ok = true;
        if (index.read16(0, ok) != 1 || !ok) return std::nullopt;
        const std::uint32_t folders = index.read32(8, ok);
        const std::uint32_t count = index.read32(folders, ok);
        for (std::uint32_t i = 0; ok && i < count; ++i) {
            const std::uint32_t at = index.read32(folders + 4 + 4 * i, ok);
            const char* name = index.text(at, ok);
            if (!ok || written < QFileInfo(folder + QLatin1Char('/') + QString::fromUtf8(name)).lastModified()) {
                return std::nullopt;
            }
        }
        if (!ok) return std::nullopt;
        return index;
    }

    // Whether the index lists the name; none when the index turns out broken.
    std::optional<bool> holds(const QByteArray& name) const {
        bool ok = true;
        const std::uint32_t entry = find(name, ok);
        if (!ok) return std::nullopt;
        return entry != noEntry;
    }

    // The folders of the theme (as the index names them, "22x22/places") that hold a picture of
    // the name, with the picture's kinds (pictureSvg and the others below); none when the index
    // turns out broken.
    std::optional<std::vector<std::pair<QString, std::uint16_t>>> pictures(const QByteArray& name) const {
        bool ok = true;
        const std::uint32_t entry = find(name, ok);
        std::vector<std::pair<QString, std::uint16_t>> found;
        if (!ok) return std::nullopt;
        if (entry == noEntry) return found;
        // The name's picture list: a count, then per picture its folder's number in the index's
        // folder list, its kinds and the offset of data the loader does not need here.
        const std::uint32_t list = read32(entry + 8, ok);
        const std::uint32_t count = read32(list, ok);
        const std::uint32_t folders = read32(8, ok);
        const std::uint32_t folderCount = read32(folders, ok);
        for (std::uint32_t i = 0; ok && i < count && i < 100000; ++i) {
            const std::uint16_t folder = read16(list + 4 + 8 * i, ok);
            const std::uint16_t kinds = read16(list + 6 + 8 * i, ok);
            if (!ok || folder >= folderCount) return std::nullopt;
            const char* folderName = text(read32(folders + 4 + 4 * folder, ok), ok);
            if (ok) found.emplace_back(QString::fromUtf8(folderName), kinds);
        }
        if (!ok) return std::nullopt;
        return found;
    }

    static constexpr std::uint16_t pictureXpm = 1, pictureSvg = 2, picturePng = 4;

private:
    static constexpr std::uint32_t noEntry = 0xFFFFFFFF;

    // The name's entry, or noEntry. Each entry: the next entry of the bucket, the name, the
    // name's picture list. A bucket ends with an offset outside the file (all ones).
    std::uint32_t find(const QByteArray& name, bool& ok) const {
        const std::uint32_t table = read32(4, ok);
        const std::uint32_t buckets = read32(table, ok);
        if (!ok || buckets == 0) return ok = false, noEntry;
        std::uint32_t entry = read32(table + 4 + 4 * (hash(name) % buckets), ok);
        for (int steps = 0; ok && entry != noEntry && steps < 100000; ++steps) {
            const char* listed = text(read32(entry + 4, ok), ok);
            if (ok && name == listed) return entry;
            entry = read32(entry, ok);
        }
        return noEntry;
    }

    static std::uint32_t hash(const QByteArray& name) {
        const auto* p = reinterpret_cast<const signed char*>(name.constData());
        if (*p == 0) return 0;
        auto h = static_cast<std::uint32_t>(*p);
        for (++p; *p != 0; ++p) h = (h << 5) - h + static_cast<std::uint32_t>(*p);
        return h;
    }
    std::uint32_t byteAt(std::uint32_t at) const { return static_cast<unsigned char>(data_[static_cast<qsizetype>(at)]); }
    std::uint16_t read16(std::uint32_t at, bool& ok) const {
        if (!ok || static_cast<qsizetype>(at) + 2 > data_.size()) return ok = false, 0;
        return static_cast<std::uint16_t>(byteAt(at) << 8 | byteAt(at + 1));
    }
    std::uint32_t read32(std::uint32_t at, bool& ok) const {
        if (!ok || static_cast<qsizetype>(at) + 4 > data_.size()) return ok = false, 0;
        return byteAt(at) << 24 | byteAt(at + 1) << 16 | byteAt(at + 2) << 8 | byteAt(at + 3);
    }
    // A zero-ended text at `at` that ends inside the file.
    const char* text(std::uint32_t at, bool& ok) const {
        if (!ok || static_cast<qsizetype>(at) >= data_.size() || data_.indexOf('\0', at) < 0) return ok = false, "";
        return data_.constData() + at;
    }

    QByteArray data_;
};

// A picture folder of a theme as its description tells it: the sizes it serves.
struct SizeFolder {
    enum class Type { fixed, scalable, threshold };
    QString name;
    Type type = Type::threshold;
    int size = 0, minSize = 0, maxSize = 0, threshold = 2, scale = 1;

    bool matches(int side, int wantedScale) const {
        if (scale != wantedScale) return false;
        switch (type) {
        case Type::fixed: return side == size;
        case Type::scalable: return minSize <= side && side <= maxSize;
        case Type::threshold: return size - threshold <= side && side <= size + threshold;
        }
        return false;
    }
    // How far the folder's pictures are from the wanted size, in device pixels.
    int distance(int side, int wantedScale) const {
        const int wanted = side * wantedScale;
        int low = size * scale, high = size * scale;
        if (type == Type::scalable) {
            low = minSize * scale;
            high = maxSize * scale;
        } else if (type == Type::threshold) {
            low = (size - threshold) * scale;
            high = (size + threshold) * scale;
        }
        if (wanted < low) return low - wanted;
        if (wanted > high) return wanted - high;
        return 0;
    }
};

// One theme of the chain: its indexed folders (one per search path that has the theme) and the
// picture folders its description lists, in the description's order.
struct Theme {
    std::vector<std::pair<QString, NameIndex>> indexes;
    std::vector<SizeFolder> folders;
};

// The folders every lookup searches, gathered as the loader gathers them: the theme, what it
// inherits (the fallback theme when it names none), and the common base theme below all.
struct Search {
    QString theme, fallback;
    QStringList paths, fallbackPaths;
    bool known = true;
    std::vector<NameIndex> indexes;
    // The same themes in the order of the chain; `parents` holds each theme's inherited ones, by
    // their place in `themes`.
    std::vector<Theme> themes;
    std::vector<std::vector<std::size_t>> parents;
    std::vector<QString> themeNames;

    // Adds the theme and what it inherits; answers its place in `themes`, none when unknown.
    std::optional<std::size_t> add(const QString& name, QStringList& visited) {
        if (!known) return std::nullopt;
        if (visited.contains(name)) {
            const auto at = std::find(themeNames.begin(), themeNames.end(), name);
            if (at == themeNames.end()) return std::nullopt;
            return static_cast<std::size_t>(at - themeNames.begin());
        }
        visited << name;
        Theme theme;
        QString description;
        for (const QString& path : paths) {
            const QString folder = path + QLatin1Char('/') + name;
            if (QFileInfo(folder).isDir()) {
                auto index = NameIndex::current(folder);
                if (!index) {
                    known = false;
                    return std::nullopt;
                }
                indexes.push_back(*index);
                theme.indexes.emplace_back(folder, std::move(*index));
            }
            if (description.isEmpty() && QFileInfo::exists(folder + QStringLiteral("/index.theme"))) {
                description = folder + QStringLiteral("/index.theme");
            }
        }
        // A theme without a description is searched as the fallback theme: leave it to the loader.
        if (description.isEmpty()) {
            known = false;
            return std::nullopt;
        }
        QStringList inheritedNames;
        read(description, inheritedNames, theme.folders);
        if (!known) return std::nullopt;
        const std::size_t place = themes.size();
        themes.push_back(std::move(theme));
        themeNames.push_back(name);
        parents.emplace_back();
        if (inheritedNames.isEmpty() && !fallback.isEmpty()) inheritedNames << fallback;
        if (!inheritedNames.contains(QStringLiteral("hicolor"))) inheritedNames << QStringLiteral("hicolor");
        for (const QString& parent : inheritedNames) {
            if (const auto at = add(parent, visited); at && *at != place) parents[place].push_back(*at);
        }
        return place;
    }

    // The description's "Inherits" line of its "[Icon Theme]" group, and the picture folders its
    // "Directories" and "ScaledDirectories" lines name, with what their own groups tell of them.
    void read(const QString& description, QStringList& inheritedNames, std::vector<SizeFolder>& folders) {
        QFile file(description);
        if (!file.open(QIODevice::ReadOnly)) {
            known = false;
            return;
        }
        const QByteArray text = file.readAll();
        const auto list = [](QByteArrayView value) {
            QStringList names;
            for (const QString& part : QString::fromUtf8(value).split(QLatin1Char(','))) {
                if (!part.trimmed().isEmpty()) names << part.trimmed();
            }
            return names;
        };
        QStringList folderNames;
        std::vector<SizeFolder> described;
        QByteArray group;
        for (qsizetype at = 0; at < text.size();) {
            qsizetype end = text.indexOf('\n', at);
            if (end < 0) end = text.size();
            const QByteArrayView line = QByteArrayView(text).sliced(at, end - at).trimmed();
            at = end + 1;
            if (line.startsWith('[') && line.endsWith(']')) {
                group = line.sliced(1, line.size() - 2).toByteArray();
                if (group != "Icon Theme") {
                    described.emplace_back();
                    described.back().name = QString::fromUtf8(group);
                }
                continue;
            }
            const qsizetype equals = line.indexOf('=');
            if (line.startsWith('#') || equals < 0) continue;
            const QByteArrayView key = line.first(equals).trimmed(), value = line.sliced(equals + 1).trimmed();
            if (group == "Icon Theme") {
                if (key == "Inherits") inheritedNames = list(value);
                else if (key == "Directories" || key == "ScaledDirectories") folderNames << list(value);
                continue;
            }
            if (described.empty()) continue;
            SizeFolder& folder = described.back();
            bool number = false;
            const int amount = value.toByteArray().toInt(&number);
            if (key == "Type") {
                if (value == "Fixed") folder.type = SizeFolder::Type::fixed;
                else if (value == "Scalable") folder.type = SizeFolder::Type::scalable;
                else folder.type = SizeFolder::Type::threshold;
            } else if (number) {
                if (key == "Size") folder.size = amount;
                else if (key == "MinSize") folder.minSize = amount;
                else if (key == "MaxSize") folder.maxSize = amount;
                else if (key == "Threshold") folder.threshold = amount;
                else if (key == "Scale") folder.scale = amount;
            }
        }
        QHash<QString, std::size_t> groups;
        groups.reserve(static_cast<qsizetype>(described.size()));
        for (std::size_t i = 0; i < described.size(); ++i) {
            if (!groups.contains(described[i].name)) groups.insert(described[i].name, i);
        }
        for (const QString& name : folderNames) {
            const auto at = groups.constFind(name);
            // A listed folder without its group, or without a size, serves no size.
            if (at == groups.constEnd() || described[*at].size <= 0) continue;
            SizeFolder folder = described[*at];
            if (folder.minSize <= 0) folder.minSize = folder.size;
            if (folder.maxSize <= 0) folder.maxSize = folder.size;
            folders.push_back(std::move(folder));
        }
    }
};

const Search& search() {
    static std::unique_ptr<Search> made;
    const QString theme = QIcon::themeName(), fallback = QIcon::fallbackThemeName();
    const QStringList paths = QIcon::themeSearchPaths(), fallbackPaths = QIcon::fallbackSearchPaths();
    if (!made || made->theme != theme || made->fallback != fallback || made->paths != paths ||
        made->fallbackPaths != fallbackPaths) {
        made = std::make_unique<Search>();
        made->theme = theme;
        made->fallback = fallback;
        made->paths = paths;
        made->fallbackPaths = fallbackPaths;
        if (theme.isEmpty()) {
            made->known = false;
        } else {
            QStringList visited;
            (void)made->add(theme, visited);
            if (!fallback.isEmpty()) (void)made->add(fallback, visited);
        }

    }
    return *made;
}

// A picture of the name in the loose fallback folders, or an empty text.
QString fallbackFile(const Search& themes, const QString& name) {
    for (const QString& folder : themes.fallbackPaths) {
        for (const char* suffix : {".png", ".svg", ".xpm"}) {
            const QString file = folder + QLatin1Char('/') + name + QLatin1String(suffix);
            if (QFileInfo::exists(file)) return file;
        }
    }
    return {};
}

}  // namespace

bool mayHave(const QString& name) {
    const Search& themes = search();
    if (!themes.known || name.isEmpty()) return true;
    // Without the name itself the loader may still find a shorter one and answer by that name, which
    // counts as not having this one.
    const QByteArray bytes = name.toUtf8();
    for (const NameIndex& index : themes.indexes) {
        const auto held = index.holds(bytes);
        if (!held || *held) return true;
    }
    return !fallbackFile(themes, name).isEmpty();
}

std::optional<QString> file(const QString& name, int side, int scale) {
    const Search& themes = search();
    if (!themes.known || name.isEmpty() || themes.themes.empty()) return std::nullopt;
    const QByteArray bytes = name.toUtf8();
    // The theme's own pictures first, each size folder in the description's order through every
    // search path; then the folder closest in size; then the inherited themes, depth first.
    std::vector<bool> searched(themes.themes.size(), false);
    bool broken = false;
    const auto lookIn = [&](std::size_t place) -> QString {
        const Theme& theme = themes.themes[place];
        std::vector<std::vector<std::pair<QString, std::uint16_t>>> held;
        for (const auto& [folder, index] : theme.indexes) {
            auto pictures = index.pictures(bytes);
            if (!pictures) {
                broken = true;
                return {};
            }
            held.push_back(std::move(*pictures));
        }
        const auto pictureIn = [&](const SizeFolder& size, std::size_t path) -> QString {
            for (const auto& [folder, kinds] : held[path]) {
                if (folder != size.name) continue;
                for (const auto& [kind, suffix] : {std::pair{NameIndex::picturePng, ".png"}, std::pair{NameIndex::pictureSvg, ".svg"},
                                                   std::pair{NameIndex::pictureXpm, ".xpm"}}) {
                    if (kinds & kind)
                        return theme.indexes[path].first + QLatin1Char('/') + folder + QLatin1Char('/') + name +
                               QLatin1String(suffix);
                }
            }
            return {};
        };
        for (const SizeFolder& size : theme.folders) {
            if (!size.matches(side, scale)) continue;
            for (std::size_t path = 0; path < held.size(); ++path) {
                if (QString found = pictureIn(size, path); !found.isEmpty()) return found;
            }
        }
        QString closest;
        int nearest = std::numeric_limits<int>::max();
        for (const SizeFolder& size : theme.folders) {
            const int distance = size.distance(side, scale);
            if (distance >= nearest) continue;
            for (std::size_t path = 0; path < held.size(); ++path) {
                if (QString found = pictureIn(size, path); !found.isEmpty()) {
                    closest = std::move(found);
                    nearest = distance;
                    break;
                }
            }
        }
        return closest;
    };
    const std::function<QString(std::size_t)> findFrom = [&](std::size_t place) -> QString {
        if (searched[place] || broken) return {};
        searched[place] = true;
        if (QString found = lookIn(place); !found.isEmpty() || broken) return found;
        for (const std::size_t parent : themes.parents[place]) {
            if (QString found = findFrom(parent); !found.isEmpty() || broken) return found;
        }
        return {};
    };
    for (const QString& root : {themes.theme, themes.fallback}) {
        const auto at = std::find(themes.themeNames.begin(), themes.themeNames.end(), root);
        if (at == themes.themeNames.end()) continue;
        QString found = findFrom(static_cast<std::size_t>(at - themes.themeNames.begin()));
        if (broken) return std::nullopt;
        if (!found.isEmpty()) return found;
    }
    return fallbackFile(themes, name);
}

}  // namespace zorvik::paneui::ThemeIconNames
