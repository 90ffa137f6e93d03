#include "ArchiveFS/Passphrases/ArchivePassphrase.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <string.h>

namespace zorvik::archivefs {

namespace {

unsigned char* allocateZeroed(std::size_t size) {
    void* memory = std::calloc(size, 1);
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<unsigned char*>(memory);
}

}  // namespace

std::shared_ptr<const ArchivePassphrase> ArchivePassphrase::make(std::string_view text, WipeObserver onWipe) {
    return std::make_shared<const ArchivePassphrase>(text, std::move(onWipe));
}

ArchivePassphrase::ArchivePassphrase(std::string_view text, WipeObserver onWipe)
    : storage_(allocateZeroed(text.empty() ? 1 : text.size())),
      count_(text.size()),
      capacity_(text.empty() ? 1 : text.size()),
      onWipe_(std::move(onWipe)) {
    if (count_ > 0) std::memcpy(storage_, text.data(), count_);
}

ArchivePassphrase::~ArchivePassphrase() {
    ::explicit_bzero(storage_, capacity_);
    if (onWipe_) onWipe_(std::span<const unsigned char>(storage_, capacity_));
    std::free(storage_);
}

ArchivePassphrase::TerminatedCopy::TerminatedCopy(const ArchivePassphrase& passphrase)
    : buffer_(reinterpret_cast<char*>(allocateZeroed(passphrase.count_ + 1))), size_(passphrase.count_ + 1) {
    if (passphrase.count_ > 0) std::memcpy(buffer_, passphrase.storage_, passphrase.count_);
}

ArchivePassphrase::TerminatedCopy::~TerminatedCopy() {
    ::explicit_bzero(buffer_, size_);
    std::free(buffer_);
}

std::ostream& operator<<(std::ostream& out, const ArchivePassphrase&) {
    return out << ArchivePassphrase::description;
}

}  // namespace zorvik::archivefs
