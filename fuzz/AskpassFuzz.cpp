// libFuzzer target over what reaches the password-prompt bridge from outside: the request body
// of a relay and the prompt text ssh (and through keyboard-interactive, a server) chooses.
// Built and run by `make fuzz`; a broken invariant traps.

#include "RemoteFS/Askpass/AskpassPrompt.h"
#include "RemoteFS/Askpass/AskpassWireCodec.h"
#include "RemoteFS/RemoteFSLimits.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

using namespace zorvik::remotefs;

namespace {
void check(bool condition) {
    if (!condition) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (const auto request = AskpassWireCodec::decodeRequest(bytes)) {
        check(request->token.size() == 64);
        check(static_cast<std::int64_t>(request->prompt.size()) <= RemoteFSLimits::maxPromptBytes);
    }
    if (size >= 4) AskpassWireCodec::payloadLength(bytes.first(4));

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (std::string_view kind : {"", "confirm", "none"}) {
        const auto prompt = AskpassPrompt::recognize(text, kind);
        if (kind == "confirm") check(prompt.as<AskpassPrompt::Confirm>() != nullptr);
        if (kind == "none") check(prompt.as<AskpassPrompt::Notice>() != nullptr);
        if (const auto* password = prompt.as<AskpassPrompt::Password>(); password && password->account)
            check(password->account->size() < size);
    }
    const auto question = HostKeyQuestion::parsing(text);
    check(question.text.size() == size);
    check(question.host.size() <= size);
    return 0;
}
