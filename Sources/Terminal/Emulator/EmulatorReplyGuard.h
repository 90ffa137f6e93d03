#pragma once
// Looks at every chunk the emulator is about to write to the shell and takes the screen checksum
// and the clipboard out of its automatic replies; pasted text loses the end-of-paste marker.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zorvik::terminal::EmulatorReplyGuard {

// What a checksum report carries instead of the checksum: "0000".
inline constexpr std::string_view neutralChecksum{"0000", 4};

// The chunk to write instead: every checksum report of a screen area answers neutralChecksum and
// every clipboard report loses its data, wherever they stand in the chunk. Other bytes pass as
// they are.
std::vector<std::uint8_t> neutralized(std::span<const std::uint8_t> chunk);

// Pasted text without any ESC "[201~" in it (also none formed by taking one out), so that a paste
// cannot end a bracketed paste before its end.
std::vector<std::uint8_t> pasteBody(std::span<const std::uint8_t> text);

}  // namespace zorvik::terminal::EmulatorReplyGuard
