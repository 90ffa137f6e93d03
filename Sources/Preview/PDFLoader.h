#pragma once
// Reads a whole PDF document into memory through any file system, stamped with the identity of
// the file version it came from, so that a preview that already shows that version reads
// nothing, and refusing files above a byte limit. Stateless and blocking: call it on a worker;
// it stops with the thread's TaskContext and then returns nothing partial.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Paths/FileItem.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <variant>
#include <vector>

namespace zorvik::filekitcore {
class FileSystem;
class FSPath;
}  // namespace zorvik::filekitcore

namespace zorvik::preview {

// One version of a file: its identity, size and modification time.
struct PDFStamp {
    filekitcore::FileID id;
    std::int64_t size = 0;
    filekitcore::FileTimestamp modified;

    static PDFStamp of(const filekitcore::FileItem& item) { return {item.id, item.logicalSize, item.modified}; }
    bool operator==(const PDFStamp&) const = default;
};

// The result of one load.
struct PDFLoad {
    // Read completely, within the limit.
    struct Loaded {
        std::vector<std::uint8_t> bytes;
        PDFStamp stamp;
        bool operator==(const Loaded&) const = default;
    };
    // The caller already shows this version: nothing was read.
    struct Unchanged {
        PDFStamp stamp;
        bool operator==(const Unchanged&) const = default;
    };
    // Larger than the limit, by its size or by what was read.
    struct TooLarge {
        PDFStamp stamp;
        bool operator==(const TooLarge&) const = default;
    };
    std::variant<Loaded, Unchanged, TooLarge> value;

    const PDFStamp& stamp() const;
    const Loaded* loaded() const { return std::get_if<Loaded>(&value); }
    bool isUnchanged() const { return std::holds_alternative<Unchanged>(value); }
    bool isTooLarge() const { return std::holds_alternative<TooLarge>(value); }
    bool operator==(const PDFLoad&) const = default;
};

class PDFLoader {
public:
    // Fails with the file system's own error for the path or the read, or CancellationError.
    static std::expected<PDFLoad, filekitcore::AnyError> load(const filekitcore::FSPath& path,
                                                              filekitcore::FileSystem& fs,
                                                              const std::optional<PDFStamp>& previous,
                                                              std::int64_t maxBytes);
};

}  // namespace zorvik::preview

template <>
struct std::hash<zorvik::preview::PDFStamp> {
    std::size_t operator()(const zorvik::preview::PDFStamp& stamp) const noexcept;
};
