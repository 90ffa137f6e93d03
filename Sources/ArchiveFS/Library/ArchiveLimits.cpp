#include "ArchiveFS/Library/ArchiveLimits.h"

namespace zorvik::archivefs {

const ArchiveLimits& ArchiveLimits::standard() {
    static const ArchiveLimits table{};
    return table;
}

const ArchiveLimits& ArchiveLimits::current() {
    static const ArchiveLimits table = standard();
    return table;
}

}  // namespace zorvik::archivefs
