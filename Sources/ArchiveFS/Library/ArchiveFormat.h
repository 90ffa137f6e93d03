#pragma once
// The kinds of archive and compression the archive file system reads, and a probe of what the
// linked libarchive can actually read.

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <variant>

struct archive;

namespace zorvik::archivefs {

enum class ArchiveFormat : std::uint8_t { zip, sevenZip, tar, raw };
enum class ArchiveFilter : std::uint8_t { none, gzip, bzip2, xz };

inline constexpr std::array<ArchiveFormat, 4> allArchiveFormats{ArchiveFormat::zip, ArchiveFormat::sevenZip,
                                                                ArchiveFormat::tar, ArchiveFormat::raw};
inline constexpr std::array<ArchiveFilter, 4> allArchiveFilters{ArchiveFilter::none, ArchiveFilter::gzip,
                                                                ArchiveFilter::bzip2, ArchiveFilter::xz};

// 7z archives are solid by rule: their entries cannot be reached without reading those before.
constexpr bool isSolidByRule(ArchiveFormat format) { return format == ArchiveFormat::sevenZip; }

const char* formatName(ArchiveFormat format);
const char* filterName(ArchiveFilter filter);

// One thing the library may or may not support.
struct ArchiveSupportItem {
    std::variant<ArchiveFormat, ArchiveFilter> value;

    static ArchiveSupportItem format(ArchiveFormat f) { return {f}; }
    static ArchiveSupportItem filter(ArchiveFilter f) { return {f}; }

    // "format(zip)", "filter(xz)"
    std::string text() const;
    bool operator==(const ArchiveSupportItem&) const = default;
};

struct ArchiveFormatSupport {
    static constexpr std::int64_t minimumVersion = 3006002;  // libarchive 3.6.2

    std::int64_t libraryVersion = 0;  // major * 1 000 000 + minor * 1 000 + patch
    std::set<ArchiveFormat> formats;  // the required formats the library reads
    std::set<ArchiveFilter> filters;  // the required filters the library reads

    static const std::set<ArchiveFormat>& requiredFormats();
    static const std::set<ArchiveFilter>& requiredFilters();

    std::set<ArchiveFormat> missingFormats() const;
    std::set<ArchiveFilter> missingFilters() const;
    bool isComplete() const;

    // The linked library: each item enabled on a fresh reader of its own.
    static ArchiveFormatSupport probe();
    // Makes the one support call of the item on the reader; filter none makes none and gives 0.
    static int registerItem(const ArchiveSupportItem& item, struct archive* reader);

    bool operator==(const ArchiveFormatSupport&) const = default;
};

}  // namespace zorvik::archivefs

template <>
struct std::hash<zorvik::archivefs::ArchiveSupportItem> {
    std::size_t operator()(const zorvik::archivefs::ArchiveSupportItem& item) const noexcept {
        return item.value.index() * 16 + std::visit([](auto v) { return static_cast<std::size_t>(v); }, item.value);
    }
};
