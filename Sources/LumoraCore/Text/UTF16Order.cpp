#include "LumoraCore/Text/UTF16Order.h"

#include "LumoraCore/Text/UTF8Scalars.h"

#include <cstddef>
#include <cstdint>

namespace zorvik::lumoracore::text {

namespace {

// A key that orders scalars as their UTF-16 forms order: the units D800 to DBFF that begin a
// surrogate pair lie between U+D7FF and U+E000, so U+E000 to U+FFFF move above every pair.
std::uint32_t unitOrderKey(char32_t scalar) {
    if (scalar >= 0xE000 && scalar <= 0xFFFF) return static_cast<std::uint32_t>(scalar) + 0x200000;
    return static_cast<std::uint32_t>(scalar);
}

}  // namespace

int compareUTF16(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[j]);
        if (ca < 0x80 && cb < 0x80) {
            if (ca != cb) return ca < cb ? -1 : 1;
            ++i;
            ++j;
            continue;
        }
        const Scalar sa = scalarAt(a, i);
        const Scalar sb = scalarAt(b, j);
        if (sa.value != sb.value) {
            const auto ka = unitOrderKey(sa.value);
            const auto kb = unitOrderKey(sb.value);
            return ka < kb ? -1 : 1;
        }
        i += sa.bytes;
        j += sb.bytes;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    // Different bytes that read as the same units (a bad byte and a written U+FFFD) still get
    // one fixed order, so that sorting stays deterministic.
    return a == b ? 0 : (a < b ? -1 : 1);
}

}  // namespace zorvik::lumoracore::text
