// The survey of the marked entries: local folders walked by lstat and readdir, server folders
// listed completely or not at all, entries of opened archives taken from their index; then the
// check for names that would clash inside one archive, and the report of case twins.

#include "ArchiveFS/Library/ArchiveReader.h"
#include "FileKitCore/ByteSum.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Text/EntryNameRules.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "FileOps/Extraction/ArchiveExtractWriter.h"
#include "FileOps/ZipPacking/ZipPacker.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace zorvik::fileops {

using archivefs::ArchiveEntryKind;
using filekitcore::FileKind;
using filekitcore::FileSystem;
using filekitcore::FSPath;
namespace unicode = filekitcore::unicode;

namespace {

using Survey = std::expected<void, ZipPackError>;

std::chrono::system_clock::time_point timeOf(std::int64_t seconds, std::int64_t nanoseconds) {
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds)));
}

void note(ZipPackItem item, const std::string& leaf, ZipPackManifest& manifest) {
    if (leaf.starts_with('.')) ++manifest.hiddenCount;
    if (item.kind == ZipPackItem::Kind::file) {
        if (item.size) {
            manifest.totalBytes = filekitcore::ByteSum::clamped(manifest.totalBytes, *item.size);
        } else {
            ++manifest.unknownSizes;
        }
    }
    manifest.items.push_back(std::move(item));
}

// The order the user sees names in: by the scalar values of their composed form, bytes last.
bool standardLess(const std::string& a, const std::string& b) {
    const std::string ka = unicode::nfc(unicode::withReplacementCharacters(a));
    const std::string kb = unicode::nfc(unicode::withReplacementCharacters(b));
    if (ka != kb) return ka < kb;
    return a < b;
}

std::string pathString(const FSPath& path) { return path.posix(); }

std::expected<std::vector<std::string>, ZipPackError> localChildren(const FSPath& folder) {
    const std::string path = pathString(folder);
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return std::unexpected(ZipPackError::unreadable(folder, errno));
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) break;
        std::string name(entry->d_name);  // kept byte-exact for lstat and open
        if (name == "." || name == "..") continue;
        names.push_back(std::move(name));
    }
    const int err = errno;
    ::closedir(dir);
    if (err != 0) return std::unexpected(ZipPackError::unreadable(folder, err));
    return names;
}

Survey surveyLocal(const FSPath& path, const std::vector<std::string>& relative, ZipPackManifest& manifest) {
    const std::string& leaf = relative.back();
    if (ZipPacker::isSkippedName(leaf)) return {};
    const std::string posix = pathString(path);
    struct stat st {};
    if (::lstat(posix.c_str(), &st) != 0) return std::unexpected(ZipPackError::unreadable(path, errno));

    ZipPackItem item;
    item.source = path;
    item.mode = static_cast<std::uint16_t>(st.st_mode & 0777);
    item.mtime = timeOf(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    item.origin = ZipPackItem::Local{};
    if (S_ISREG(st.st_mode)) {
        item.kind = ZipPackItem::Kind::file;
        item.name = ZipPacker::zipName(relative, false);
        item.size = st.st_size;
        note(std::move(item), leaf, manifest);
    } else if (S_ISLNK(st.st_mode)) {
        // Linux link targets go beyond 1024 bytes; one that fills the whole buffer may be cut off.
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(posix.c_str(), target.data(), target.size());
        if (n < 0) return std::unexpected(ZipPackError::unreadable(path, errno));
        if (static_cast<std::size_t>(n) >= target.size())
            return std::unexpected(ZipPackError::unreadable(path, ENAMETOOLONG));
        target.resize(static_cast<std::size_t>(n));
        item.kind = ZipPackItem::Kind::symlink;
        item.name = ZipPacker::zipName(relative, false);
        item.size = 0;
        item.linkTarget = std::move(target);
        note(std::move(item), leaf, manifest);
    } else if (S_ISDIR(st.st_mode)) {
        item.kind = ZipPackItem::Kind::directory;
        item.name = ZipPacker::zipName(relative, true);
        item.size = 0;
        note(std::move(item), leaf, manifest);
        auto children = localChildren(path);
        if (!children) return std::unexpected(children.error());
        std::sort(children->begin(), children->end(), standardLess);
        for (auto& child : *children) {
            auto childRelative = relative;
            childRelative.push_back(child);
            if (auto walked = surveyLocal(path.appending(child), childRelative, manifest); !walked)
                return walked;
        }
    } else {
        manifest.skipped.push_back(path);
    }
    return {};
}

ZipPackError fromListing(const filekitcore::AnyError& error, const FSPath& folder) {
    if (const auto* own = error.as<ZipPackError>()) return *own;
    return ZipPackError::unreadable(folder, error.errnoOrEIO());
}

std::expected<std::vector<filekitcore::FileItem>, ZipPackError> completeListing(const FSPath& folder, FileSystem& via,
                                                                              const std::stop_token& stop) {
    auto stream = via.list(folder);
    std::vector<filekitcore::FileItem> kept;
    std::vector<filekitcore::SkippedEntry> refused;
    std::optional<filekitcore::ListingSummary> summary;
    for (;;) {
        auto event = stream.next(stop);
        if (!event) return std::unexpected(fromListing(event.error(), folder));
        if (!event->has_value()) break;
        if (const auto* items = (*event)->items()) {
            if (summary) return std::unexpected(ZipPackError::incomplete(folder, {}, EIO));
            for (const auto& item : *items) {
                if (filekitcore::EntryNameRules::isTraversalSafe(item.name)) {
                    kept.push_back(item);
                } else {
                    refused.push_back({item.name, EINVAL});
                }
            }
        } else if (const auto* end = (*event)->summary()) {
            summary = *end;
        }
    }
    if (!summary) return std::unexpected(ZipPackError::incomplete(folder, {}, EIO));
    std::vector<filekitcore::SkippedEntry> missing = summary->skipped;
    missing.insert(missing.end(), refused.begin(), refused.end());
    if (summary->skippedCount > 0 || !refused.empty()) {
        std::vector<std::string> names;
        for (const auto& m : missing) names.push_back(m.name);
        return std::unexpected(
            ZipPackError::incomplete(folder, std::move(names), missing.empty() ? EIO : missing.front().errnoValue));
    }
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return kept;
}

Survey surveyServer(const filekitcore::FileItem& found, const FSPath& path, const std::vector<std::string>& relative,
                    FileSystem& via, ZipPackManifest& manifest, const std::stop_token& stop) {
    const std::string& leaf = relative.back();
    if (ZipPacker::isSkippedName(leaf)) return {};
    ZipPackItem item;
    item.source = path;
    item.mode = static_cast<std::uint16_t>(found.mode & 0777);
    item.mtime = timeOf(found.modified.seconds, found.modified.nanoseconds);
    item.origin = ZipPackItem::Server{};
    switch (found.kind) {
        case FileKind::directory: {
            item.kind = ZipPackItem::Kind::directory;
            item.name = ZipPacker::zipName(relative, true);
            item.size = 0;
            note(std::move(item), leaf, manifest);
            auto children = completeListing(path, via, stop);
            if (!children) return std::unexpected(children.error());
            for (const auto& child : *children) {
                auto childRelative = relative;
                childRelative.push_back(child.name);
                if (auto walked = surveyServer(child, path.appending(child.name), childRelative, via, manifest, stop);
                    !walked)
                    return walked;
            }
            break;
        }
        case FileKind::symlink: {
            auto target = via.readLink(path);
            if (!target) {
                manifest.unreadableLinks.push_back(path);
                break;
            }
            item.kind = ZipPackItem::Kind::symlink;
            item.name = ZipPacker::zipName(relative, false);
            item.size = 0;
            item.linkTarget = std::string(target->begin(), target->end());
            note(std::move(item), leaf, manifest);
            break;
        }
        case FileKind::other: manifest.skipped.push_back(path); break;
        case FileKind::file:
            item.kind = ZipPackItem::Kind::file;
            item.name = ZipPacker::zipName(relative, false);
            item.size = found.logicalSize;
            note(std::move(item), leaf, manifest);
            break;
    }
    return {};
}

void surveyArchive(const FSPath& source, const FSPath& base, const ZipArchiveSelection& selection,
                   ZipPackManifest& manifest) {
    const auto& prefix = source.components();
    const std::size_t baseCount = base.components().size();
    for (const auto& entry : selection.entries) {
        if (entry.path.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), entry.path.begin()))
            continue;
        if (entry.path.size() <= baseCount) continue;
        std::vector<std::string> relative(entry.path.begin() + static_cast<std::ptrdiff_t>(baseCount), entry.path.end());
        if (std::any_of(relative.begin(), relative.end(), ZipPacker::isSkippedName)) continue;

        const FSPath itemPath(source.endpoint(), entry.path, true);
        ZipPackItem item;
        item.source = itemPath;
        item.mtime = entry.mtime.value_or(std::chrono::system_clock::now());
        item.mode = static_cast<std::uint16_t>(entry.mode & 0777);
        switch (entry.kind) {
            case ArchiveEntryKind::file:
            case ArchiveEntryKind::hardlink: {
                const archivefs::ArchiveIndexEntry* content =
                    selection.index ? ArchiveExtractWriter::contentEntry(entry, *selection.index) : nullptr;
                if (content == nullptr || !content->streamPosition) {
                    manifest.skipped.push_back(itemPath);
                    continue;
                }
                item.kind = ZipPackItem::Kind::file;
                item.name = ZipPacker::zipName(relative, false);
                item.size = content->declaredSize;
                item.origin = ZipPackItem::Archive{selection.id, *content->streamPosition, content->rawPath,
                                                   content->isEncrypted};
                break;
            }
            case ArchiveEntryKind::directory:
                item.kind = ZipPackItem::Kind::directory;
                item.name = ZipPacker::zipName(relative, true);
                item.size = 0;
                break;
            case ArchiveEntryKind::symlink:
                item.kind = ZipPackItem::Kind::symlink;
                item.name = ZipPacker::zipName(relative, false);
                item.size = 0;
                item.linkTarget = entry.symlinkTarget.value_or("");
                break;
            default: manifest.skipped.push_back(itemPath); continue;
        }
        note(std::move(item), relative.back(), manifest);
    }
}

std::string withoutTrailingSlash(const std::string& name) {
    return name.ends_with('/') ? name.substr(0, name.size() - 1) : name;
}

std::vector<std::string> componentsOf(std::string_view name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t slash = name.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? name.size() : slash;
        if (end > start) parts.emplace_back(name.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return parts;
}

}  // namespace

bool ZipPacker::isSkippedName(std::string_view leaf) {
    return leaf == ".DS_Store" || leaf.starts_with("._") || leaf == "__MACOSX";
}

bool ZipPacker::isSkippedKind(std::uint16_t mode) {
    const unsigned type = mode & S_IFMT;
    return type != S_IFREG && type != S_IFDIR && type != S_IFLNK;
}

std::string ZipPacker::zipName(const std::vector<std::string>& components, bool isDirectory) {
    std::string name;
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0) name += '/';
        name += unicode::nfc(unicode::withReplacementCharacters(components[i]));
    }
    if (isDirectory) name += '/';
    return name;
}

std::expected<ZipPackManifest, ZipPackError> ZipPacker::survey(const std::vector<FSPath>& sources, const FSPath& base,
                                                               FileSystem* via,
                                                               const std::vector<ZipArchiveSelection>& archives,
                                                               std::stop_token stop) {
    ZipPackManifest manifest;
    for (const auto& source : sources) {
        const std::size_t baseCount = base.components().size();
        if (source.components().size() <= baseCount || !source.isDescendant(base, false))
            return std::unexpected(ZipPackError::unreadable(source, EINVAL));
        const std::vector<std::string> relative(source.components().begin() + static_cast<std::ptrdiff_t>(baseCount),
                                                source.components().end());
        Survey walked;
        switch (source.endpoint().kind()) {
            case filekitcore::FSEndpoint::Kind::local: walked = surveyLocal(source, relative, manifest); break;
            case filekitcore::FSEndpoint::Kind::archive: {
                const auto* id = source.endpoint().archiveID();
                auto selection = std::find_if(archives.begin(), archives.end(),
                                              [&](const ZipArchiveSelection& s) { return s.id == *id; });
                if (selection == archives.end()) return std::unexpected(ZipPackError::unreadable(source, ENOENT));
                surveyArchive(source, base, *selection, manifest);
                break;
            }
            case filekitcore::FSEndpoint::Kind::sftp: {
                if (via == nullptr) return std::unexpected(ZipPackError::unreadable(source, ENOTCONN));
                auto found = via->stat(source);
                if (!found) return std::unexpected(ZipPackError::unreadable(source, found.error().errnoOrEIO()));
                walked = surveyServer(*found, source, relative, *via, manifest, stop);
                break;
            }
        }
        if (!walked) return std::unexpected(walked.error());
    }
    if (auto clashing = collisions(manifest.items); !clashing.empty())
        return std::unexpected(ZipPackError::collision(std::move(clashing)));
    return manifest;
}

std::vector<std::string> ZipPacker::collisions(const std::vector<ZipPackItem>& items) {
    std::unordered_map<std::string, ZipPackItem::Kind> table;
    std::vector<std::string> reported;
    std::unordered_set<std::string> seen;
    auto report = [&](const std::string& bytes) {
        if (seen.insert(bytes).second) reported.push_back(unicode::withReplacementCharacters(bytes));
    };
    for (const auto& item : items) {
        const std::string name = withoutTrailingSlash(item.name);
        auto [it, inserted] = table.emplace(name, item.kind);
        if (!inserted &&
            !(it->second == ZipPackItem::Kind::directory && item.kind == ZipPackItem::Kind::directory))
            report(name);
    }
    for (const auto& item : items) {
        const auto parts = componentsOf(item.name);
        std::string prefix;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            if (i > 0) prefix += '/';
            prefix += parts[i];
            auto it = table.find(prefix);
            if (it != table.end() && it->second != ZipPackItem::Kind::directory) report(prefix);
        }
    }
    return reported;
}

std::vector<ZipPacker::CaseTwins> ZipPacker::caseTwins(const std::vector<ZipPackItem>& items) {
    std::vector<std::string> keys;
    std::unordered_map<std::string, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string key = unicode::lowercased(
            unicode::nfd(unicode::withReplacementCharacters(withoutTrailingSlash(items[i].name))));
        auto [it, inserted] = groups.try_emplace(key);
        if (inserted) keys.push_back(key);
        it->second.push_back(i);
    }
    std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
        return componentsOf(a).size() < componentsOf(b).size();
    });
    std::unordered_set<std::string> handled;
    std::vector<CaseTwins> reports;
    for (const auto& key : keys) {
        const auto& group = groups[key];
        std::vector<std::string> names;
        for (std::size_t i : group) names.push_back(withoutTrailingSlash(items[i].name));
        const bool differ = std::any_of(names.begin(), names.end(), [&](const auto& n) { return n != names.front(); });
        if (!differ) continue;
        const auto parts = componentsOf(key);
        bool above = false;
        std::string prefix;
        for (std::size_t w = 1; w < parts.size() && !above; ++w) {
            if (w > 1) prefix += '/';
            prefix += parts[w - 1];
            above = handled.contains(prefix);
        }
        handled.insert(key);
        if (above) continue;
        std::vector<std::string> decoded;
        for (const auto& n : names) decoded.push_back(unicode::withReplacementCharacters(n));
        std::sort(decoded.begin(), decoded.end(), standardLess);
        reports.push_back({std::move(decoded), items[group.front()].source});
    }
    auto firstWith = [&](const FSPath& source) {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].source == source) return i;
        return items.size();
    };
    std::stable_sort(reports.begin(), reports.end(),
                     [&](const CaseTwins& a, const CaseTwins& b) { return firstWith(a.source) < firstWith(b.source); });
    return reports;
}

}  // namespace zorvik::fileops
