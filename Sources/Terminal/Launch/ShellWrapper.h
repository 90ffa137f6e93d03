#pragma once
// The start of one local shell: its whole environment, the wrapper files through which zsh or
// bash loads the hook script of this session, and the launch values.
//
//   session/zsh/  .zshenv .zprofile .zshrc .zlogin hooks.zsh   (ZDOTDIR of the shell)
//   session/bash/ rc hooks.bash                                 (bash --rcfile rc -i)
//
// Any other shell gets the same environment and starts as a plain login shell.

#include "FileKitCore/AnyError.h"
#include "Terminal/Launch/LaunchSpec.h"
#include "Terminal/Launch/SessionMark.h"
#include "Terminal/Launch/ShellKind.h"

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::terminal {

// A hook script the resources lack; the payload names it ("hooks.bash", or the shell's name
// for a shell without hook scripts).
struct ShellIntegrationError final : filekitcore::ErrorOf<ShellIntegrationError> {
    enum class Case : std::uint8_t { missingHookScript };
    Case kind = Case::missingHookScript;
    std::string name;

    static ShellIntegrationError missingHookScript(std::string name) {
        ShellIntegrationError e;
        e.name = std::move(name);
        return e;
    }
    std::string describe() const override;
    bool operator==(const ShellIntegrationError&) const = default;
};

namespace ShellIntegration {

// What makeWrapper needs besides the kind and the session folder.
struct WrapperInputs {
    std::string shellPath;
    std::string appVersion;
    std::optional<std::string> helpersDirectory;   // appended to PATH when given
    std::filesystem::path home;
    std::map<std::string, std::string> inherited;  // the application's own environment
    SessionMark mark;
    std::string paneNameHint;
    // The resource folder holding terminal/hooks.*; none: the application's own.
    std::optional<std::string> resources = std::nullopt;
};

// Writes the wrapper files of `kind` into `sessionFolder` and gives the launch values. Files
// written before a failure stay (they go with the session folder). Fails with
// ShellIntegrationError or TerminalFileError.
std::expected<LaunchSpec, filekitcore::AnyError> makeWrapper(const ShellKind& kind,
                                                             const std::filesystem::path& sessionFolder,
                                                             const WrapperInputs& inputs);

// The PATH of a shell: the inherited one (or the system's default) with `folder` at its end,
// unless it is there already or its path holds a character a shell would read specially.
std::string pathWithHelpers(const std::optional<std::string>& inherited, std::string_view folder);

// The four zsh start files in `folder`, each reading the user's own file and the last one
// loading `hooksFileName` from the folder.
std::expected<void, filekitcore::AnyError> writeZshWrapper(const std::filesystem::path& folder,
                                                           std::string_view hooksFileName);

// The fixed start file of an integrated bash.
std::string_view bashStartFile();

// `text` with every "'" written as "'\''", so that it can stand inside single quotes.
std::string singleQuoteEscaped(std::string_view text);

// "de_DE.UTF-8" when that locale is installed, else "C.UTF-8".
std::string fallbackLanguage();

// The folder of the running program (where zvik lies beside zorvik); none when unknown.
std::optional<std::string> helpersDirectory();

}  // namespace ShellIntegration
}  // namespace zorvik::terminal
