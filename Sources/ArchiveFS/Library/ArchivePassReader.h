#pragma once
// Forward passes over chosen entries of one archive, each pass with the passphrases its target
// needs. A pass goes on forwards while it can; going back or other passphrases start a new pass,
// which opens the file anew and first proves it is still the file that was indexed.

#include "ArchiveFS/Library/ArchiveError.h"
#include "ArchiveFS/Library/ArchiveFormat.h"
#include "ArchiveFS/Library/ArchiveReader.h"
#include "ArchiveFS/Library/ArchiveStamp.h"
#include "ArchiveFS/Passphrases/ArchivePassphrase.h"
#include "FileKitCore/AnyError.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

struct stat;

namespace zorvik::archivefs {

struct ArchiveEntryKeys;

class ArchivePassReader {
public:
    // What the file must still look like.
    struct Stamp {
        std::int64_t size = 0;
        std::chrono::system_clock::time_point mtime;
        std::optional<ArchiveStamp> identity;

        bool matches(const struct stat& st) const;
        bool operator==(const Stamp&) const = default;
    };

    using Visit = std::function<std::expected<void, filekitcore::AnyError>(std::int64_t, const ArchiveRawEntry&)>;

    // Every pass gets these passphrases.
    ArchivePassReader(std::filesystem::path file, ArchiveFormat format, Stamp stamp,
                      std::vector<ArchivePassphraseRef> passphrases);
    // A pass whose target is position p gets the passphrase assigned to p, or none.
    ArchivePassReader(std::filesystem::path file, ArchiveFormat format, Stamp stamp, const ArchiveEntryKeys& keys);
    ~ArchivePassReader();
    ArchivePassReader(const ArchivePassReader&) = delete;
    ArchivePassReader& operator=(const ArchivePassReader&) = delete;

    // Stands at the data of the entry at `position`, whose raw path must be `rawPath`. Captured
    // headers before it are handed to `visit` as the seek passes them; inside `visit` the pass
    // reader stands at that entry's data.
    std::expected<void, filekitcore::AnyError> seek(std::int64_t position, std::string_view rawPath,
                                                    const std::set<std::int64_t>& capture = {},
                                                    const Visit& visit = {});
    std::expected<std::size_t, ArchiveError> read(std::span<std::uint8_t> buffer);
    std::expected<void, ArchiveError> verifyUnchanged() const;
    void closeFile();

    std::int64_t currentPosition() const { return ordinal_; }
    std::int64_t consumedBytes() const;
    bool isOpen() const { return descriptor_ >= 0; }
    int openCount() const { return openCount_; }

private:
    std::expected<void, filekitcore::AnyError> reopen(std::vector<ArchivePassphraseRef> keys);

    std::filesystem::path file_;
    ArchiveFormat format_;
    Stamp stamp_;
    int descriptor_ = -1;
    std::unique_ptr<ArchiveReader> reader_;
    std::int64_t ordinal_ = -1;
    int openCount_ = 0;
    std::function<std::vector<ArchivePassphraseRef>(std::int64_t)> keys_;
    std::vector<ArchivePassphraseRef> currentKeys_;
};

// Does one passphrase open these encrypted entries?
namespace ArchivePassphraseCheck {

inline constexpr std::int64_t wholeEntryLimit = 1'048'576;

struct Target {
    std::int64_t position = 0;
    std::string rawPath;
    std::optional<std::int64_t> declaredSize;
    bool operator==(const Target&) const = default;
};

struct EntryResult {
    enum class Kind : std::uint8_t { opens, wrong };
    Kind kind = Kind::wrong;
    bool verified = false;  // for `opens`: read to its end without error

    static EntryResult opens(bool verified) { return {Kind::opens, verified}; }
    static EntryResult wrong() { return {Kind::wrong, false}; }
    bool operator==(const EntryResult&) const = default;
};

struct Outcome {
    enum class Kind : std::uint8_t { results, notSupported, changed, unreadable };
    Kind kind = Kind::unreadable;
    std::vector<EntryResult> results;  // one per target, for `results`

    bool operator==(const Outcome&) const = default;
};

Outcome probe(const std::filesystem::path& file, ArchiveFormat format, const ArchivePassReader::Stamp& stamp,
              const std::vector<Target>& targets, const ArchivePassphraseRef& passphrase, bool readWhole,
              const std::function<void()>& onBlock = {});

}  // namespace ArchivePassphraseCheck

}  // namespace zorvik::archivefs
