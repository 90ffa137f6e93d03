#pragma once
// The user's base folders after the XDG base directory rules: data, configuration, cache and runtime.

#include "Platform/Environment.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace zorvik::platform {

struct FoldersError {
    enum class Kind {
        noHomeFolder,  // neither the XDG variable nor an absolute HOME is set
        notPrivate,    // an existing fallback runtime folder is not a folder of ours with mode 0700
        system,        // a system call failed (code, path)
    };
    Kind kind = Kind::system;
    int code = 0;
    std::string path;
    bool operator==(const FoldersError&) const = default;
    std::string describe() const;
};

struct XdgFolders {
    std::filesystem::path home;
    std::filesystem::path dataHome;    // $XDG_DATA_HOME, else ~/.local/share
    std::filesystem::path configHome;  // $XDG_CONFIG_HOME, else ~/.config
    std::filesystem::path cacheHome;   // $XDG_CACHE_HOME, else ~/.cache
    std::optional<std::filesystem::path> runtimeDir;  // $XDG_RUNTIME_DIR when set; no default
    bool operator==(const XdgFolders&) const = default;

    // Variables that are empty or not absolute count as unset. Creates nothing.
    static std::expected<XdgFolders, FoldersError> fromEnvironment(const EnvLookup& env = systemEnvironment());

    // The Downloads folder: XDG_DOWNLOAD_DIR of <configHome>/user-dirs.dirs ("$HOME/…" or an
    // absolute path), else ~/Downloads. Creates nothing.
    std::filesystem::path downloads() const;
};

// The Downloads folder of the environment's user; "/" when there is no home folder.
std::filesystem::path downloadsFolder(const EnvLookup& env = systemEnvironment());

// The runtime folder: $XDG_RUNTIME_DIR, else <tmpRoot>/zorvik-<uid>, created with mode 0700. An existing
// fallback folder is used only when it is a real folder (not a link) owned by the effective user with no
// access for others.
std::expected<std::filesystem::path, FoldersError> runtimeFolder(const EnvLookup& env = systemEnvironment(),
                                                                  const std::filesystem::path& tmpRoot = "/tmp");

}  // namespace zorvik::platform
