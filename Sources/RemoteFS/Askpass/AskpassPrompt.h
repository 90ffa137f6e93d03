#pragma once
// What ssh asks through the password-prompt relay, classified from its prompt text and the kind
// ssh sets in SSH_ASKPASS_PROMPT, and the answer that travels back.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zorvik::filekitcore {
class SecretBytes;
}

namespace zorvik::remotefs {

// The question ssh asks about a host key it does not know.
struct HostKeyQuestion {
    std::string host;         // without a trailing address in parentheses; empty when unreadable
    std::string keyType;      // empty when there is no fingerprint line
    std::string fingerprint;  // empty when there is no fingerprint line
    std::vector<std::string> otherNames;  // names under which the key is known already
    std::string text;         // the whole question, shown verbatim

    // Never fails; parts that are missing stay empty.
    static HostKeyQuestion parsing(std::string_view text);
    bool operator==(const HostKeyQuestion&) const = default;
};

struct AskpassPrompt {
    struct HostKeyNew {
        HostKeyQuestion question;
        bool operator==(const HostKeyNew&) const = default;
    };
    struct Passphrase {
        std::string keyPath;
        bool operator==(const Passphrase&) const = default;
    };
    struct Password {
        std::optional<std::string> account;  // user@host when the text names one
        bool operator==(const Password&) const = default;
    };
    struct Confirm {
        std::string text;
        bool operator==(const Confirm&) const = default;
    };
    struct Notice {
        std::string text;
        bool operator==(const Notice&) const = default;
    };
    struct FreeText {
        std::string text;
        bool operator==(const FreeText&) const = default;
    };
    using Value = std::variant<HostKeyNew, Passphrase, Password, Confirm, Notice, FreeText>;

    Value value;

    // Never fails: what does not match a known question is free text.
    static AskpassPrompt recognize(std::string_view text, std::string_view promptKind);
    // "hostKeyNew", "passphrase", "password", "confirm", "notice" or "freeText".
    std::string_view caseName() const;
    template <class Case>
    const Case* as() const { return std::get_if<Case>(&value); }
    bool operator==(const AskpassPrompt&) const = default;
};

// The answer to a question: bytes for ssh (and whether the user wants them kept), or none.
struct AskpassReply {
    std::shared_ptr<const filekitcore::SecretBytes> secret;  // none: cancel
    bool remember = false;

    static AskpassReply answer(std::shared_ptr<const filekitcore::SecretBytes> secret, bool remember) {
        return {std::move(secret), remember};
    }
    static AskpassReply cancel() { return {}; }
    bool isCancel() const { return secret == nullptr; }
    // The same secret object (secrets are never compared by content) and the same flag.
    bool operator==(const AskpassReply&) const = default;
};

// A question handed to the connection manager.
struct AskpassRequest {
    std::string token;
    AskpassPrompt prompt;
    bool repeated = false;    // the same passphrase or password question came before for this attempt
    bool unattended = false;  // the unattended attempt's one password question
    bool operator==(const AskpassRequest&) const = default;
};

}  // namespace zorvik::remotefs

template <>
struct std::hash<zorvik::remotefs::HostKeyQuestion> {
    std::size_t operator()(const zorvik::remotefs::HostKeyQuestion& q) const noexcept;
};
template <>
struct std::hash<zorvik::remotefs::AskpassPrompt> {
    std::size_t operator()(const zorvik::remotefs::AskpassPrompt& p) const noexcept;
};
