#pragma once
// The protocol extensions the client knows, and the version text each must be advertised with.

#include <string>
#include <string_view>
#include <unordered_map>

namespace zorvik::remotefs {

struct SFTPExtension {
    static constexpr std::string_view posixRename = "posix-rename@openssh.com";
    static constexpr std::string_view statvfs = "statvfs@openssh.com";
    static constexpr std::string_view fsync = "fsync@openssh.com";
    static constexpr std::string_view limits = "limits@openssh.com";
    static constexpr std::string_view expandPath = "expand-path@openssh.com";

    // Extension name to the version text it must be advertised with.
    static const std::unordered_map<std::string, std::string>& recognizedVersions();

    // True exactly when the client knows `name` and the server advertised it with the
    // recognised version text.
    static bool isOffered(std::string_view name, const std::unordered_map<std::string, std::string>& server);
};

}  // namespace zorvik::remotefs
