#include "PaneUI/Themes/ThemeIconNames.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QStringList>

#include <cstdint>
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
        const std::uint32_t table = read32(4, ok);
        const std::uint32_t buckets = read32(table, ok);
        if (!ok || buckets == 0) return std::nullopt;
        std::uint32_t entry = read32(table + 4 + 4 * (hash(name) % buckets), ok);
        // Each entry: the next entry of the bucket, the name, the name's image list. A bucket ends
        // with an offset outside the file (all ones).
        for (int steps = 0; ok && entry != noEntry && steps < 100000; ++steps) {
            const char* listed = text(read32(entry + 4, ok), ok);
            if (ok && name == listed) return true;
            entry = read32(entry, ok);
        }
        if (!ok) return std::nullopt;
        return false;
    }

private:
    static constexpr std::uint32_t noEntry = 0xFFFFFFFF;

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

// The folders every lookup searches, gathered as the loader gathers them: the theme, what it
// inherits (the fallback theme when it names none), and the common base theme below all.
struct Search {
    QString theme, fallback;
    QStringList paths, fallbackPaths;
    bool known = true;
    std::vector<NameIndex> indexes;

    void add(const QString& name, QStringList& visited) {
        if (!known || visited.contains(name)) return;
        visited << name;
        QString description;
        for (const QString& path : paths) {
            const QString folder = path + QLatin1Char('/') + name;
            if (QFileInfo(folder).isDir()) {
                auto index = NameIndex::current(folder);
                if (!index) {
                    known = false;
                    return;
                }
                indexes.push_back(std::move(*index));
            }
            if (description.isEmpty() && QFileInfo::exists(folder + QStringLiteral("/index.theme"))) {
                description = folder + QStringLiteral("/index.theme");
            }
        }
        // A theme without a description is searched as the fallback theme: leave it to the loader.
        if (description.isEmpty()) {
            known = false;
            return;
        }
        QStringList parents = inherited(description);
        if (parents.isEmpty() && !fallback.isEmpty()) parents << fallback;
        if (!parents.contains(QStringLiteral("hicolor"))) parents << QStringLiteral("hicolor");
        for (const QString& parent : parents) add(parent, visited);
    }

    // The themes named on the description's "Inherits" line of its "[Icon Theme]" group, which
    // comes first: the folder groups after it are not read.
    QStringList inherited(const QString& description) {
        QFile file(description);
        if (!file.open(QIODevice::ReadOnly)) {
            known = false;
            return {};
        }
        const QByteArray text = file.readAll();
        bool inGroup = false;
        for (qsizetype at = 0; at < text.size();) {
            qsizetype end = text.indexOf('\n', at);
            if (end < 0) end = text.size();
            const QByteArrayView line = QByteArrayView(text).sliced(at, end - at).trimmed();
            at = end + 1;
            if (line.startsWith('[')) {
                if (inGroup) break;
                inGroup = line == "[Icon Theme]";
            } else if (inGroup && line.startsWith("Inherits")) {
                const qsizetype equals = line.indexOf('=');
                if (equals < 0 || line.first(equals).trimmed() != "Inherits") continue;
                QStringList names;
                for (const QString& part : QString::fromUtf8(line.sliced(equals + 1)).split(QLatin1Char(','))) {
                    if (!part.trimmed().isEmpty()) names << part.trimmed();
                }
                return names;
            }
        }
        return {};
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
            made->add(theme, visited);
            if (!fallback.isEmpty()) made->add(fallback, visited);
        }

    }
    return *made;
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
    for (const QString& folder : themes.fallbackPaths) {
        for (const char* suffix : {".png", ".svg", ".xpm"}) {
            if (QFileInfo::exists(folder + QLatin1Char('/') + name + QLatin1String(suffix))) return true;
        }
    }
    return false;
}

}  // namespace zorvik::paneui::ThemeIconNames
