// Fills one new ZIP archive from a manifest: refuses to pack the output into itself, writes the
// entries one after another (the entries of one archive in their stream order), reports the
// growing byte total, watches the free space, and finishes the archive. Also the two entry points
// that create the output under a packer temporary name and remove it again on failure.

#include "ArchiveFS/Writing/ArchiveWriter.h"
#include "FileKitCore/ByteSum.h"
#include "FileKitCore/FileSystem.h"
#include "FileOps/ZipPacking/ZipPacker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <utility>

namespace zorvik::fileops {

using archivefs::ArchiveEntryKind;
using archivefs::ArchiveWriter;
using filekitcore::AnyError;

namespace {

// The path without redundant ".", ".." and empty pieces, and without a trailing "/".
std::string standardised(const std::filesystem::path& path) {
    std::string s = path.lexically_normal().native();
    while (s.size() > 1 && s.ends_with('/')) s.pop_back();
    return s;
}

using Identity = std::pair<dev_t, ino_t>;

// Entries of one archive go in ascending stream position; the slots they take and everything else
// keep manifest order.
std::vector<const ZipPackItem*> packingOrder(const std::vector<const ZipPackItem*>& items) {
    std::vector<const ZipPackItem*> ordered = items;
    std::map<std::string, std::vector<std::size_t>> slots;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (const auto* origin = items[i]->archiveOrigin()) slots[origin->id.uuid.text()].push_back(i);
    for (const auto& [id, places] : slots) {
        std::vector<const ZipPackItem*> group;
        for (std::size_t i : places) group.push_back(items[i]);
        std::stable_sort(group.begin(), group.end(), [](const ZipPackItem* a, const ZipPackItem* b) {
            return a->archiveOrigin()->position < b->archiveOrigin()->position;
        });
        for (std::size_t k = 0; k < places.size(); ++k) ordered[places[k]] = group[k];
    }
    return ordered;
}

}  // namespace

ZipPacker::Result<ZipPackSummary> ZipPacker::writeBody(const ZipPackManifest& manifest, int output,
                                                       const std::filesystem::path& outputURL,
                                                       const BodyOptions& options) {
    struct stat outStat {};
    if (::fstat(output, &outStat) != 0) return zipFailure(ZipPackError::write(errno));
    std::vector<Identity> identities{{outStat.st_dev, outStat.st_ino}};
    std::set<std::string> excluded;
    for (const auto& url : options.excluding) {
        excluded.insert(standardised(url));
        struct stat st {};
        if (::lstat(url.c_str(), &st) == 0) identities.emplace_back(st.st_dev, st.st_ino);
    }

    std::vector<const ZipPackItem*> items;
    for (const auto& item : manifest.items) {
        if (!item.source.isLocal()) {
            items.push_back(&item);
            continue;
        }
        const std::string path = item.source.posix();
        bool hit = excluded.contains(standardised(path));
        if (!hit) {
            struct stat st {};
            hit = ::lstat(path.c_str(), &st) == 0 &&
                  std::find(identities.begin(), identities.end(), Identity{st.st_dev, st.st_ino}) != identities.end();
        }
        if (!hit) {
            items.push_back(&item);
            continue;
        }
        std::string_view name = item.name;
        if (name.ends_with('/')) name.remove_suffix(1);
        if (name.find('/') == std::string_view::npos) return zipFailure(ZipPackError::selfInclusion(item.source));
        // Inside a packed folder: left out without a word.
    }

    auto writer = ArchiveWriter::open(output, archivefs::ZipWriteOptions{archivefs::ArchiveWriteFormat::zip, true, true},
                                      options.protection ? std::optional(*options.protection) : std::nullopt);
    if (!writer) return zipFailure(writer.error());

    std::int64_t total = 0;
    std::int64_t sinceCheck = 0;
    const std::filesystem::path outputFolder = outputURL.parent_path();
    auto goOn = [&](std::int64_t bytes) {
        if (options.stop.stop_requested()) return false;
        return !options.progress || options.progress(bytes);
    };
    const Advance reserve = [&](std::int64_t n) -> Result<void> {
        sinceCheck = filekitcore::ByteSum::clamped(sinceCheck, n);
        if (!options.space || sinceCheck < options.space->checkEvery) return {};
        sinceCheck = 0;
        const auto free = options.space->freeSpace ? options.space->freeSpace(outputFolder) : std::nullopt;
        if (free && *free < options.space->reserveBytes) return zipFailure(ZipPackError::belowReserve());
        return {};
    };
    const Advance advance = [&](std::int64_t n) -> Result<void> {
        total = filekitcore::ByteSum::clamped(total, n);
        if (!goOn(total)) return zipFailure(filekitcore::CancellationError());
        return reserve(n);
    };
    if (!goOn(0)) return zipFailure(filekitcore::CancellationError());

    std::optional<ZipQuarantine> best;
    auto offer = [&](const std::optional<ZipQuarantine>& value) {
        if (!value || value->empty()) return;
        if (!best || *value < *best) best = value;
    };

    for (const ZipPackItem* item : packingOrder(items)) {
        switch (item->kind) {
            case ZipPackItem::Kind::directory:
            case ZipPackItem::Kind::symlink: {
                auto quarantine = quarantineOfLink(*item);
                if (!quarantine) return zipFailure(quarantine.error());
                offer(*quarantine);
                ArchiveWriter::RawEntry raw;
                raw.pathBytes = item->name;
                raw.kind = item->kind == ZipPackItem::Kind::directory ? ArchiveEntryKind::directory
                                                                      : ArchiveEntryKind::symlink;
                raw.mode = item->mode;
                raw.mtime = item->mtime;
                raw.declaredSize = 0;
                if (item->kind == ZipPackItem::Kind::symlink)
                    raw.linkTarget = item->linkTarget ? std::string_view(*item->linkTarget) : std::string_view();
                if (auto added = (*writer)->addRaw(raw); !added) return zipFailure(added.error());
                break;
            }
            case ZipPackItem::Kind::file: {
                if (std::holds_alternative<ZipPackItem::Local>(item->origin)) {
                    auto quarantine = packLocalFile(*item, **writer, advance);
                    if (!quarantine) return zipFailure(quarantine.error());
                    offer(*quarantine);
                } else if (std::holds_alternative<ZipPackItem::Server>(item->origin)) {
                    if (options.via == nullptr) return zipFailure(ZipPackError::unreadable(item->source, ENOTCONN));
                    if (auto packed = packStreamed(*item, options.via->readContents(item->source), **writer, advance,
                                                   options.stop);
                        !packed)
                        return zipFailure(packed.error());
                } else {
                    const auto& origin = *item->archiveOrigin();
                    const SpoolPlace place{outputFolder, options.ledger, options.hooks.spoolUnlink};
                    if (auto packed = packFromArchive(*item, origin.id, origin.position, origin.rawPath,
                                                      origin.encrypted, options.archive, **writer, place, advance,
                                                      reserve);
                        !packed)
                        return zipFailure(packed.error());
                }
                break;
            }
        }
    }

    if (options.hooks.writeFault) {
        if (auto fault = options.hooks.writeFault()) return zipFailure(ZipPackError::write(writeErrno(*fault)));
    }
    if (auto finished = (*writer)->finish(); !finished) return zipFailure(ZipPackError::write(writeErrno(finished.error())));
    return ZipPackSummary{static_cast<std::int64_t>(items.size()), total, manifest.skipped, manifest.hiddenCount, best};
}

ZipPacker::Result<ZipPackSummary> ZipPacker::write(const ZipPackManifest& manifest, const std::filesystem::path& to,
                                                   const std::vector<std::filesystem::path>& excluding,
                                                   filekitcore::FileSystem* via, ArchiveExtraction* archive,
                                                   std::optional<SpaceGuard> space,
                                                   const archivefs::ZipProtection* protection,
                                                   const Progress& progress, std::stop_token stop) {
    const std::string name = to.filename().native();
    if (!isOwnTempName(name)) return zipFailure(ZipPackError::write(EINVAL));
    std::filesystem::path folderPath = to.parent_path();
    if (folderPath.empty()) folderPath = ".";
    const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return zipFailure(ZipPackError::write(errno));
    int output = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (output < 0) {
        const int err = errno;
        ::close(folder);
        return zipFailure(ZipPackError::write(err));
    }

    BodyOptions options;
    options.excluding = excluding;
    options.via = via;
    options.archive = archive;
    options.space = std::move(space);
    options.protection = protection;
    options.progress = progress;
    options.stop = std::move(stop);
    auto summary = writeBody(manifest, output, to, options);
    if (summary) {
        const int closed = ::close(output);
        output = -1;
        if (closed == 0) {
            ::close(folder);
            return summary;
        }
        summary = zipFailure(ZipPackError::write(errno));
    }
    if (output >= 0) ::close(output);
    ::unlinkat(folder, name.c_str(), 0);
    ::close(folder);
    const AnyError& error = summary.error();
    if (error.is<ZipPackError>() || error.isCancellation()) return zipFailure(error);
    return zipFailure(ZipPackError::write(writeErrno(error)));
}

ZipPacker::Result<ZipPackSummary> ZipPacker::pack(const std::vector<filekitcore::FSPath>& sources,
                                                  const filekitcore::FSPath& base, const std::filesystem::path& to,
                                                  const std::vector<std::filesystem::path>& excluding,
                                                  filekitcore::FileSystem* via,
                                                  const archivefs::ZipProtection* protection,
                                                  const Progress& progress, std::stop_token stop) {
    auto manifest = survey(sources, base, via, {}, stop);
    if (!manifest) return zipFailure(manifest.error());
    return write(*manifest, to, excluding, via, nullptr, std::nullopt, protection, progress, std::move(stop));
}

}  // namespace zorvik::fileops
