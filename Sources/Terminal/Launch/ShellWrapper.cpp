#include "Terminal/Launch/ShellWrapper.h"

#include "Platform/ResourceFolder.h"
#include "Terminal/Launch/HookScripts.h"
#include "Terminal/Launch/ShellIntegration.h"

#include <fmt/format.h>

#include <locale.h>

#include <array>
#include <vector>

namespace zorvik::terminal {

std::string ShellIntegrationError::describe() const { return fmt::format("missing hook script {}", name); }

namespace ShellIntegration {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view defaultPath = "/usr/bin:/bin:/usr/sbin:/sbin";

constexpr std::string_view bashRc =
    "# Zorvik-Wrapper, erzeugt beim Shell-Start - nicht editieren.\n"
    "# Eine Login-bash ignoriert --rcfile; das Login-Verhalten stellt diese Datei\n"
    "# selbst her.\n"
    "__zvik_profile=\"\"\n"
    "for __zvik_f in \"$HOME/.bash_profile\" \"$HOME/.bash_login\" \"$HOME/.profile\"; do\n"
    "  if [ -r \"${__zvik_f}\" ]; then __zvik_profile=\"${__zvik_f}\"; break; fi\n"
    "done\n"
    "if [ -n \"${__zvik_profile}\" ]; then . \"${__zvik_profile}\"; fi\n"
    "if [ -r \"$HOME/.bashrc\" ]; then\n"
    "  if [ -z \"${__zvik_profile}\" ] || ! command grep -qs bashrc \"${__zvik_profile}\"; then\n"
    "    . \"$HOME/.bashrc\"\n"
    "  fi\n"
    "fi\n"
    "unset __zvik_profile __zvik_f\n"
    "# Der DEBUG-Trap des Nutzers: in der gesourcten hooks.bash ist er nicht\n"
    "# mehr sichtbar, deshalb steht die Frage hier.\n"
    "__zvik_prior_debug=\"$(trap -p DEBUG)\"\n"
    "__zvik_debug_trap_cmd=\n"
    ". \"${ZORVIK_TERMINAL_DIR}/bash/hooks.bash\"\n"
    "[ -n \"${__zvik_debug_trap_cmd}\" ] && trap \"${__zvik_debug_trap_cmd}\" DEBUG\n"
    "__zvik_prior_debug=\n"
    "__zvik_debug_trap_cmd=\n";

std::string shellQuoted(std::string_view text) { return "'" + singleQuoteEscaped(text) + "'"; }

template <class T>
std::unexpected<filekitcore::AnyError> failed(T error) {
    return std::unexpected(filekitcore::AnyError(std::move(error)));
}

// The hook script of `kind` with the mark and the hint filled in.
std::expected<std::string, filekitcore::AnyError> filledHooks(const ShellKind& kind, const WrapperInputs& inputs) {
    auto text = HookScripts::templateFor(kind, inputs.resources);
    if (!text) return text;
    std::string filled = HookScripts::replacingAll(*text, HookScripts::markPlaceholder, inputs.mark.value);
    return HookScripts::replacingAll(filled, HookScripts::hintPlaceholder, singleQuoteEscaped(inputs.paneNameHint));
}

std::expected<void, filekitcore::AnyError> written(std::string_view text, const fs::path& file) {
    if (auto done = write(text, file); !done) return failed(done.error());
    return {};
}

}  // namespace

std::string singleQuoteEscaped(std::string_view text) { return HookScripts::replacingAll(text, "'", "'\\''"); }

std::string pathWithHelpers(const std::optional<std::string>& inherited, std::string_view folder) {
    const std::string base = inherited ? *inherited : std::string(defaultPath);
    if (folder.empty()) return base;
    if (folder.find_first_of(":\"$`\\") != std::string_view::npos) return base;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = base.find(':', start);
        const std::string_view piece = std::string_view(base).substr(start, end == std::string::npos ? end : end - start);
        if (piece == folder) return base;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (base.empty()) return std::string(folder);
    return base + ":" + std::string(folder);
}

std::expected<void, filekitcore::AnyError> writeZshWrapper(const fs::path& folder, std::string_view hooksFileName) {
    const std::string q = shellQuoted(folder.native());
    const std::string h = shellQuoted((folder / hooksFileName).native());
    constexpr std::array<std::string_view, 4> names{".zshenv", ".zprofile", ".zshrc", ".zlogin"};
    for (std::string_view name : names) {
        std::string text = "# Zorvik-Wrapper, erzeugt beim Shell-Start - nicht editieren.\nZDOTDIR=\"$HOME\"\n";
        if (name == ".zshrc")
            text += fmt::format("[ \"$HISTFILE\" = {}/.zsh_history ] && HISTFILE=\"$HOME/.zsh_history\"\n", q);
        text += fmt::format("[ -r \"$HOME/{0}\" ] && source \"$HOME/{0}\"\n", name);
        if (name == ".zshrc")
            text += fmt::format("ZDOTDIR={}\nsource {}\nZDOTDIR=\"$HOME\"\n", q, h);
        else if (name == ".zlogin")
            text += "ZDOTDIR=\"$HOME\"\n";
        else
            text += fmt::format("ZDOTDIR={}\n", q);
        if (auto done = written(text, folder / name); !done) return done;
    }
    return {};
}

std::string_view bashStartFile() { return bashRc; }

std::string fallbackLanguage() {
    if (locale_t found = ::newlocale(LC_ALL_MASK, "de_DE.UTF-8", locale_t(nullptr))) {
        ::freelocale(found);
        return "de_DE.UTF-8";
    }
    return "C.UTF-8";
}

std::optional<std::string> helpersDirectory() {
    const auto executable = platform::ResourceFolder::liveExecutablePath()();
    if (!executable) return std::nullopt;
    const fs::path folder = fs::path(*executable).parent_path();
    if (folder.empty()) return std::nullopt;
    return folder.native();
}

std::expected<LaunchSpec, filekitcore::AnyError> makeWrapper(const ShellKind& kind, const fs::path& sessionFolder,
                                                             const WrapperInputs& inputs) {
    std::map<std::string, std::string> env = inputs.inherited;
    env.erase(std::string(optOutVariable));
    env.erase(std::string(directoryVariable));
    env.erase("ZDOTDIR");
    env["TERM"] = "xterm-256color";
    env["COLORTERM"] = "truecolor";
    if (auto lang = inputs.inherited.find("LANG"); lang != inputs.inherited.end())
        env["LANG"] = lang->second;
    else
        env["LANG"] = fallbackLanguage();
    env[std::string(markerVariable)] = "1";
    env["TERM_PROGRAM"] = "Zorvik";
    env["TERM_PROGRAM_VERSION"] = inputs.appVersion;
    env["HOME"] = inputs.home.native();
    if (inputs.helpersDirectory) {
        const auto path = inputs.inherited.find("PATH");
        env["PATH"] = pathWithHelpers(path == inputs.inherited.end() ? std::nullopt : std::optional(path->second),
                                      *inputs.helpersDirectory);
    }

    LaunchSpec spec{.executable = inputs.shellPath,
                    .args = {"-l"},
                    .environment = {},
                    .execName = "-" + kind.name(),
                    .directory = sessionFolder,
                    .kind = kind,
                    .mark = std::nullopt};
    switch (kind.kind) {
        case ShellKind::Case::other: break;
        case ShellKind::Case::zsh: {
            const fs::path folder = sessionFolder / "zsh";
            if (auto made = makeOwnerOnlyDirectory(folder); !made) return failed(made.error());
            if (auto done = writeZshWrapper(folder, "hooks.zsh"); !done) return std::unexpected(done.error());
            auto hooks = filledHooks(kind, inputs);
            if (!hooks) return std::unexpected(hooks.error());
            if (auto done = written(*hooks, folder / "hooks.zsh"); !done) return std::unexpected(done.error());
            env[std::string(directoryVariable)] = sessionFolder.native();
            env["ZDOTDIR"] = folder.native();
            spec.execName = "-zsh";
            spec.mark = inputs.mark;
            break;
        }
        case ShellKind::Case::bash: {
            const fs::path folder = sessionFolder / "bash";
            if (auto made = makeOwnerOnlyDirectory(folder); !made) return failed(made.error());
            if (auto done = written(bashRc, folder / "rc"); !done) return std::unexpected(done.error());
            auto hooks = filledHooks(kind, inputs);
            if (!hooks) return std::unexpected(hooks.error());
            if (auto done = written(*hooks, folder / "hooks.bash"); !done) return std::unexpected(done.error());
            env[std::string(directoryVariable)] = sessionFolder.native();
            env["BASH_SILENCE_DEPRECATION_WARNING"] = "1";
            spec.args = {"--rcfile", (folder / "rc").native(), "-i"};
            spec.execName = "bash";
            spec.mark = inputs.mark;
            break;
        }
    }
    spec.environment = std::move(env);
    return spec;
}

}  // namespace ShellIntegration
}  // namespace zorvik::terminal
