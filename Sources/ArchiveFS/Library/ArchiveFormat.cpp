#include "ArchiveFS/Library/ArchiveFormat.h"

#include <archive.h>

#include <algorithm>
#include <iterator>

namespace zorvik::archivefs {

const char* formatName(ArchiveFormat format) {
    switch (format) {
    case ArchiveFormat::zip: return "zip";
    case ArchiveFormat::sevenZip: return "sevenZip";
    case ArchiveFormat::tar: return "tar";
    case ArchiveFormat::raw: return "raw";
    }
    return "?";
}

const char* filterName(ArchiveFilter filter) {
    switch (filter) {
    case ArchiveFilter::none: return "none";
    case ArchiveFilter::gzip: return "gzip";
    case ArchiveFilter::bzip2: return "bzip2";
    case ArchiveFilter::xz: return "xz";
    }
    return "?";
}

std::string ArchiveSupportItem::text() const {
    if (auto* f = std::get_if<ArchiveFormat>(&value)) return std::string("format(") + formatName(*f) + ")";
    return std::string("filter(") + filterName(std::get<ArchiveFilter>(value)) + ")";
}

const std::set<ArchiveFormat>& ArchiveFormatSupport::requiredFormats() {
    static const std::set<ArchiveFormat> all(allArchiveFormats.begin(), allArchiveFormats.end());
    return all;
}

const std::set<ArchiveFilter>& ArchiveFormatSupport::requiredFilters() {
    static const std::set<ArchiveFilter> all{ArchiveFilter::gzip, ArchiveFilter::bzip2, ArchiveFilter::xz};
    return all;
}

std::set<ArchiveFormat> ArchiveFormatSupport::missingFormats() const {
    std::set<ArchiveFormat> out;
    std::ranges::set_difference(requiredFormats(), formats, std::inserter(out, out.end()));
    return out;
}

std::set<ArchiveFilter> ArchiveFormatSupport::missingFilters() const {
    std::set<ArchiveFilter> out;
    std::ranges::set_difference(requiredFilters(), filters, std::inserter(out, out.end()));
    return out;
}

bool ArchiveFormatSupport::isComplete() const {
    return libraryVersion >= minimumVersion && missingFormats().empty() && missingFilters().empty();
}

int ArchiveFormatSupport::registerItem(const ArchiveSupportItem& item, struct archive* reader) {
    if (auto* f = std::get_if<ArchiveFormat>(&item.value)) {
        switch (*f) {
        case ArchiveFormat::zip: return archive_read_support_format_zip(reader);
        case ArchiveFormat::sevenZip: return archive_read_support_format_7zip(reader);
        case ArchiveFormat::tar: return archive_read_support_format_tar(reader);
        case ArchiveFormat::raw: return archive_read_support_format_raw(reader);
        }
        return ARCHIVE_FATAL;
    }
    switch (std::get<ArchiveFilter>(item.value)) {
    case ArchiveFilter::none: return ARCHIVE_OK;
    case ArchiveFilter::gzip: return archive_read_support_filter_gzip(reader);
    case ArchiveFilter::bzip2: return archive_read_support_filter_bzip2(reader);
    case ArchiveFilter::xz: return archive_read_support_filter_xz(reader);
    }
    return ARCHIVE_FATAL;
}

namespace {

bool supported(const ArchiveSupportItem& item) {
    struct archive* reader = archive_read_new();
    if (reader == nullptr) return false;
    const int status = ArchiveFormatSupport::registerItem(item, reader);
    archive_read_free(reader);
    return status == ARCHIVE_OK;
}

}  // namespace

ArchiveFormatSupport ArchiveFormatSupport::probe() {
    ArchiveFormatSupport support;
    support.libraryVersion = archive_version_number();
    for (ArchiveFormat f : requiredFormats())
        if (supported(ArchiveSupportItem::format(f))) support.formats.insert(f);
    for (ArchiveFilter f : requiredFilters())
        if (supported(ArchiveSupportItem::filter(f))) support.filters.insert(f);
    return support;
}

}  // namespace zorvik::archivefs
