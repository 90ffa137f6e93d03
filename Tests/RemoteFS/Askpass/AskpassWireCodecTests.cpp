// The frames of the prompt socket: headers, request bodies and reply bytes.

#include "RemoteFS/Askpass/AskpassWireCodec.h"

#include "FileKitCore/Remote/SecretBytes.h"
#include "RemoteFS/Askpass/AskpassPrompt.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using Bytes = std::vector<std::uint8_t>;
const std::string token(64, 'f');

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

std::optional<AskpassWireCodec::Request> decode(std::string_view body) { return AskpassWireCodec::decodeRequest(bytes(body)); }

TEST(AskpassWireCodecTest, HeaderLengths) {
    EXPECT_EQ(AskpassWireCodec::payloadLength(Bytes{0, 0, 1}), std::nullopt);
    EXPECT_EQ(AskpassWireCodec::payloadLength(Bytes{0, 0, 0, 1, 0}), std::nullopt);
    EXPECT_EQ(AskpassWireCodec::payloadLength(Bytes{0, 0, 0, 0}), std::nullopt);
    EXPECT_EQ(AskpassWireCodec::payloadLength(Bytes{0, 0, 0x40, 0x01}), std::nullopt);
    EXPECT_EQ(AskpassWireCodec::payloadLength(Bytes{0, 0, 0, 1}), 1);
    EXPECT_EQ(AskpassWireCodec::payloadLength(Bytes{0, 0, 0x40, 0}), 16384);
}

TEST(AskpassWireCodecTest, RequestBodies) {
    const std::string t = "\"" + token + "\"";
    const auto ok = decode("{\"v\":1,\"token\":" + t + ",\"prompt\":\"a\\nb\\tc\",\"promptKind\":\"none\"}");
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, (AskpassWireCodec::Request{token, "a\nb\tc", "none"}));
    EXPECT_EQ(decode("{ \"prompt\" : \"p\", \"token\": " + t + ", \"v\": 1, \"x\": [1] }"),
              (AskpassWireCodec::Request{token, "p", ""}));
    EXPECT_EQ(decode("{\"v\":1,\"token\":" + t + ",\"prompt\":\"p\",\"promptKind\":null}")->promptKind, "");
    EXPECT_TRUE(decode("{\"v\":1,\"token\":" + t + ",\"prompt\":\"" + std::string(8192, 'p') + "\"}"));

    const std::string refused[] = {
        "{\"v\":2,\"token\":" + t + ",\"prompt\":\"p\"}",
        "{\"v\":\"1\",\"token\":" + t + ",\"prompt\":\"p\"}",
        "{\"v\":1,\"token\":\"" + std::string(63, 'a') + "\",\"prompt\":\"p\"}",
        "{\"v\":1,\"token\":\"" + std::string(65, 'a') + "\",\"prompt\":\"p\"}",
        "{\"v\":1,\"token\":\"A" + std::string(63, 'a') + "\",\"prompt\":\"p\"}",
        "{\"v\":1,\"token\":" + t + ",\"prompt\":\"" + std::string(8193, 'p') + "\"}",
        "{\"v\":1,\"token\":" + t + "}",
        "{\"v\":1,\"token\":" + t + ",\"prompt\":\"p\",\"promptKind\":3}",
        "{\"v\":1,\"token\":" + t + ",\"prompt\":\"\xff\"}",
        "[1]",
        "not json",
    };
    for (const auto& body : refused) EXPECT_EQ(decode(body), std::nullopt) << body.substr(0, 80);
    EXPECT_EQ(AskpassWireCodec::decodeRequest(Bytes(16385, ' ')), std::nullopt);
}

std::string written(const AskpassReply& reply) {
    int pair[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::string out;
    std::thread reader([&] {
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(pair[1], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    });
    AskpassWireCodec::writeReply(pair[0], reply);
    ::close(pair[0]);
    reader.join();
    ::close(pair[1]);
    return out;
}

TEST(AskpassWireCodecTest, ReplyFrames) {
    const auto answer = [](std::size_t size) {
        return AskpassReply::answer(filekitcore::SecretBytes::filled(static_cast<std::int64_t>(size), [&](auto span) {
                                        std::fill(span.begin(), span.end(), 'a');
                                        return static_cast<std::int64_t>(size);
                                    }),
                                    false);
    };
    EXPECT_EQ(written(AskpassReply::cancel()), std::string({0, 0, 0, 1, 2}));
    EXPECT_EQ(written(answer(0)), std::string({0, 0, 0, 1, 1}));
    const auto longest = written(answer(16383));
    EXPECT_EQ(longest.size(), 16388u);
    EXPECT_EQ(longest.substr(0, 5), std::string({0, 0, 0x40, 0, 1}));
    EXPECT_EQ(written(answer(16384)), "");
}

}  // namespace
}  // namespace zorvik::remotefs
