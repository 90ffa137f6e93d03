#pragma once
// One decoded packet from the server. Every case but the version carries the id of the
// request it answers.

#include "RemoteFS/SFTP/SFTPValues.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace zorvik::remotefs {

struct SFTPVersionReply {
    std::uint32_t version = 0;
    std::vector<SFTPExtensionPair> extensions;  // in packet order
    bool operator==(const SFTPVersionReply&) const = default;
};

struct SFTPStatusReply {
    std::uint32_t id = 0;
    std::uint32_t code = 0;
    std::string message;  // empty when the server sent none; bad UTF-8 replaced by U+FFFD
    bool operator==(const SFTPStatusReply&) const = default;
};

struct SFTPHandleReply {
    std::uint32_t id = 0;
    SFTPHandle handle;
    bool operator==(const SFTPHandleReply&) const = default;
};

struct SFTPDataReply {
    std::uint32_t id = 0;
    SFTPBytes data;  // possibly empty here; the session refuses that
    bool operator==(const SFTPDataReply&) const = default;
};

struct SFTPNameReply {
    std::uint32_t id = 0;
    std::vector<SFTPNameEntry> entries;  // in packet order
    bool operator==(const SFTPNameReply&) const = default;
};

struct SFTPAttrsReply {
    std::uint32_t id = 0;
    SFTPAttributes attributes;
    bool operator==(const SFTPAttrsReply&) const = default;
};

struct SFTPExtendedReply {
    std::uint32_t id = 0;
    SFTPBytes data;  // the raw bytes after the id
    bool operator==(const SFTPExtendedReply&) const = default;
};

struct SFTPReply : std::variant<SFTPVersionReply, SFTPStatusReply, SFTPHandleReply, SFTPDataReply, SFTPNameReply,
                                SFTPAttrsReply, SFTPExtendedReply> {
    using variant::variant;

    // Decodes one packet given without its length field. Bytes left over after a complete
    // STATUS, HANDLE, DATA, NAME or ATTRS body are ignored.
    static std::expected<SFTPReply, SFTPSessionError> decode(std::span<const std::uint8_t> packet);
};

}  // namespace zorvik::remotefs
