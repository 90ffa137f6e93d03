#include "Commands/RemoteView/RemoteViewLayout.h"

#include "Commands/RemoteView/ViewCopyValues.h"
#include "FileKitCore/Paths/FSPath.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

namespace zorvik::commands::RemoteViewLayout {

namespace {

bool matches(std::string_view rest, std::size_t count, bool dashes) {
    if (rest.size() != count) return false;
    return std::ranges::all_of(rest, [dashes](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (dashes && c == '-');
    });
}

}  // namespace

std::string shortDigest(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (std::size_t i = 0; i < 16; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0xF]);
    }
    return out;
}

std::string root(const std::string& cachesDirectory, const std::string& bundle) {
    std::string text = cachesDirectory;
    while (text.size() > 1 && text.ends_with('/')) text.pop_back();
    return text + "/" + bundle + "/RemoteView";
}

std::string kindText(const RemoteCopyKind& kind) {
    switch (kind.value) {
        case RemoteCopyKind::Case::head: return "head-" + std::to_string(kind.maxBytes);
        case RemoteCopyKind::Case::whole: return "whole";
        case RemoteCopyKind::Case::stage: return "stage";
    }
    return "whole";
}

std::string connectionFolderName(const filekitcore::SFTPConnectionID& id) {
    std::string text = id.uuid.text();
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return "sftp-" + text;
}

std::string connectionFolderName(const filekitcore::FSEndpoint& endpoint) {
    if (const auto* id = endpoint.sftpID()) return connectionFolderName(*id);
    if (endpoint.isLocal()) return "local";
    return {};
}

std::string archiveFolderName(const ArchiveCacheKey& key) { return "archive-" + key.hash; }

std::string copyFolderName(const filekitcore::FSPath& path, const RemoteCopyKind& kind, const std::string& originFolder) {
    return shortDigest(originFolder + "\n" + kindText(kind) + "\n" + path.posix());
}

bool isOwnTopLevelName(std::string_view name) {
    if (name == markerName) return false;
    if (name == "local") return true;
    if (name.starts_with(std::string(markerName) + "-")) return true;
    if (name.starts_with("sftp-")) return matches(name.substr(5), 36, true);
    if (name.starts_with("archive-")) return matches(name.substr(8), 32, false);
    return false;
}

}  // namespace zorvik::commands::RemoteViewLayout

namespace zorvik::commands {

ArchiveCacheKey ArchiveCacheKey::make(const std::string& path, std::int64_t size, std::int64_t seconds,
                                      std::int64_t nanoseconds) {
    const std::string text = "archive\n" + std::to_string(size) + "\n" + std::to_string(seconds) + "\n" +
                             std::to_string(nanoseconds) + "\n" + path;
    return ArchiveCacheKey{RemoteViewLayout::shortDigest(text)};
}

}  // namespace zorvik::commands
