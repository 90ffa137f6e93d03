#pragma once
// Which shell a terminal runs.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorvik::terminal {

struct ShellKind {
    enum class Case : std::uint8_t { zsh, bash, other };

    Case kind = Case::other;
    std::string otherName;  // the shell's name for `other`; empty for zsh and bash

    static ShellKind zsh() { return ShellKind{Case::zsh, {}}; }
    static ShellKind bash() { return ShellKind{Case::bash, {}}; }
    static ShellKind other(std::string name) { return ShellKind{Case::other, std::move(name)}; }

    // "zsh", "bash", or the name of any other shell.
    std::string name() const;
    // Only zsh and bash get wrapper files and hook scripts.
    bool supportsIntegration() const { return kind != Case::other; }

    bool operator==(const ShellKind&) const = default;
};

}  // namespace zorvik::terminal

template <>
struct std::hash<zorvik::terminal::ShellKind> {
    std::size_t operator()(const zorvik::terminal::ShellKind& k) const noexcept;
};
