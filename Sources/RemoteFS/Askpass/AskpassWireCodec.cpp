#include "RemoteFS/Askpass/AskpassWireCodec.h"

#include "FileKitCore/Remote/SecretBytes.h"
#include "RemoteFS/Askpass/AskpassPrompt.h"
#include "RemoteFS/RemoteFSLimits.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <sys/socket.h>

namespace zorvik::remotefs {

namespace {

bool isToken(const std::string& token) {
    if (static_cast<std::int64_t>(token.size()) != 2 * RemoteFSLimits::askpassTokenBytes) return false;
    for (char c : token)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool sendAll(int socket, const std::uint8_t* bytes, std::size_t size) {
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(socket, bytes + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<std::int64_t> AskpassWireCodec::payloadLength(std::span<const std::uint8_t> header) {
    if (header.size() != 4) return std::nullopt;
    const std::int64_t length = (std::int64_t{header[0]} << 24) | (std::int64_t{header[1]} << 16) |
                                (std::int64_t{header[2]} << 8) | std::int64_t{header[3]};
    if (length < 1 || length > RemoteFSLimits::askpassFrameMaxBytes) return std::nullopt;
    return length;
}

std::optional<AskpassWireCodec::Request> AskpassWireCodec::decodeRequest(std::span<const std::uint8_t> body) {
    if (static_cast<std::int64_t>(body.size()) > RemoteFSLimits::askpassFrameMaxBytes) return std::nullopt;
    const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    const auto v = json.find("v");
    const auto token = json.find("token");
    const auto prompt = json.find("prompt");
    const auto kind = json.find("promptKind");
    if (v == json.end() || !v->is_number_integer() || token == json.end() || !token->is_string() ||
        prompt == json.end() || !prompt->is_string())
        return std::nullopt;
    if (kind != json.end() && !kind->is_null() && !kind->is_string()) return std::nullopt;
    if (!(v->is_number_unsigned() ? v->get<std::uint64_t>() == 1 : v->get<std::int64_t>() == 1)) return std::nullopt;
    Request request{token->get<std::string>(), prompt->get<std::string>(),
                    kind != json.end() && kind->is_string() ? kind->get<std::string>() : std::string()};
    if (!isToken(request.token)) return std::nullopt;
    if (static_cast<std::int64_t>(request.prompt.size()) > RemoteFSLimits::maxPromptBytes) return std::nullopt;
    return request;
}

std::optional<std::array<std::uint8_t, 5>> AskpassWireCodec::replyHeader(const AskpassReply& reply) {
    if (reply.isCancel()) return std::array<std::uint8_t, 5>{0, 0, 0, 1, 2};
    const std::int64_t count = reply.secret->count();
    if (count > RemoteFSLimits::askpassFrameMaxBytes - 1) return std::nullopt;
    const auto n = static_cast<std::uint32_t>(count + 1);
    return std::array<std::uint8_t, 5>{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                                       static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n), 1};
}

bool AskpassWireCodec::writeReply(int socket, const AskpassReply& reply) {
    const auto header = replyHeader(reply);
    if (!header) return false;
    if (!sendAll(socket, header->data(), header->size())) return false;
    if (reply.isCancel()) return true;
    const auto bytes = reply.secret->bytes();
    return sendAll(socket, bytes.data(), bytes.size());
}

}  // namespace zorvik::remotefs
