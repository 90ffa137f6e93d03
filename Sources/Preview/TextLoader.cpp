#include "Preview/TextLoader.h"

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/HugePages.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "Preview/PreviewLimits.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace zorvik::preview {

namespace {

using filekitcore::AnyError;
using filekitcore::CancellationError;
using filekitcore::TextEncodingVerdict;

constexpr std::string_view ellipsis = "\xE2\x80\xA6";  // U+2026

struct ReadBytes {
    std::string bytes;
    bool stoppedAtLimit = false;
};

// Reads until the end of the stream or until more than `maxBytes` are held, then releases the
// stream. Checks for a stop after every chunk and once more at the end.
std::expected<ReadBytes, AnyError> readUpTo(const filekitcore::FSPath& path, filekitcore::FileSystem& fs,
                                            std::int64_t maxBytes, std::optional<std::int64_t> reportedSize) {
    const auto context = filekitcore::TaskContext::current();
    const auto cancelled = [&] { return std::unexpected(AnyError(CancellationError{})); };
    ReadBytes read;
    bool reserved = false;
    {
        auto stream = fs.readContents(path);
        while (true) {
            auto chunk = stream.next(context.stopToken());
            if (!chunk) return std::unexpected(chunk.error());
            if (context.stopRequested()) return cancelled();
            if (!*chunk) break;
            const auto& block = **chunk;
            if (!reserved && reportedSize) {
                // Room for what the listing reported, within the limit, plus one chunk.
                const auto expected = std::min(std::max<std::int64_t>(*reportedSize, 0), maxBytes);
                read.bytes.reserve(static_cast<std::size_t>(expected) + block.size());
                filekitcore::adviseHugePages(read.bytes.data(), read.bytes.capacity());
                reserved = true;
            }
            read.bytes.append(reinterpret_cast<const char*>(block.data()), block.size());
            if (static_cast<std::int64_t>(read.bytes.size()) > maxBytes) {
                read.stoppedAtLimit = true;
                break;
            }
        }
    }  // the stream is released here
    if (context.stopRequested()) return cancelled();
    return read;
}

// How many bytes of UTF-8 to keep so that no character is split.
std::size_t utf8Cut(const std::string& bytes, std::size_t maxBytes) {
    std::size_t keep = maxBytes;
    if (keep >= bytes.size()) return bytes.size();
    while (keep > 0 && (static_cast<unsigned char>(bytes[keep]) & 0xC0) == 0x80) --keep;
    // `keep` now stands on the lead byte of the character that the limit would split (or on a
    // byte that starts a character, when nothing was split).
    return keep;
}

// How many bytes of UTF-16 to keep so that no surrogate pair is split.
std::size_t utf16Cut(const std::string& bytes, std::size_t maxBytes, bool littleEndian) {
    const std::size_t r = maxBytes & ~std::size_t{1};
    if (r < 2 || bytes.size() < r) return r;
    const auto high = static_cast<unsigned char>(littleEndian ? bytes[r - 1] : bytes[r - 2]);
    return high >= 0xD8 && high <= 0xDB ? r - 2 : r;
}

struct Decoded {
    std::string text;
    bool usedLatin1 = false;
};

std::expected<Decoded, AnyError> decode(std::string bytes, const TextInterpretation& as) {
    if (std::holds_alternative<TextInterpretation::Latin1>(as.value)) return Decoded{latin1ToUTF8(bytes), true};
    const auto verdict = std::get<TextEncodingVerdict>(as.value);
    if (verdict == TextEncodingVerdict::utf8) {
        const bool bom = bytes.size() >= 3 && std::memcmp(bytes.data(), "\xEF\xBB\xBF", 3) == 0;
        const std::string_view body = std::string_view(bytes).substr(bom ? 3 : 0);
        if (filekitcore::unicode::isValidUTF8(body)) {
            if (bom) bytes.erase(0, 3);
            return Decoded{std::move(bytes), false};
        }
        return Decoded{latin1ToUTF8(bytes), true};
    }
    auto text = filekitcore::TextDecoding::decode(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), verdict);
    if (!text) return std::unexpected(AnyError(TextLoaderError{}));
    return Decoded{std::move(*text), false};
}

struct BreakIteratorCloser {
    void operator()(UBreakIterator* it) const { ubrk_close(it); }
};

// The longest run of whole grapheme clusters at the start of `line` (valid UTF-8) that fits
// `limit` bytes. Only this line is walked, and only around the limit.
std::size_t graphemeCut(std::string_view line, std::size_t limit,
                        std::unique_ptr<UBreakIterator, BreakIteratorCloser>& iterator) {
    UErrorCode status = U_ZERO_ERROR;
    if (!iterator) {
        iterator.reset(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
        if (U_FAILURE(status)) iterator.reset();
    }
    const auto byteFallback = [&] {
        std::size_t keep = limit;
        while (keep > 0 && (static_cast<unsigned char>(line[keep]) & 0xC0) == 0x80) --keep;
        return keep;
    };
    if (!iterator) return byteFallback();
    status = U_ZERO_ERROR;
    UText* text = utext_openUTF8(nullptr, line.data(), static_cast<std::int64_t>(line.size()), &status);
    if (U_FAILURE(status)) return byteFallback();
    ubrk_setUText(iterator.get(), text, &status);
    std::size_t keep = 0;
    if (U_SUCCESS(status)) {
        // The iterator works on code point starts: step back out of a character first.
        std::size_t start = limit;
        while (start > 0 && (static_cast<unsigned char>(line[start]) & 0xC0) == 0x80) --start;
        const auto at = static_cast<std::int32_t>(start);
        if (ubrk_isBoundary(iterator.get(), at)) {
            keep = start;
        } else {
            const auto before = ubrk_preceding(iterator.get(), at);
            keep = before == UBRK_DONE ? 0 : static_cast<std::size_t>(before);
        }
    } else {
        keep = byteFallback();
    }
    utext_close(text);
    return keep;
}

}  // namespace

std::string latin1ToUTF8(std::string_view bytes) {
    std::size_t high = 0;
    for (char c : bytes) high += static_cast<unsigned char>(c) >> 7;
    std::string out;
    out.resize(bytes.size() + high);
    char* o = out.data();
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            *o++ = c;
        } else {
            *o++ = static_cast<char>(0xC0 | (b >> 6));
            *o++ = static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

LimitedLines limitLines(std::string text, std::int64_t limitBytes) {
    LimitedLines result;
    if (text.empty()) return result;
    const std::size_t limit = static_cast<std::size_t>(std::max<std::int64_t>(limitBytes, 0));
    std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator;
    std::string out;
    bool cutAny = false;
    std::size_t copiedUpTo = 0;  // bytes of `text` already carried over to `out`
    std::size_t start = 0;
    std::int64_t lines = 1;
    while (true) {
        const char* found = static_cast<const char*>(std::memchr(text.data() + start, '\n', text.size() - start));
        const std::size_t end = found ? static_cast<std::size_t>(found - text.data()) : text.size();
        if (end - start > limit) {
            if (!cutAny) {
                out.reserve(text.size());
                cutAny = true;
            }
            const std::string_view line(text.data() + start, end - start);
            const std::size_t keep = graphemeCut(line, limit, iterator);
            out.append(text, copiedUpTo, start + keep - copiedUpTo);
            out.append(ellipsis);
            copiedUpTo = end;
            ++result.cutLineCount;
        }
        if (!found) break;
        ++lines;
        start = end + 1;
    }
    result.lineCount = lines;
    if (!cutAny) {
        result.text = std::move(text);
    } else {
        out.append(text, copiedUpTo, std::string::npos);
        result.text = std::move(out);
    }
    return result;
}

std::expected<LoadedText, AnyError> TextLoader::load(const filekitcore::FSPath& path, filekitcore::FileSystem& fs,
                                                     const TextInterpretation& as, std::int64_t maxBytes,
                                                     std::optional<std::int64_t> reportedSize) {
    maxBytes = std::max<std::int64_t>(maxBytes, 0);
    auto read = readUpTo(path, fs, maxBytes, reportedSize);
    if (!read) return std::unexpected(read.error());
    std::string bytes = std::move(read->bytes);
    if (read->stoppedAtLimit) {
        const auto limit = static_cast<std::size_t>(maxBytes);
        std::size_t keep = limit;
        if (as == TextInterpretation::verdict(TextEncodingVerdict::utf16LE)) keep = utf16Cut(bytes, limit, true);
        else if (as == TextInterpretation::verdict(TextEncodingVerdict::utf16BE)) keep = utf16Cut(bytes, limit, false);
        else if (as == TextInterpretation::verdict(TextEncodingVerdict::utf8)) keep = utf8Cut(bytes, limit);
        bytes.resize(keep);
    }
    const auto byteCount = static_cast<std::int64_t>(bytes.size());
    auto decoded = decode(std::move(bytes), as);
    if (!decoded) return std::unexpected(decoded.error());
    auto limited = limitLines(std::move(decoded->text), PreviewLimits::maxLineBytes);
    LoadedText loaded;
    loaded.text = std::move(limited.text);
    loaded.byteCount = byteCount;
    loaded.truncated = read->stoppedAtLimit || (reportedSize && byteCount < *reportedSize);
    loaded.lineCount = limited.lineCount;
    loaded.usedLatin1 = decoded->usedLatin1;
    loaded.cutLineCount = limited.cutLineCount;
    return loaded;
}

std::expected<std::optional<LoadedText>, AnyError> TextLoader::loadHead(const filekitcore::FSPath& path,
                                                                        filekitcore::FileSystem& fs,
                                                                        const TextInterpretation& as,
                                                                        std::int64_t maxBytes) {
    if (as != TextInterpretation::verdict(TextEncodingVerdict::utf8)) return std::optional<LoadedText>();
    maxBytes = std::max<std::int64_t>(maxBytes, 0);
    auto read = readUpTo(path, fs, maxBytes, std::nullopt);
    if (!read) return std::unexpected(read.error());
    if (!read->stoppedAtLimit) return std::optional<LoadedText>();
    std::string bytes = std::move(read->bytes);
    bytes.resize(static_cast<std::size_t>(maxBytes));
    const auto lastFeed = bytes.rfind('\n');
    if (lastFeed == std::string::npos) return std::optional<LoadedText>();
    bytes.resize(lastFeed);
    auto decoded = decode(std::move(bytes), as);
    if (!decoded || decoded->usedLatin1) return std::optional<LoadedText>();
    auto limited = limitLines(std::move(decoded->text), PreviewLimits::maxLineBytes);
    LoadedText loaded;
    loaded.text = std::move(limited.text);
    loaded.byteCount = static_cast<std::int64_t>(lastFeed);
    loaded.truncated = false;
    loaded.lineCount = limited.lineCount;
    loaded.usedLatin1 = false;
    loaded.cutLineCount = limited.cutLineCount;
    return std::optional<LoadedText>(std::move(loaded));
}

}  // namespace zorvik::preview
