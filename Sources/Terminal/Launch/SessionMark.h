#pragma once
// The random mark a session's hook scripts put into each of their private messages, so that
// text which merely looks like such a message is told apart.

#include <cstddef>
#include <string>

namespace zorvik::terminal {

struct SessionMark {
    std::string value;  // 32 lower-case hexadecimal digits

    // 16 bytes from the system's secure random source, as hexadecimal digits.
    static SessionMark make();

    bool operator==(const SessionMark&) const = default;
};

}  // namespace zorvik::terminal

template <>
struct std::hash<zorvik::terminal::SessionMark> {
    std::size_t operator()(const zorvik::terminal::SessionMark& m) const noexcept {
        return std::hash<std::string>{}(m.value);
    }
};
