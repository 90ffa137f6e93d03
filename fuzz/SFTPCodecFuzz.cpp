// libFuzzer target over everything that reads server bytes: the packet assembler fed in
// chunks, reply decoding, the two extension decoders, the returned-path check and the
// shown form of status messages. Built and run by `make fuzz`; a broken invariant traps.
//
// Input: byte 0 holds, in its low four bits, the number k of chunk-size bytes after it;
// chunk sizes (each byte + 1) are used in turn to cut the rest, which is the byte stream
// from the server. With k = 0 the stream arrives as one chunk.

#include "FileKitCore/Text/EntryNameRules.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/SFTP/ForeignText.h"
#include "RemoteFS/SFTP/SFTPPacketAssembler.h"
#include "RemoteFS/SFTP/SFTPPathCheck.h"
#include "RemoteFS/SFTP/SFTPReply.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

using namespace zorvik::remotefs;

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

bool startsAndEnds(std::string_view text, std::string_view prefix, std::string_view suffix) {
    if (!text.starts_with(prefix) || !text.ends_with(suffix) || text.size() < prefix.size() + suffix.size()) return false;
    const auto number = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    return !number.empty() && number.size() <= 3 && std::all_of(number.begin(), number.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
}

// Every failure is a protocol violation with one of the codec's texts.
template <class T>
void checkFailure(const std::expected<T, SFTPSessionError>& result) {
    if (result) return;
    const auto& error = result.error();
    check(error.kind == SFTPSessionError::Kind::protocolViolation);
    const std::string_view text = error.text;
    static constexpr std::array<std::string_view, 12> fixed{
        "length field out of bounds",  "packet ends inside a byte",
        "packet ends inside a uint32", "string longer than its field",
        "unknown attribute flags",     "size beyond Int64.max",
        "attribute extensions beyond their bound", "too many extensions in VERSION",
        "text is not UTF-8",           "extension named twice in VERSION",
        "empty handle",                "name count beyond the packet",
    };
    const bool known = std::find(fixed.begin(), fixed.end(), text) != fixed.end() ||
                       startsAndEnds(text, "unknown packet type ", "") ||
                       startsAndEnds(text, "packet type ", " is not a reply");
    check(known);
}

void checkPath(std::span<const std::uint8_t> bytes) {
    const auto path = SFTPPathCheck::absolutePath(bytes);
    if (!path) return;
    check(static_cast<std::int64_t>(path->size()) <= RemoteFSLimits::maxPathBytes);
    check(path->size() == bytes.size() && std::equal(bytes.begin(), bytes.end(), path->begin(),
                                                     [](std::uint8_t b, char c) { return b == static_cast<std::uint8_t>(c); }));
    check(path->starts_with('/'));
    if (*path == "/") return;
    std::string_view rest = std::string_view(*path).substr(1);
    while (true) {
        const auto slash = rest.find('/');
        const auto piece = rest.substr(0, slash);
        check(!piece.empty() && piece != "." && piece != "..");
        check(zorvik::filekitcore::EntryNameRules::isTraversalSafe(piece));
        if (slash == std::string_view::npos) break;
        rest = rest.substr(slash + 1);
    }
}

void checkShown(const std::string& message) {
    const auto shown = ForeignText::shown(message, RemoteFSLimits::maxStatusMessageShown);
    check(zorvik::filekitcore::unicode::isValidUTF8(shown));
    check(static_cast<std::int64_t>(zorvik::filekitcore::unicode::graphemeClusters(shown).size()) <=
          RemoteFSLimits::maxStatusMessageShown);
    for (unsigned char c : shown) check(c >= 0x20 && c != 0x7F);
}

void checkPacket(std::span<const std::uint8_t> packet) {
    check(static_cast<std::int64_t>(packet.size()) >= RemoteFSLimits::minIncomingPacketBytes &&
          static_cast<std::int64_t>(packet.size()) <= RemoteFSLimits::maxIncomingPacketBytes);
    const auto reply = SFTPReply::decode(packet);
    checkFailure(reply);
    if (!reply) return;
    if (const auto* name = std::get_if<SFTPNameReply>(&*reply)) {
        check(static_cast<std::int64_t>(name->entries.size()) <= RemoteFSLimits::maxEntriesPerListing);
        for (const auto& entry : name->entries) {
            check(entry.attributes.size.value_or(0) >> 63 == 0);
            check(entry.attributes.uid.has_value() == entry.attributes.gid.has_value());
            checkPath(entry.filename);
        }
    } else if (const auto* status = std::get_if<SFTPStatusReply>(&*reply)) {
        check(zorvik::filekitcore::unicode::isValidUTF8(status->message));
        checkShown(status->message);
    } else if (const auto* extended = std::get_if<SFTPExtendedReply>(&*reply)) {
        checkFailure(SFTPServerLimits::decode(extended->data));
        checkFailure(SFTPStatVFS::decode(extended->data));
    } else if (const auto* handle = std::get_if<SFTPHandleReply>(&*reply)) {
        check(!handle->handle.bytes.empty() &&
              static_cast<std::int64_t>(handle->handle.bytes.size()) <= RemoteFSLimits::maxHandleBytes);
    } else if (const auto* version = std::get_if<SFTPVersionReply>(&*reply)) {
        check(static_cast<std::int64_t>(version->extensions.size()) <= RemoteFSLimits::maxVersionExtensions);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t cuts = std::min<std::size_t>(data[0] & 0x0F, size - 1);
    const std::span<const std::uint8_t> sizes(data + 1, cuts);
    std::span<const std::uint8_t> stream(data + 1 + cuts, size - 1 - cuts);

    SFTPPacketAssembler assembler;
    std::size_t turn = 0;
    while (!stream.empty()) {
        const std::size_t length = sizes.empty() ? stream.size() : std::size_t{sizes[turn++ % sizes.size()]} + 1;
        const auto chunk = stream.first(std::min(length, stream.size()));
        stream = stream.subspan(chunk.size());
        const auto packets = assembler.append(chunk);
        checkFailure(packets);
        check(assembler.peakBufferedBytes() <= RemoteFSLimits::maxIncomingPacketBytes + 4);
        if (!packets) break;  // the session ends at the first violation
        for (const auto& packet : *packets) checkPacket(packet);
    }
    return 0;
}
