#pragma once
// What a request accepts as its reply, the check the reader applies before handing a reply
// over, and the decoders the request operations use on it.

#include "RemoteFS/SFTP/SFTPReply.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::remotefs {

// The reply a request accepts besides STATUS.
struct SFTPExpectation {
    enum class Kind { data, name, status, handle, attrs, extendedReply };
    Kind kind = Kind::status;
    std::uint32_t length = 0;  // data: the length asked for
    bool single = false;       // name: exactly one name required

    static SFTPExpectation data(std::uint32_t length) { return {Kind::data, length, false}; }
    static SFTPExpectation name(bool single) { return {Kind::name, 0, single}; }
    static SFTPExpectation status() { return {Kind::status, 0, false}; }
    static SFTPExpectation handle() { return {Kind::handle, 0, false}; }
    static SFTPExpectation attrs() { return {Kind::attrs, 0, false}; }
    static SFTPExpectation extendedReply() { return {Kind::extendedReply, 0, false}; }
    bool operator==(const SFTPExpectation&) const = default;
};

namespace SFTPReplyText {
inline constexpr std::string_view emptyData = "empty DATA";
inline constexpr std::string_view dataTooLong = "DATA longer than requested";
inline constexpr std::string_view typeMismatch = "reply type does not match the request";
inline constexpr std::string_view notOneName = "path reply without exactly one name";
inline constexpr std::string_view unknownID = "reply to an unknown request ID";
inline constexpr std::string_view beforeVersion = "reply before VERSION";
inline constexpr std::string_view secondVersion = "second VERSION";
inline constexpr std::string_view offsetBeyondUInt64 = "offset beyond UInt64";
}  // namespace SFTPReplyText

struct SFTPReplyCheck {
    // The violation text when `reply` does not fit `expected`; STATUS always fits.
    static std::optional<std::string_view> problem(const SFTPReply& reply, const SFTPExpectation& expected);

    // STATUS end-of-file as unexpectedEOF, any other STATUS as `status` with the server's
    // message cleaned and cut for display.
    static SFTPSessionError statusError(const SFTPStatusReply& status);
    // STATUS OK gives nothing.
    static std::expected<void, SFTPSessionError> statusOnly(const SFTPReply& reply);
    static std::expected<SFTPHandle, SFTPSessionError> handle(const SFTPReply& reply);
    // The one name of a NAME reply as an acceptable absolute path.
    static std::expected<std::string, SFTPSessionError> singlePath(const SFTPReply& reply);
    static SFTPSessionError typeMismatch();
};

}  // namespace zorvik::remotefs
