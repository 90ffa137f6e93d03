#pragma once
// The state of the shell process of one terminal tab, as the session sets it and the drawer shows it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace zorvik::terminal {

struct ShellState {
    struct Starting {
        bool operator==(const Starting&) const = default;
    };
    struct Running {
        std::int32_t pid = 0;
        bool operator==(const Running&) const = default;
    };
    // No code when none is known.
    struct Exited {
        std::optional<std::int32_t> code;
        bool operator==(const Exited&) const = default;
    };
    struct Signalled {
        std::int32_t signal = 0;
        bool operator==(const Signalled&) const = default;
    };
    // The shell could not be started: the system's error and the executable that was to run.
    struct Failed {
        std::int32_t errorNumber = 0;
        std::string path;
        bool operator==(const Failed&) const = default;
    };

    std::variant<Starting, Running, Exited, Signalled, Failed> value;

    static ShellState starting() { return {Starting{}}; }
    static ShellState running(std::int32_t pid) { return {Running{pid}}; }
    static ShellState exited(std::optional<std::int32_t> code) { return {Exited{code}}; }
    static ShellState signalled(std::int32_t signal) { return {Signalled{signal}}; }
    static ShellState failed(std::int32_t errorNumber, std::string path) { return {Failed{errorNumber, std::move(path)}}; }

    // The end of a process whose exit code is known, or not.
    static ShellState endedExitCode(std::optional<std::int32_t> exitCode) { return exited(exitCode); }
    // The end of a process from its raw wait status.
    static ShellState endedWaitStatus(std::int32_t waitStatus);

    bool isRunning() const { return std::holds_alternative<Running>(value); }
    // Nothing follows these: exited, signalled, failed.
    bool isTerminal() const {
        return std::holds_alternative<Exited>(value) || std::holds_alternative<Signalled>(value) ||
               std::holds_alternative<Failed>(value);
    }

    template <class T>
    const T* as() const { return std::get_if<T>(&value); }

    bool operator==(const ShellState&) const = default;
};

}  // namespace zorvik::terminal

template <>
struct std::hash<zorvik::terminal::ShellState> {
    std::size_t operator()(const zorvik::terminal::ShellState& state) const noexcept;
};
