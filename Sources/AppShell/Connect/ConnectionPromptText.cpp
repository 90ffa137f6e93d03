// The text side of the connection panels: cleaning foreign text, who is asking, comparing
// fingerprints, and fixed answers.

#include "AppShell/Connect/ConnectionPromptPanelFactory.h"

#include "FileKitCore/Remote/SecretBytes.h"
#include "FileKitCore/Text/UnicodeText.h"

#include <algorithm>
#include <cstring>

namespace zorvik::appshell::ConnectionPromptPanelFactory {

namespace {

bool hiddenScalar(char32_t c) {
    if (c == U'\n') return false;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;  // general category Cc
    if (c >= 0x202A && c <= 0x202E) return true;              // embeddings and overrides
    if (c >= 0x2066 && c <= 0x2069) return true;              // isolates
    return c == 0x200E || c == 0x200F || c == 0x061C;         // direction marks
}

std::string utf8(std::u32string_view scalars) {
    std::string out;
    out.reserve(scalars.size());
    for (char32_t c : scalars) filekitcore::unicode::appendUTF8(out, c);
    return out;
}

std::string joined(const std::vector<std::string>& clusters, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count && i < clusters.size(); ++i) out += clusters[i];
    return out;
}

// The Unicode White_Space property.
bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string trimmed(std::string_view text) {
    const std::string valid = filekitcore::unicode::withReplacementCharacters(text);
    const std::u32string scalars = filekitcore::unicode::codePoints(valid).value_or(std::u32string());
    std::size_t begin = 0;
    std::size_t end = scalars.size();
    while (begin < end && isWhiteSpace(scalars[begin])) ++begin;
    while (end > begin && isWhiteSpace(scalars[end - 1])) --end;
    return utf8(std::u32string_view(scalars).substr(begin, end - begin));
}

constexpr std::string_view ellipsis = "\u2026";
constexpr std::string_view sha256Prefix = "SHA256:";

}  // namespace

std::string verbatim(std::string_view text) {
    const std::string valid = filekitcore::unicode::withReplacementCharacters(text);
    std::u32string kept = filekitcore::unicode::codePoints(valid).value_or(std::u32string());
    std::erase_if(kept, hiddenScalar);

    if (kept.size() <= shownScalarLimit) {
        const std::string whole = utf8(kept);
        const auto clusters = filekitcore::unicode::graphemeClusters(whole);
        if (clusters.size() <= shownCharacterLimit) return whole;
        return joined(clusters, shownCharacterLimit) + std::string(ellipsis);
    }
    // At least 8001 scalars: the text is cut either way. Cluster boundaries inside the first 8000
    // scalars are those of the whole text, so only that much is segmented.
    const auto clusters = filekitcore::unicode::graphemeClusters(utf8(std::u32string_view(kept).substr(0, shownScalarLimit)));
    if (clusters.size() > shownCharacterLimit) return joined(clusters, shownCharacterLimit) + std::string(ellipsis);
    return utf8(std::u32string_view(kept).substr(0, shownScalarLimit - 1)) + std::string(ellipsis);
}

std::optional<std::string> askingAccount(std::string_view text) {
    if (!text.starts_with('(')) return std::nullopt;
    const std::size_t close = text.find(')');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ' ') return std::nullopt;
    if (close == 1) return std::nullopt;
    return std::string(text.substr(1, close - 1));
}

bool isTargetAccount(const std::optional<std::string>& account, const filekitcore::RemoteLabel& label,
                     const HostNames& targetHosts) {
    if (!account || label.user.empty()) return false;
    if (*account == label.user + "@" + label.host) return true;
    return std::ranges::any_of(targetHosts, [&](const std::string& host) { return *account == label.user + "@" + host; });
}

std::pair<QString, QString> askingHeaderAndTitle(std::string_view text, const filekitcore::RemoteLabel& label,
                                                 const HostNames& targetHosts) {
    const QString accountText = QString::fromStdString(label.accountText());
    const auto account = askingAccount(text);
    if (!account) return {accountText, QStringLiteral("Anfrage von %1").arg(accountText)};
    const QString shown = QString::fromStdString(verbatim(*account));
    if (isTargetAccount(account, label, targetHosts)) return {accountText, QStringLiteral("Anfrage von %1").arg(shown)};
    return {QStringLiteral("Sprung-Server %1 für %2").arg(shown, accountText), QStringLiteral("Anfrage von %1").arg(shown)};
}

CompareResult compare(std::string_view typedText, std::string_view fingerprint) {
    const std::string typed = trimmed(typedText);
    if (typed.empty()) return CompareResult::empty;
    if (!fingerprint.starts_with(sha256Prefix)) return CompareResult::unsupported;
    std::string head = typed.substr(0, 4);
    std::ranges::transform(head, head.begin(), [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
    if (head == "MD5:") return CompareResult::unsupported;
    if (std::ranges::count(typed, ':') >= 15) return CompareResult::unsupported;
    const std::string_view expected = fingerprint.substr(sha256Prefix.size());
    if (expected.empty()) return CompareResult::mismatch;
    std::string_view digest = typed;
    if (digest.starts_with(sha256Prefix)) digest.remove_prefix(sha256Prefix.size());
    return digest == expected ? CompareResult::match : CompareResult::mismatch;
}

remotefs::AskpassReply answer(std::string_view word) {
    return remotefs::AskpassReply::answer(
        filekitcore::SecretBytes::copying({reinterpret_cast<const std::uint8_t*>(word.data()), word.size()}), false);
}

std::string abbreviatingHome(const std::string& path, const std::string& home) {
    if (home.empty() || home == "/") return path;
    std::string base = home;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (path == base) return "~";
    if (path.starts_with(base + "/")) return "~" + path.substr(base.size());
    return path;
}

QString literalWindowTitle(const QString& title) {
    QString shown = title;
    // A window title takes "[*]" for the modified mark; "[*][*]" shows it as it stands.
    shown.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    return shown;
}

}  // namespace zorvik::appshell::ConnectionPromptPanelFactory
