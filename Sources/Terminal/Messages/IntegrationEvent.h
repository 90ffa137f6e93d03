#pragma once
// What the hook scripts of a shell report through their escape-sequence messages.

#include "FileKitCore/Paths/FSPath.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace zorvik::terminal {

struct IntegrationEvent {
    // The local hook scripts announce themselves and their protocol version.
    struct Hello {
        int version = 0;
        bool operator==(const Hello&) const = default;
    };
    // The working folder as the common sequence 7 names it, with the host it names.
    struct Cwd {
        filekitcore::FSPath folder;
        std::optional<std::string> host;
        bool operator==(const Cwd&) const = default;
    };
    // The working folder as the hook scripts report it.
    struct CwdMarked {
        filekitcore::FSPath folder;
        bool operator==(const CwdMarked&) const = default;
    };
    // The prompt comes next. `inputIdle`: nothing waited on the terminal for the shell to read
    // when it made the report, so what was typed before went to the programs that ran.
    struct PromptMarked {
        bool inputIdle = false;
        bool operator==(const PromptMarked&) const = default;
    };
    struct CommandStarted {
        bool operator==(const CommandStarted&) const = default;
    };
    struct CommandFinished {
        std::optional<std::int32_t> exit;
        bool operator==(const CommandFinished&) const = default;
    };
    struct CommandText {
        std::string text;
        bool operator==(const CommandText&) const = default;
    };
    struct LineChanged {
        std::string text;
        bool operator==(const LineChanged&) const = default;
    };
    // Hook scripts of a shell on a server: version, the shell's name, the physical home.
    struct RemoteHello {
        int version = 0;
        std::string shell;
        std::string physicalHome;
        bool operator==(const RemoteHello&) const = default;
    };
    // The working folder's path is not valid UTF-8: its bytes, which a local shell's folder is
    // (a shell on a server names folders that its file view cannot reach).
    struct CwdUnreadable {
        filekitcore::FSPath folder;
        bool operator==(const CwdUnreadable&) const = default;
    };
    // The hook scripts read the pane names file.
    struct PaneNamesCapable {
        bool operator==(const PaneNamesCapable&) const = default;
    };
    // Whether the shell on the server has the key binding for in-line folder changes.
    struct RemoteCdWidget {
        bool available = false;
        bool operator==(const RemoteCdWidget&) const = default;
    };

    std::variant<Hello, Cwd, CwdMarked, PromptMarked, CommandStarted, CommandFinished, CommandText, LineChanged,
                 RemoteHello, CwdUnreadable, PaneNamesCapable, RemoteCdWidget>
        value;

    template <class T>
    const T* as() const { return std::get_if<T>(&value); }
    template <class T>
    bool is() const { return std::holds_alternative<T>(value); }

    bool operator==(const IntegrationEvent&) const = default;
};

}  // namespace zorvik::terminal

template <>
struct std::hash<zorvik::terminal::IntegrationEvent> {
    std::size_t operator()(const zorvik::terminal::IntegrationEvent& e) const noexcept;
};
