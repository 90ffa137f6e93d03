#include "RemoteFS/SFTP/SFTPReplyCheck.h"

#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/SFTP/ForeignText.h"
#include "RemoteFS/SFTP/SFTPPacketType.h"
#include "RemoteFS/SFTP/SFTPPathCheck.h"

namespace zorvik::remotefs {

using ExpectedKind = SFTPExpectation::Kind;

std::optional<std::string_view> SFTPReplyCheck::problem(const SFTPReply& reply, const SFTPExpectation& expected) {
    if (std::holds_alternative<SFTPStatusReply>(reply)) return std::nullopt;
    if (const auto* data = std::get_if<SFTPDataReply>(&reply)) {
        if (expected.kind != ExpectedKind::data) return SFTPReplyText::typeMismatch;
        if (data->data.empty()) return SFTPReplyText::emptyData;
        if (data->data.size() > expected.length) return SFTPReplyText::dataTooLong;
        return std::nullopt;
    }
    if (const auto* name = std::get_if<SFTPNameReply>(&reply)) {
        if (expected.kind != ExpectedKind::name) return SFTPReplyText::typeMismatch;
        if (expected.single && name->entries.size() != 1) return SFTPReplyText::notOneName;
        return std::nullopt;
    }
    if (std::holds_alternative<SFTPHandleReply>(reply) && expected.kind == ExpectedKind::handle) return std::nullopt;
    if (std::holds_alternative<SFTPAttrsReply>(reply) && expected.kind == ExpectedKind::attrs) return std::nullopt;
    if (std::holds_alternative<SFTPExtendedReply>(reply) && expected.kind == ExpectedKind::extendedReply) return std::nullopt;
    return SFTPReplyText::typeMismatch;
}

SFTPSessionError SFTPReplyCheck::statusError(const SFTPStatusReply& status) {
    if (status.code == SFTPStatusCode::eof) return SFTPSessionError::unexpectedEOF();
    return SFTPSessionError::status(status.code, ForeignText::shown(status.message, RemoteFSLimits::maxStatusMessageShown));
}

SFTPSessionError SFTPReplyCheck::typeMismatch() {
    return SFTPSessionError::protocolViolation(std::string(SFTPReplyText::typeMismatch));
}

std::expected<void, SFTPSessionError> SFTPReplyCheck::statusOnly(const SFTPReply& reply) {
    const auto* status = std::get_if<SFTPStatusReply>(&reply);
    if (!status) return std::unexpected(typeMismatch());
    if (status->code == SFTPStatusCode::ok) return {};
    return std::unexpected(statusError(*status));
}

std::expected<SFTPHandle, SFTPSessionError> SFTPReplyCheck::handle(const SFTPReply& reply) {
    if (const auto* h = std::get_if<SFTPHandleReply>(&reply)) return h->handle;
    if (const auto* status = std::get_if<SFTPStatusReply>(&reply)) return std::unexpected(statusError(*status));
    return std::unexpected(typeMismatch());
}

std::expected<std::string, SFTPSessionError> SFTPReplyCheck::singlePath(const SFTPReply& reply) {
    if (const auto* name = std::get_if<SFTPNameReply>(&reply)) {
        if (name->entries.empty()) return std::unexpected(SFTPSessionError::invalidPath());
        auto path = SFTPPathCheck::absolutePath(name->entries.front().filename);
        if (!path) return std::unexpected(SFTPSessionError::invalidPath());
        return std::move(*path);
    }
    if (const auto* status = std::get_if<SFTPStatusReply>(&reply)) return std::unexpected(statusError(*status));
    return std::unexpected(typeMismatch());
}

}  // namespace zorvik::remotefs
