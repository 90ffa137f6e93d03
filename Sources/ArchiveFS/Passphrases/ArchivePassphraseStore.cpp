#include "ArchiveFS/Passphrases/ArchivePassphraseStore.h"

#include <algorithm>

namespace zorvik::archivefs {

using filekitcore::ArchiveID;

std::vector<ArchivePassphraseRef> ArchiveEntryKeys::passphrases(std::int64_t position) const {
    auto it = assigned.find(position);
    if (it == assigned.end()) return {};
    return {it->second};
}

ArchivePassphraseStore::Book* ArchivePassphraseStore::book(const ArchiveID& archive) {
    auto it = books_.find(archive);
    return it == books_.end() ? nullptr : &it->second;
}

const ArchivePassphraseStore::Book* ArchivePassphraseStore::book(const ArchiveID& archive) const {
    auto it = books_.find(archive);
    return it == books_.end() ? nullptr : &it->second;
}

void ArchivePassphraseStore::set(const ArchivePassphraseRef& passphrase, const ArchiveID& archive) {
    std::lock_guard lock(mutex_);
    auto& proven = books_[archive].proven;
    if (std::find(proven.begin(), proven.end(), passphrase) == proven.end()) proven.push_back(passphrase);
}

ArchivePassphraseRef ArchivePassphraseStore::get(const ArchiveID& archive) const {
    std::lock_guard lock(mutex_);
    const Book* b = book(archive);
    if (b == nullptr || b->proven.empty()) return nullptr;
    return b->proven.back();
}

std::vector<ArchivePassphraseRef> ArchivePassphraseStore::all(const ArchiveID& archive) const {
    std::lock_guard lock(mutex_);
    const Book* b = book(archive);
    return b == nullptr ? std::vector<ArchivePassphraseRef>{} : b->proven;
}

void ArchivePassphraseStore::assign(const ArchivePassphraseRef& passphrase, std::int64_t position,
                                    const ArchiveID& archive, bool verified) {
    std::lock_guard lock(mutex_);
    Book* b = book(archive);
    if (b == nullptr) return;
    b->assignments[position] = Assignment{passphrase, verified};
    if (auto it = b->excluded.find(position); it != b->excluded.end()) it->second.erase(passphrase);
}

void ArchivePassphraseStore::assignUnproven(const ArchivePassphraseRef& passphrase,
                                            const std::vector<std::int64_t>& positions, const ArchiveID& archive) {
    if (positions.empty()) return;
    std::lock_guard lock(mutex_);
    Book& b = books_[archive];
    for (std::int64_t position : positions) {
        b.assignments[position] = Assignment{passphrase, false};
        if (auto it = b.excluded.find(position); it != b.excluded.end()) it->second.erase(passphrase);
    }
}

std::optional<ArchivePassphraseStore::Assignment> ArchivePassphraseStore::assignment(std::int64_t position,
                                                                                     const ArchiveID& archive) const {
    std::lock_guard lock(mutex_);
    const Book* b = book(archive);
    if (b == nullptr) return std::nullopt;
    auto it = b->assignments.find(position);
    if (it == b->assignments.end()) return std::nullopt;
    return it->second;
}

bool ArchivePassphraseStore::isExcluded(const ArchivePassphraseRef& passphrase, std::int64_t position,
                                        const ArchiveID& archive) const {
    std::lock_guard lock(mutex_);
    const Book* b = book(archive);
    if (b == nullptr) return false;
    auto it = b->excluded.find(position);
    return it != b->excluded.end() && it->second.contains(passphrase);
}

void ArchivePassphraseStore::exclude(const ArchivePassphraseRef& passphrase, std::int64_t position,
                                     const ArchiveID& archive) {
    std::lock_guard lock(mutex_);
    if (Book* b = book(archive)) b->excluded[position].insert(passphrase);
}

void ArchivePassphraseStore::markVerified(const ArchivePassphraseRef& passphrase, std::int64_t position,
                                          const ArchiveID& archive) {
    std::lock_guard lock(mutex_);
    Book* b = book(archive);
    if (b == nullptr) return;
    auto it = b->assignments.find(position);
    if (it != b->assignments.end() && it->second.passphrase == passphrase) it->second.verified = true;
}

void ArchivePassphraseStore::reject(const ArchivePassphraseRef& passphrase, std::int64_t position,
                                    const ArchiveID& archive) {
    std::lock_guard lock(mutex_);
    Book* b = book(archive);
    if (b == nullptr) return;
    auto it = b->assignments.find(position);
    if (it != b->assignments.end() && it->second.passphrase == passphrase) b->assignments.erase(it);
    b->excluded[position].insert(passphrase);
}

// Passphrases let go of here are wiped after the lock is released.
void ArchivePassphraseStore::forgetAssignments(const ArchiveID& archive) {
    Book released;
    std::lock_guard lock(mutex_);
    if (Book* b = book(archive)) {
        released.assignments.swap(b->assignments);
        released.excluded.swap(b->excluded);
    }
}

ArchiveEntryKeys ArchivePassphraseStore::keys(const ArchiveID& archive) const {
    std::lock_guard lock(mutex_);
    ArchiveEntryKeys keys;
    if (const Book* b = book(archive))
        for (const auto& [position, a] : b->assignments) keys.assigned.emplace(position, a.passphrase);
    return keys;
}

void ArchivePassphraseStore::discard(const ArchiveID& archive) {
    Book released;
    std::lock_guard lock(mutex_);
    if (auto it = books_.find(archive); it != books_.end()) {
        released = std::move(it->second);
        books_.erase(it);
    }
}

void ArchivePassphraseStore::discardAll() {
    std::unordered_map<ArchiveID, Book> released;
    std::lock_guard lock(mutex_);
    released.swap(books_);
}

}  // namespace zorvik::archivefs
