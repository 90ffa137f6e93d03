#include "LumoraCore/Text/DebugLiteral.h"

#include "LumoraCore/Text/UTF8Scalars.h"

#include <fmt/format.h>

namespace zorvik::lumoracore::text {

std::string debugLiteral(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    std::size_t i = 0;
    while (i < text.size()) {
        const Scalar s = scalarAt(text, i);
        i += s.bytes;
        switch (s.value) {
            case U'\\': out += "\\\\"; break;
            case U'"': out += "\\\""; break;
            case U'\'': out += "\\'"; break;
            case U'\0': out += "\\0"; break;
            case U'\t': out += "\\t"; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            default:
                if (s.value < 0x20 || (s.value >= 0x7F && s.value <= 0x9F))
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(s.value));
                else
                    appendUTF8(out, s.value);
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace zorvik::lumoracore::text
