#pragma once
// The on-disk layout of the view-copy cache: the root, its marker file, and the names of origin
// and copy folders. Pure functions; nothing here touches the disk. Folders written by one launch
// are found, reused and cleaned by the next, so these names must not change.

#include "Commands/RemoteView/RemoteViewCache.h"

#include <string>
#include <string_view>

namespace zorvik::filekitcore {
class FSPath;
struct FSEndpoint;
}  // namespace zorvik::filekitcore

namespace zorvik::commands {

struct ArchiveCacheKey;

namespace RemoteViewLayout {

inline constexpr std::string_view markerName = ".zorvik-remoteview";
inline constexpr std::string_view markerContent =
    "Zorvik RemoteView cache 1\nZorvik removes copies only below this folder.\n";
inline constexpr std::string_view bundleID = "quintaris.zorvik";

// <caches>/<bundle id>/RemoteView
std::string root(const std::string& cachesDirectory, const std::string& bundleID);
// "head-<n>", "whole" or "stage".
std::string kindText(const RemoteCopyKind& kind);
// "sftp-<uuid>" or "local"; empty for an archive endpoint (archives are placed by cache key).
std::string connectionFolderName(const filekitcore::FSEndpoint& endpoint);
std::string connectionFolderName(const filekitcore::SFTPConnectionID& id);
std::string archiveFolderName(const ArchiveCacheKey& key);
// 32 hexadecimal digits from SHA-256 of "<origin>\n<kind>\n<posix path>".
std::string copyFolderName(const filekitcore::FSPath& path, const RemoteCopyKind& kind, const std::string& originFolder);
// A name directly inside the root that the cache made itself (the marker is not one).
bool isOwnTopLevelName(std::string_view name);
// The first 16 bytes of the SHA-256 of the bytes in lower-case hexadecimal.
std::string shortDigest(std::string_view bytes);

}  // namespace RemoteViewLayout

}  // namespace zorvik::commands
