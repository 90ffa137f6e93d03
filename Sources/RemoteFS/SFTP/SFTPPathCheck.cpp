#include "RemoteFS/SFTP/SFTPPathCheck.h"

#include "FileKitCore/Text/EntryNameRules.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "RemoteFS/RemoteFSLimits.h"

#include <string_view>

namespace zorvik::remotefs {

using filekitcore::EntryNameRules;

std::optional<std::string> SFTPPathCheck::absolutePath(std::span<const std::uint8_t> bytes) {
    if (static_cast<std::int64_t>(bytes.size()) > RemoteFSLimits::maxPathBytes) return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!text.starts_with('/')) return std::nullopt;
    if (text.size() == 1) return std::string(text);
    std::string_view rest = text.substr(1);
    while (true) {
        const auto slash = rest.find('/');
        const auto piece = rest.substr(0, slash);
        if (!EntryNameRules::isTraversalSafe(piece) ||
            static_cast<std::int64_t>(filekitcore::unicode::utf16Length(piece)) > RemoteFSLimits::maxNameUTF16)
            return std::nullopt;
        if (slash == std::string_view::npos) break;
        rest = rest.substr(slash + 1);
    }
    return std::string(text);
}

}  // namespace zorvik::remotefs
