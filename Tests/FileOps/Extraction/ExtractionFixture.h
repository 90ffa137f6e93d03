#pragma once
// Helpers of the extraction tests: index entries and hand-made indexes, and a content source that
// hands out given bytes.

#include "ArchiveFS/Index/ArchiveIndex.h"
#include "FileOps/Extraction/ArchiveExtractTypes.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace zorvik::fileops::testing {

inline archivefs::ArchiveIndexEntry entry(std::vector<std::string> path,
                                          archivefs::ArchiveEntryKind kind = archivefs::ArchiveEntryKind::file,
                                          std::optional<std::int64_t> position = std::nullopt,
                                          std::optional<std::int64_t> declared = std::nullopt) {
    archivefs::ArchiveIndexEntry e;
    e.name = path.empty() ? "" : path.back();
    e.path = std::move(path);
    e.kind = kind;
    e.streamPosition = position;
    e.declaredSize = declared;
    e.rawPath = archivefs::ArchiveIndex::key(e.path);
    e.isImplicit = kind == archivefs::ArchiveEntryKind::directory && !position;
    return e;
}

// An index over the entries as given, with its path and folder tables.
inline archivefs::ArchiveIndex indexOf(std::vector<archivefs::ArchiveIndexEntry> entries) {
    archivefs::ArchiveIndex index;
    index.all = std::move(entries);
    for (std::size_t i = 0; i < index.all.size(); ++i) {
        const auto& path = index.all[i].path;
        index.byPath[archivefs::ArchiveIndex::key(path)].push_back(i);
        index.children[archivefs::ArchiveIndex::key({path.begin(), path.end() - (path.empty() ? 0 : 1)})].push_back(i);
    }
    index.entryCount = static_cast<std::int64_t>(index.all.size());
    return index;
}

// Hands out the bytes in blocks of at most `block`; `onRead` runs before every read.
class BytesSource final : public ArchiveContentSource {
public:
    explicit BytesSource(std::string bytes, std::size_t block = 1 << 20) : bytes_(std::move(bytes)), block_(block) {}

    std::expected<std::size_t, filekitcore::AnyError> read(std::span<std::uint8_t> buffer) override {
        if (onRead) {
            if (auto failed = onRead(); !failed) return std::unexpected(failed.error());
        }
        const std::size_t n = std::min({buffer.size(), block_, bytes_.size() - offset_});
        std::memcpy(buffer.data(), bytes_.data() + offset_, n);
        offset_ += n;
        return n;
    }
    std::expected<void, filekitcore::AnyError> verifyUnchanged() override {
        if (unchanged) return unchanged();
        return {};
    }

    std::function<std::expected<void, filekitcore::AnyError>()> onRead;
    std::function<std::expected<void, filekitcore::AnyError>()> unchanged;

private:
    std::string bytes_;
    std::size_t block_;
    std::size_t offset_ = 0;
};

}  // namespace zorvik::fileops::testing
