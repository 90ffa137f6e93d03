#include "FileOps/Undo/UndoTaggedNames.h"

#include "FileKitCore/Text/UnicodeText.h"

#include <fmt/format.h>

#include <vector>

namespace zorvik::fileops {

namespace unicode = filekitcore::unicode;

namespace {

constexpr std::size_t kNameLimit = 255;

// The text cut into characters: grapheme clusters of valid UTF-8, single bytes of anything else
// (so that the bytes that stay are the name's own).
std::vector<std::string> charactersOrBytes(std::string_view text) {
    if (unicode::isValidUTF8(text)) return unicode::graphemeClusters(text);
    std::vector<std::string> bytes;
    for (char c : text) bytes.emplace_back(1, c);
    return bytes;
}

std::string joinedCharacters(const std::vector<std::string>& parts, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += parts[i];
    return out;
}

}  // namespace

bool UndoTaggedNames::fitsEveryTarget(std::string_view name) {
    return name.size() <= kNameLimit && unicode::utf16Length(name) <= kNameLimit && unicode::nfd(name).size() <= kNameLimit;
}

std::string UndoTaggedNames::taggedName(std::string_view name, std::string_view label, int counter) {
    const std::string tag = counter <= 1 ? fmt::format("({})", label) : fmt::format("({} {})", label, counter);

    std::string_view stem = name;
    std::string_view extension;
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot != 0 && dot + 1 < name.size()) {
        stem = name.substr(0, dot);
        extension = name.substr(dot + 1);
    }
    auto join = [&](std::string_view s, std::string_view e) {
        std::string out = fmt::format("{} {}", s, tag);
        if (!e.empty()) out += fmt::format(".{}", e);
        return out;
    };

    std::string joined = join(stem, extension);
    if (fitsEveryTarget(joined)) return joined;

    const auto stemParts = charactersOrBytes(stem);
    for (std::size_t keep = stemParts.size(); keep-- > 0;) {
        joined = join(joinedCharacters(stemParts, keep), extension);
        if (fitsEveryTarget(joined)) return joined;
    }
    const auto extensionParts = charactersOrBytes(extension);
    for (std::size_t keep = extensionParts.size(); keep-- > 0;) {
        joined = join("", joinedCharacters(extensionParts, keep));
        if (fitsEveryTarget(joined)) return joined;
    }
    return joined;
}

}  // namespace zorvik::fileops
