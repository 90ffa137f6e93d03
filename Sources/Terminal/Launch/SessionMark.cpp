#include "Terminal/Launch/SessionMark.h"

#include <sys/random.h>

#include <array>
#include <cstdint>
#include <cstdlib>

namespace zorvik::terminal {

SessionMark SessionMark::make() {
    std::array<std::uint8_t, 16> bytes{};
    if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        ::arc4random_buf(bytes.data(), bytes.size());
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(32);
    for (std::uint8_t b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0x0f]);
    }
    return SessionMark{std::move(text)};
}

}  // namespace zorvik::terminal
