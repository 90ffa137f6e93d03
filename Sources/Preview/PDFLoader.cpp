#include "Preview/PDFLoader.h"

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/HashCombine.h"

namespace zorvik::preview {

using filekitcore::AnyError;
using filekitcore::CancellationError;

const PDFStamp& PDFLoad::stamp() const {
    return std::visit([](const auto& c) -> const PDFStamp& { return c.stamp; }, value);
}

std::expected<PDFLoad, AnyError> PDFLoader::load(const filekitcore::FSPath& path, filekitcore::FileSystem& fs,
                                                 const std::optional<PDFStamp>& previous, std::int64_t maxBytes) {
    const auto context = filekitcore::TaskContext::current();
    const auto cancelled = [] { return std::unexpected(AnyError(CancellationError{})); };
    auto item = fs.stat(path);
    if (!item) return std::unexpected(item.error());
    const PDFStamp stamp = PDFStamp::of(*item);
    if (context.stopRequested()) return cancelled();
    // A version already shown wins over the size: the caller keeps what it has.
    if (previous && *previous == stamp) return PDFLoad{PDFLoad::Unchanged{stamp}};
    if (stamp.size > maxBytes) return PDFLoad{PDFLoad::TooLarge{stamp}};

    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(std::max<std::int64_t>(stamp.size, 0)));
    {
        auto stream = fs.readContents(path);
        while (true) {
            auto chunk = stream.next(context.stopToken());
            if (!chunk) return std::unexpected(chunk.error());
            if (!*chunk) break;
            const auto& block = **chunk;
            bytes.insert(bytes.end(), block.begin(), block.end());
            if (context.stopRequested()) return cancelled();
            // The file grew after it was examined: abandoned at the first chunk past the limit.
            if (static_cast<std::int64_t>(bytes.size()) > maxBytes) return PDFLoad{PDFLoad::TooLarge{stamp}};
        }
    }  // the stream is released here
    if (context.stopRequested()) return cancelled();
    return PDFLoad{PDFLoad::Loaded{std::move(bytes), stamp}};
}

}  // namespace zorvik::preview

std::size_t std::hash<zorvik::preview::PDFStamp>::operator()(const zorvik::preview::PDFStamp& stamp) const noexcept {
    std::size_t seed = std::hash<zorvik::filekitcore::FileID>{}(stamp.id);
    zorvik::filekitcore::hashCombine(seed, std::hash<std::int64_t>{}(stamp.size));
    zorvik::filekitcore::hashCombine(seed, std::hash<std::int64_t>{}(stamp.modified.seconds));
    zorvik::filekitcore::hashCombine(seed, std::hash<std::int32_t>{}(stamp.modified.nanoseconds));
    return seed;
}
