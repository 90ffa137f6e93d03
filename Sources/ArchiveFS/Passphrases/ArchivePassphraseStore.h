#pragma once
// Per opened archive: the passphrases that proved right, which passphrase belongs to which entry
// (and whether a complete read confirmed it), and which proved wrong for which entry. Entries
// are named by their position among the archive's headers. Operations on an archive without a
// book do nothing and answer absent, false or empty.

#include "ArchiveFS/Passphrases/ArchivePassphrase.h"
#include "FileKitCore/Paths/FSPath.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace zorvik::archivefs {

// Assigned passphrases, as handed to a pass reader.
struct ArchiveEntryKeys {
    std::map<std::int64_t, ArchivePassphraseRef> assigned;

    // The one passphrase assigned to the position, or none.
    std::vector<ArchivePassphraseRef> passphrases(std::int64_t position) const;
};

class ArchivePassphraseStore {
public:
    struct Assignment {
        ArchivePassphraseRef passphrase;
        bool verified = false;  // a complete read with it succeeded
    };

    void set(const ArchivePassphraseRef& passphrase, const filekitcore::ArchiveID& archive);
    ArchivePassphraseRef get(const filekitcore::ArchiveID& archive) const;
    std::vector<ArchivePassphraseRef> all(const filekitcore::ArchiveID& archive) const;
    void assign(const ArchivePassphraseRef& passphrase, std::int64_t position, const filekitcore::ArchiveID& archive,
                bool verified);
    void assignUnproven(const ArchivePassphraseRef& passphrase, const std::vector<std::int64_t>& positions,
                        const filekitcore::ArchiveID& archive);
    std::optional<Assignment> assignment(std::int64_t position, const filekitcore::ArchiveID& archive) const;
    bool isExcluded(const ArchivePassphraseRef& passphrase, std::int64_t position,
                    const filekitcore::ArchiveID& archive) const;
    void exclude(const ArchivePassphraseRef& passphrase, std::int64_t position, const filekitcore::ArchiveID& archive);
    void markVerified(const ArchivePassphraseRef& passphrase, std::int64_t position,
                      const filekitcore::ArchiveID& archive);
    void reject(const ArchivePassphraseRef& passphrase, std::int64_t position, const filekitcore::ArchiveID& archive);
    void forgetAssignments(const filekitcore::ArchiveID& archive);
    ArchiveEntryKeys keys(const filekitcore::ArchiveID& archive) const;
    void discard(const filekitcore::ArchiveID& archive);
    void discardAll();

private:
    struct Book {
        std::vector<ArchivePassphraseRef> proven;
        std::map<std::int64_t, Assignment> assignments;
        // By identity; held, so that an address is never taken by another passphrase meanwhile.
        std::map<std::int64_t, std::set<ArchivePassphraseRef>> excluded;
    };

    Book* book(const filekitcore::ArchiveID& archive);
    const Book* book(const filekitcore::ArchiveID& archive) const;

    mutable std::mutex mutex_;
    std::unordered_map<filekitcore::ArchiveID, Book> books_;
};

}  // namespace zorvik::archivefs
