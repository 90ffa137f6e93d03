#pragma once
// The failure of an SFTP session operation, with the POSIX error number each case carries.

#include "FileKitCore/AnyError.h"

#include <cstdint>
#include <string>

namespace zorvik::remotefs {

struct SFTPSessionError final : filekitcore::ErrorOf<SFTPSessionError> {
    enum class Kind {
        status,              // the server answered with a STATUS the operation does not accept
        unexpectedEOF,       // STATUS end-of-file where a result was expected
        connectionClosed,    // the transport ended or failed, or the session was not ready or shut down
        timedOut,            // a handshake or request deadline, a stalled transfer or a blocked send
        protocolViolation,   // the server broke the protocol; `text` names how
        versionUnsupported,  // the server's VERSION is below 3
        invalidPath,         // a path reply that is no acceptable absolute path
        extensionMissing,    // an operation needs an extension the server did not offer
        tooFewHandles,       // an operation needs more handles at once than the server allows
    };

    Kind kind = Kind::connectionClosed;
    // The status code of `status`, the version of `versionUnsupported`, the handles the server
    // allows of `tooFewHandles`; 0 otherwise.
    std::uint32_t code = 0;
    // The message of `status`, the text of `protocolViolation`, the extension name of
    // `extensionMissing`; empty otherwise.
    std::string text;

    static SFTPSessionError status(std::uint32_t statusCode, std::string message) {
        return {Kind::status, statusCode, std::move(message)};
    }
    static SFTPSessionError unexpectedEOF() { return {Kind::unexpectedEOF, 0, {}}; }
    static SFTPSessionError connectionClosed() { return {Kind::connectionClosed, 0, {}}; }
    static SFTPSessionError timedOut() { return {Kind::timedOut, 0, {}}; }
    static SFTPSessionError protocolViolation(std::string violation) {
        return {Kind::protocolViolation, 0, std::move(violation)};
    }
    static SFTPSessionError versionUnsupported(std::uint32_t version) { return {Kind::versionUnsupported, version, {}}; }
    static SFTPSessionError invalidPath() { return {Kind::invalidPath, 0, {}}; }
    static SFTPSessionError extensionMissing(std::string name) { return {Kind::extensionMissing, 0, std::move(name)}; }
    static SFTPSessionError tooFewHandles(std::uint32_t allowed) { return {Kind::tooFewHandles, allowed, {}}; }

    std::optional<std::int32_t> errnoValue() const override { return errnoCode(); }
    std::int32_t errnoCode() const;
    std::string describe() const override;
    bool operator==(const SFTPSessionError&) const = default;

private:
    SFTPSessionError(Kind k, std::uint32_t c, std::string t) : kind(k), code(c), text(std::move(t)) {}
};

}  // namespace zorvik::remotefs
