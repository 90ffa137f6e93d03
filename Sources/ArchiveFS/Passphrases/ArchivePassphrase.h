#pragma once
// One passphrase of encrypted archive entries, in memory of its own that is overwritten with
// zeros when the last holder lets go. No textual form shows it. Compared by identity: two
// passphrases of equal text are two passphrases. Shared as ArchivePassphraseRef.

#include <fmt/core.h>

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <string_view>

namespace zorvik::archivefs {

class ArchivePassphrase {
public:
    using WipeObserver = std::function<void(std::span<const unsigned char>)>;

    // Copies the text's UTF-8 bytes. `onWipe` (tests only) sees the zeroed memory at release.
    static std::shared_ptr<const ArchivePassphrase> make(std::string_view text, WipeObserver onWipe = {});

    explicit ArchivePassphrase(std::string_view text, WipeObserver onWipe = {});
    ~ArchivePassphrase();
    ArchivePassphrase(const ArchivePassphrase&) = delete;
    ArchivePassphrase& operator=(const ArchivePassphrase&) = delete;

    // Read only by the archive reader and writer, which hand the bytes to libarchive.
    const unsigned char* storage() const { return storage_; }
    std::size_t count() const { return count_; }
    std::size_t capacity() const { return capacity_; }

    static constexpr std::string_view description = "ArchivePassphrase(<redacted>)";

    // Calls `use` with a NUL-terminated copy of the bytes, then wipes and frees the copy.
    template <class Use>
    auto withTerminatedCopy(Use&& use) const {
        TerminatedCopy copy(*this);
        return use(copy.text());
    }

private:
    class TerminatedCopy {
    public:
        explicit TerminatedCopy(const ArchivePassphrase& passphrase);
        ~TerminatedCopy();
        TerminatedCopy(const TerminatedCopy&) = delete;
        TerminatedCopy& operator=(const TerminatedCopy&) = delete;
        const char* text() const { return buffer_; }

    private:
        char* buffer_;
        std::size_t size_;
    };

    unsigned char* storage_;
    std::size_t count_;
    std::size_t capacity_;
    WipeObserver onWipe_;
};

using ArchivePassphraseRef = std::shared_ptr<const ArchivePassphrase>;

std::ostream& operator<<(std::ostream& out, const ArchivePassphrase& passphrase);

}  // namespace zorvik::archivefs

template <>
struct fmt::formatter<zorvik::archivefs::ArchivePassphrase> : fmt::formatter<std::string_view> {
    template <class Context>
    auto format(const zorvik::archivefs::ArchivePassphrase&, Context& ctx) const {
        return fmt::formatter<std::string_view>::format(zorvik::archivefs::ArchivePassphrase::description, ctx);
    }
};
