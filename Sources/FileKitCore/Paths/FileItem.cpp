#include "FileKitCore/Paths/FileItem.h"

#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/HashCombine.h"
#include "FileKitCore/JSONFields.h"

#include <time.h>

#include <algorithm>

namespace zorvik::filekitcore {

namespace jf = json_fields;

// MARK: Path hash

namespace {

constexpr std::uint64_t fnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t fnvPrime = 0x100000001b3ULL;

struct Fnv1a {
    std::uint64_t value = fnvOffsetBasis;
    void add(std::uint8_t byte) {
        value ^= byte;
        value *= fnvPrime;
    }
    void add(const std::uint8_t* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) add(bytes[i]);
    }
};

}  // namespace

FileID FileID::remote(const FSPath& path) {
    // Endpoint prefixes; their bytes are part of stored identities and must not change.
    //   local:   01, then seventeen 00
    //   sftp:    01, the 16 UUID bytes, 00
    //   archive: 01 02, the 16 UUID bytes, 00
    Fnv1a h;
    const FSEndpoint& e = path.endpoint();
    if (const auto* s = e.sftpID()) {
        h.add(0x01);
        h.add(s->uuid.bytes.data(), s->uuid.bytes.size());
        h.add(0x00);
    } else if (const auto* a = e.archiveID()) {
        h.add(0x01);
        h.add(0x02);
        h.add(a->uuid.bytes.data(), a->uuid.bytes.size());
        h.add(0x00);
    } else {
        h.add(0x01);
        for (int i = 0; i < 17; ++i) h.add(0x00);
    }
    const std::string posix = path.posix();
    h.add(reinterpret_cast<const std::uint8_t*>(posix.data()), posix.size());
    return FileID::pathHash(h.value);
}

// MARK: FileID coding

nlohmann::json FileID::encode() const {
    if (const auto* i = asInode()) return nlohmann::json{{"inode", {{"dev", i->dev}, {"ino", i->ino}}}};
    return nlohmann::json{{"pathHash", {{"_0", asPathHash()->value}}}};
}

std::expected<FileID, DecodingError> FileID::decode(const nlohmann::json& json) {
    auto obj = jf::object(json, "");
    if (!obj) return std::unexpected(obj.error());
    const bool hasInode = json.contains("inode"), hasHash = json.contains("pathHash");
    if (hasInode == hasHash)
        return std::unexpected(
            DecodingError(DecodingError::Kind::typeMismatch, "", "Invalid number of keys found, expected one."));
    if (hasInode) {
        const auto& nested = json.at("inode");
        if (auto o = jf::object(nested, "inode"); !o) return std::unexpected(o.error());
        auto dev = jf::integerMember<std::int32_t>(nested, "inode", "dev");
        if (!dev) return std::unexpected(dev.error());
        auto ino = jf::integerMember<std::uint64_t>(nested, "inode", "ino");
        if (!ino) return std::unexpected(ino.error());
        return FileID::inode(*dev, *ino);
    }
    const auto& nested = json.at("pathHash");
    if (auto o = jf::object(nested, "pathHash"); !o) return std::unexpected(o.error());
    auto hash = jf::integerMember<std::uint64_t>(nested, "pathHash", "_0");
    if (!hash) return std::unexpected(hash.error());
    return FileID::pathHash(*hash);
}

// MARK: FileTimestamp

FileTimestamp FileTimestamp::now() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return FileTimestamp{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::int32_t>(ts.tv_nsec)};
}

std::chrono::system_clock::time_point FileTimestamp::date() const {
    using Clock = std::chrono::system_clock;
    // Keep a second of room for the nanoseconds so the sum cannot overflow.
    constexpr std::int64_t limit =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count() - 1;
    if (seconds >= limit) return Clock::time_point::max();
    if (seconds <= -limit) return Clock::time_point::min();
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(seconds) +
                                                            std::chrono::nanoseconds(nanoseconds)));
}

nlohmann::json FileTimestamp::encode() const { return nlohmann::json{{"seconds", seconds}, {"nanoseconds", nanoseconds}}; }

std::expected<FileTimestamp, DecodingError> FileTimestamp::decode(const nlohmann::json& json) {
    auto obj = jf::object(json, "");
    if (!obj) return std::unexpected(obj.error());
    auto s = jf::integerMember<std::int64_t>(json, "", "seconds");
    if (!s) return std::unexpected(s.error());
    auto n = jf::integerMember<std::int32_t>(json, "", "nanoseconds");
    if (!n) return std::unexpected(n.error());
    return FileTimestamp{*s, *n};
}

// MARK: FileItem

bool FileItem::isHidden() const {
    if (!name.empty() && name.front() == '.' && !exemptFromDotHiding) return true;
    return (flags & hiddenFlag) != 0;
}

bool FileItem::looksLikeAppleDoubleSidecar() const { return name.size() > 2 && name.starts_with("._"); }

std::optional<std::string> FileItem::partnerName() const {
    if (!looksLikeAppleDoubleSidecar()) return std::nullopt;
    return name.substr(2);
}

FileItem FileItem::markedAsAppleDoubleSidecar() const {
    FileItem copy = *this;
    copy.isAppleDoubleSidecar = true;
    return copy;
}

}  // namespace zorvik::filekitcore

using namespace zorvik::filekitcore;

std::size_t std::hash<FileID>::operator()(const FileID& id) const noexcept {
    std::size_t seed = 0;
    if (const auto* i = id.asInode()) {
        hashCombine(seed, 0);
        hashField(seed, i->dev);
        hashField(seed, i->ino);
    } else {
        hashCombine(seed, 1);
        hashField(seed, id.asPathHash()->value);
    }
    return seed;
}

std::size_t std::hash<FileTimestamp>::operator()(const FileTimestamp& t) const noexcept {
    std::size_t seed = 0;
    hashField(seed, t.seconds);
    hashField(seed, t.nanoseconds);
    return seed;
}

std::size_t std::hash<FileItem>::operator()(const FileItem& item) const noexcept {
    std::size_t seed = 0;
    hashField(seed, item.id);
    hashField(seed, item.name);
    hashCombine(seed, static_cast<std::size_t>(item.kind));
    hashField(seed, item.logicalSize);
    hashField(seed, item.physicalSize);
    hashField(seed, item.modified);
    hashField(seed, item.mode);
    hashField(seed, item.nlink);
    hashField(seed, item.flags);
    hashField(seed, item.exemptFromDotHiding);
    hashField(seed, item.isAppleDoubleSidecar);
    hashCombine(seed, item.born ? std::hash<FileTimestamp>{}(*item.born) : 0x5bd1e995);
    hashCombine(seed, static_cast<std::size_t>(item.linkTarget));
    return seed;
}
