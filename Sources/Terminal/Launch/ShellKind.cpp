#include "Terminal/Launch/ShellKind.h"

#include "FileKitCore/HashCombine.h"

namespace zorvik::terminal {

std::string ShellKind::name() const {
    switch (kind) {
    case Case::zsh: return "zsh";
    case Case::bash: return "bash";
    case Case::other: break;
    }
    return otherName;
}

}  // namespace zorvik::terminal

std::size_t std::hash<zorvik::terminal::ShellKind>::operator()(const zorvik::terminal::ShellKind& k) const noexcept {
    std::size_t seed = static_cast<std::size_t>(k.kind);
    if (k.kind == zorvik::terminal::ShellKind::Case::other) zorvik::filekitcore::hashField(seed, k.otherName);
    return seed;
}
