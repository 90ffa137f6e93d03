#pragma once
// The client side of the running instance's socket: where it lives and how one request is sent.
// Qt-free, so that the command-line opener can link it.

#include "Platform/Environment.h"
#include "Platform/XdgFolders.h"

#include <expected>
#include <filesystem>
#include <string_view>

namespace zorvik::platform {

// <runtime folder>/zorvik/instance.sock, after the runtime folder rules of XdgFolders.h.
std::expected<std::filesystem::path, FoldersError> instanceSocketPath(const EnvLookup& env = systemEnvironment());

// Connects to the listener at `socket`, makes sure it runs as this process's effective user, sends
// `frame` (made by encodeInstanceRequest) and waits for the one-byte reply. Errors are errno values:
// ENOENT or ECONNREFUSED when nobody listens, EACCES when the listener refused the request or belongs
// to another user, EPROTO when the reply is missing or not one of the two bytes, else the errno of the
// call that failed. No timeout of its own: the caller bounds the wait.
std::expected<void, int> sendInstanceRequest(const std::filesystem::path& socket, std::string_view frame);

}  // namespace zorvik::platform
