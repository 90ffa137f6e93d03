#pragma once
// How the shell of a local terminal tab starts: which shell, a fresh private session folder with
// the wrapper files, and the launch values. Synchronous; called on the main thread.

#include "FileKitCore/AnyError.h"
#include "Terminal/Launch/LaunchSpec.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace zorvik::paneui {

// The window was given no folder for the application's files: no session folder can be made.
struct TerminalLaunchError final : filekitcore::ErrorOf<TerminalLaunchError> {
    enum class Case : std::uint8_t { noApplicationSupport };
    Case kind = Case::noApplicationSupport;

    static TerminalLaunchError noApplicationSupport() { return {}; }
    std::string describe() const override { return "no application support folder"; }
    bool operator==(const TerminalLaunchError&) const = default;
};

namespace TerminalLaunch {

// `applicationSupport` is the folder the application's own folder lies in (the session folders go
// below <its application folder>/terminal/<pid>/); `home` the shell's home, the user's when none.
// Fails with the error of the session folder or of the wrapper files.
std::expected<terminal::LaunchSpec, filekitcore::AnyError> make(const std::filesystem::path& applicationSupport,
                                                                const std::optional<std::filesystem::path>& home);

// $SHELL when it names an executable regular file, else the user database's shell when it is one,
// else /bin/bash, else /bin/sh.
std::string resolvedShellPath();
std::string resolvedShellPath(const std::optional<std::string>& shellVariable, const std::optional<std::string>& userShell);

// The error number an error carries, else EIO.
std::int32_t errnoOf(const filekitcore::AnyError& error);

// "shortVersion" of the application's app-info.json; "0" without one.
std::string appVersion();
std::string appVersion(const std::optional<std::string>& resourceFolder);

}  // namespace TerminalLaunch
}  // namespace zorvik::paneui
