#include "Commands/Archives/ArchiveNameText.h"

#include "FileKitCore/Text/UnicodeText.h"

namespace zorvik::commands {

std::string displayName(std::string_view name) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    const std::string valid = filekitcore::unicode::withReplacementCharacters(name);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto byte = static_cast<unsigned char>(valid[i]);
        if (byte < 0x20 || byte == 0x7F) {
            out += replacement;
        } else if (byte == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
            out += replacement;  // U+0080 to U+009F
            ++i;
        } else {
            out += valid[i];
        }
    }
    return out;
}

}  // namespace zorvik::commands
