#include "Terminal/Follow/ShellState.h"

#include "FileKitCore/HashCombine.h"

#include <type_traits>

namespace zorvik::terminal {

ShellState ShellState::endedWaitStatus(std::int32_t waitStatus) {
    const auto status = static_cast<std::uint32_t>(waitStatus);
    const std::int32_t low = static_cast<std::int32_t>(status & 0x7f);
    if (low == 0x7f) return exited(std::nullopt);  // a stopped process
    if (low != 0) return signalled(low);
    return exited(static_cast<std::int32_t>((status >> 8) & 0xff));
}

}  // namespace zorvik::terminal

std::size_t std::hash<zorvik::terminal::ShellState>::operator()(const zorvik::terminal::ShellState& state) const noexcept {
    using namespace zorvik::terminal;
    using zorvik::filekitcore::hashField;
    std::size_t seed = state.value.index();
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, ShellState::Running>) {
                hashField(seed, v.pid);
            } else if constexpr (std::is_same_v<T, ShellState::Exited>) {
                hashField(seed, v.code.has_value());
                hashField(seed, v.code.value_or(0));
            } else if constexpr (std::is_same_v<T, ShellState::Signalled>) {
                hashField(seed, v.signal);
            } else if constexpr (std::is_same_v<T, ShellState::Failed>) {
                hashField(seed, v.errorNumber);
                hashField(seed, v.path);
            }
        },
        state.value);
    return seed;
}
