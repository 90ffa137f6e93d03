#include "RemoteFS/Askpass/AskpassPrompt.h"

#include "FileKitCore/HashCombine.h"
#include "FileKitCore/Text/UnicodeText.h"

#include <unicode/uchar.h>

namespace zorvik::remotefs {

namespace {

// \S+ over code points: not empty and no white space.
bool isNonSpaceRun(std::string_view text) {
    if (text.empty()) return false;
    const auto codePoints = filekitcore::unicode::codePoints(text);
    if (!codePoints) return false;
    for (char32_t c : *codePoints)
        if (u_isUWhiteSpace(static_cast<UChar32>(c))) return false;
    return true;
}

// Whole match of "([^ @]+@[^ ']+)'s password: ?": the account. The excluded characters are
// ASCII, so looking at bytes matches scalar by scalar.
std::optional<std::string> accountPassword(std::string_view t) {
    std::string_view head;
    if (t.ends_with("'s password: "))
        head = t.substr(0, t.size() - 13);
    else if (t.ends_with("'s password:"))
        head = t.substr(0, t.size() - 12);
    else
        return std::nullopt;
    const auto at = head.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == head.size()) return std::nullopt;
    if (head.substr(0, at).find(' ') != std::string_view::npos) return std::nullopt;
    if (head.substr(at + 1).find_first_of(" '") != std::string_view::npos) return std::nullopt;
    return std::string(head);
}

bool isBarePassword(std::string_view t) {
    if (t.empty() || (t.front() != 'P' && t.front() != 'p')) return false;
    t.remove_prefix(1);
    return t == "assword:" || t == "assword: ";
}

// Whole match of "(?:\(([^)]*)\) )?[Pp]assword: ?": whether it matched, and the account.
std::optional<std::optional<std::string>> plainPassword(std::string_view t) {
    if (t.starts_with('(')) {
        const auto close = t.find(')');
        if (close != std::string_view::npos && t.substr(close + 1).starts_with(' ') && isBarePassword(t.substr(close + 2)))
            return std::optional<std::string>(std::string(t.substr(1, close - 1)));
        return std::nullopt;
    }
    if (isBarePassword(t)) return std::optional<std::string>();
    return std::nullopt;
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return lines;
        start = end + 1;
    }
}

}  // namespace

HostKeyQuestion HostKeyQuestion::parsing(std::string_view text) {
    HostKeyQuestion q;
    q.text = std::string(text);
    const auto lines = splitLines(text);
    constexpr std::string_view head = "The authenticity of host '";
    constexpr std::string_view tail = "' can't be established";
    if (lines[0].starts_with(head)) {
        const std::string_view rest = lines[0].substr(head.size());
        if (const auto end = rest.rfind(tail); end != std::string_view::npos) {
            std::string_view host = rest.substr(0, end);
            if (host.ends_with(')'))
                if (const auto open = host.rfind(" ("); open != std::string_view::npos) host = host.substr(0, open);
            q.host = std::string(host);
        }
    }
    bool otherNames = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        // "<type> key fingerprint is: <fingerprint>", or as OpenSSH prints it,
        // "<type> key fingerprint is <fingerprint>." with a closing full stop.
        std::optional<std::pair<std::string_view, std::string_view>> fingerprint;
        if (const auto at = line.find(" key fingerprint is: "); at != std::string_view::npos)
            fingerprint = std::pair{line.substr(0, at), line.substr(at + 21)};
        else if (const auto plain = line.find(" key fingerprint is "); plain != std::string_view::npos && line.ends_with('.'))
            fingerprint = std::pair{line.substr(0, plain), line.substr(plain + 20, line.size() - plain - 21)};
        if (fingerprint && isNonSpaceRun(fingerprint->first) && isNonSpaceRun(fingerprint->second)) {
            q.keyType = std::string(fingerprint->first);
            q.fingerprint = std::string(fingerprint->second);
            otherNames = false;
        } else if (line == "This host key is known by the following other names/addresses:") {
            otherNames = true;
        } else if (otherNames && line.starts_with("    ")) {
            q.otherNames.emplace_back(line.substr(4));
        } else {
            otherNames = false;
        }
    }
    return q;
}

AskpassPrompt AskpassPrompt::recognize(std::string_view text, std::string_view promptKind) {
    std::string_view t = text;
    if (t.ends_with("\r\n"))
        t.remove_suffix(2);
    else if (t.ends_with('\n') || t.ends_with('\r'))
        t.remove_suffix(1);
    const std::string whole(t);
    if (promptKind == "confirm") return {Confirm{whole}};
    if (promptKind == "none") return {Notice{whole}};
    if (t.contains("old password") || t.contains("new password") || t.contains("Retype")) return {FreeText{whole}};
    if (t.starts_with("The authenticity of host '")) return {HostKeyNew{HostKeyQuestion::parsing(t)}};
    constexpr std::string_view passphrase = "Enter passphrase for key '";
    if (t.starts_with(passphrase)) {
        const std::string_view rest = t.substr(passphrase.size());
        if (const auto end = rest.rfind("':"); end != std::string_view::npos)
            return {Passphrase{std::string(rest.substr(0, end))}};
    }
    if (auto account = accountPassword(t)) return {Password{std::move(account)}};
    if (auto plain = plainPassword(t)) return {Password{std::move(*plain)}};
    return {FreeText{whole}};
}

std::string_view AskpassPrompt::caseName() const {
    static constexpr std::string_view names[] = {"hostKeyNew", "passphrase", "password", "confirm", "notice", "freeText"};
    return names[value.index()];
}

}  // namespace zorvik::remotefs

std::size_t std::hash<zorvik::remotefs::HostKeyQuestion>::operator()(
    const zorvik::remotefs::HostKeyQuestion& q) const noexcept {
    using zorvik::filekitcore::hashField;
    std::size_t seed = 0;
    hashField(seed, q.host);
    hashField(seed, q.keyType);
    hashField(seed, q.fingerprint);
    for (const auto& name : q.otherNames) hashField(seed, name);
    hashField(seed, q.text);
    return seed;
}

std::size_t std::hash<zorvik::remotefs::AskpassPrompt>::operator()(
    const zorvik::remotefs::AskpassPrompt& p) const noexcept {
    using namespace zorvik::remotefs;
    using zorvik::filekitcore::hashField;
    std::size_t seed = p.value.index();
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, AskpassPrompt::HostKeyNew>)
                hashField(seed, c.question);
            else if constexpr (std::is_same_v<C, AskpassPrompt::Passphrase>)
                hashField(seed, c.keyPath);
            else if constexpr (std::is_same_v<C, AskpassPrompt::Password>)
                hashField(seed, c.account);
            else
                hashField(seed, c.text);
        },
        p.value);
    return seed;
}
