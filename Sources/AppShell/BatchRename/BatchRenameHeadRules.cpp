#include "AppShell/BatchRename/BatchRenameHeadRules.h"

#include "Commands/BatchRename/BatchRenameStore.h"
#include "FileKitCore/Text/UnicodeText.h"

#include <algorithm>

namespace zorvik::appshell::BatchRenameHeadRules {

namespace {

// The Unicode White_Space property.
bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The length of the UTF-8 sequence that starts at `i` and the character it encodes; a byte
// that starts no valid sequence counts alone.
std::pair<std::size_t, char32_t> decode(std::string_view text, std::size_t i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return {1, 0xFFFD};
    if (length == 1) return {1, byte};
    char32_t value = byte & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return {1, 0xFFFD};
        value = (value << 6) | (next & 0x3F);
    }
    static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {1, 0xFFFD};
    return {length, value};
}

}  // namespace

Binding<std::string> writingOnlyChanges(Binding<std::string> binding) {
    return {binding.get, [binding](std::string value) {
                if (filekitcore::unicode::canonicallyEqual(binding.get(), value)) return;
                binding.set(std::move(value));
            }};
}

Binding<std::int64_t> writingOnlyChanges(Binding<std::int64_t> binding) {
    return {binding.get, [binding](std::int64_t value) {
                if (binding.get() == value) return;
                binding.set(value);
            }};
}

Binding<bool> ignoringCase(Binding<bool> binding) {
    return {[binding] { return !binding.get(); }, [binding](bool value) { binding.set(!value); }};
}

std::string trimmedPresetName(std::string_view name) {
    std::size_t begin = 0;
    while (begin < name.size()) {
        const auto [length, c] = decode(name, begin);
        if (!isWhiteSpace(c)) break;
        begin += length;
    }
    std::size_t end = begin;  // behind the last character that is not white space
    for (std::size_t i = begin; i < name.size();) {
        const auto [length, c] = decode(name, i);
        i += length;
        if (!isWhiteSpace(c)) end = i;
    }
    return std::string(name.substr(begin, end - begin));
}

bool canSavePreset(std::string_view name) {
    const std::string trimmed = trimmedPresetName(name);
    return !trimmed.empty() && !commands::BatchRenameStore::isReservedPresetName(trimmed);
}

std::optional<Caret> caret(const void* window, std::int64_t selectionStart, const void* ownWindow) {
    if (window == nullptr) return std::nullopt;
    if (ownWindow != nullptr && ownWindow != window) return std::nullopt;
    return Caret{selectionStart, window};
}

std::int64_t utf16Length(std::string_view text) {
    std::int64_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto [length, c] = decode(text, i);
        i += length;
        units += c > 0xFFFF ? 2 : 1;
    }
    return units;
}

std::size_t byteOffset(std::string_view text, std::int64_t utf16Offset) {
    std::int64_t units = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto [length, c] = decode(text, i);
        const std::int64_t width = c > 0xFFFF ? 2 : 1;
        if (units + width > utf16Offset) break;
        units += width;
        i += length;
    }
    return i;
}

Insertion inserting(std::string_view text, std::optional<std::int64_t> caret, std::string_view token) {
    const std::int64_t length = utf16Length(text);
    const std::int64_t offset = std::clamp<std::int64_t>(caret.value_or(length), 0, length);
    const std::size_t at = byteOffset(text, offset);
    std::string result;
    result.reserve(text.size() + token.size());
    result.append(text.substr(0, at)).append(token).append(text.substr(at));
    return {std::move(result), utf16Length(text.substr(0, at)) + utf16Length(token)};
}

}  // namespace zorvik::appshell::BatchRenameHeadRules
