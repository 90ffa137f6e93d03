// The server of an interactive `ssh` session typed in a local shell.

#include "Terminal/CommandLine/CommandLineParser.h"

#include "Terminal/CommandLine/Characters.h"

#include "FileKitCore/Text/UnicodeText.h"

#include <unicode/uchar.h>

namespace zorvik::terminal {

namespace {

// Options without a value; they do not change the answer.
constexpr std::u32string_view sshPlainFlags = U"246AaCgKkMqTtvXxYy";
// Options that take a value.
constexpr std::u32string_view sshOptionsWithValue = U"BbcDEeFIiJLlmOoPpQRSWw";
// Options with which ssh opens no interactive session; asked before the other two.
constexpr std::u32string_view sshSessionlessOptions = U"fGNnOQsVW";
// Scalars that may not appear in a host or user name.
constexpr std::u32string_view sshForbiddenScalars = U"$`*?{}()<>|;&\\'\"@,";

bool isBadSSHScalar(char32_t c) {
    if (sshForbiddenScalars.find(c) != std::u32string_view::npos) return true;
    const auto scalar = static_cast<UChar32>(c);
    if (u_isUWhiteSpace(scalar)) return true;
    const auto category = u_charType(scalar);
    return category == U_CONTROL_CHAR || category == U_FORMAT_CHAR;
}

bool isPlainSSHWord(std::string_view word, char32_t alsoForbidden) {
    for (char32_t c : text::scalars(word))
        if (c == alsoForbidden || isBadSSHScalar(c)) return false;
    return true;
}

// An optional sign and decimal digits, from 1 to 65535.
std::optional<int> sshPort(std::u32string_view value) {
    bool negative = false;
    if (!value.empty() && (value.front() == U'+' || value.front() == U'-')) {
        negative = value.front() == U'-';
        value.remove_prefix(1);
    }
    if (value.empty()) return std::nullopt;
    long number = 0;
    for (char32_t c : value) {
        if (c < U'0' || c > U'9') return std::nullopt;
        number = std::min(number * 10 + static_cast<long>(c - U'0'), 100000L);
    }
    if (negative || number < 1 || number > 65535) return std::nullopt;
    return static_cast<int>(number);
}

std::string utf8(std::u32string_view scalars) {
    std::string out;
    for (char32_t c : scalars) filekitcore::unicode::appendUTF8(out, c);
    return out;
}

}  // namespace

std::optional<SSHTarget> CommandLineParser::sshTarget(std::string_view line, std::string_view home) {
    const std::u32string s = scalars(line);
    const auto all = segments(s);
    if (all.empty()) return std::nullopt;
    static const Names ssh{"ssh"};
    const auto command = argumentsOfRecognizedCommand(words(all.back(), home, PaneNames::none()), ssh);
    if (!command) return std::nullopt;
    return sshTarget(command->arguments);
}

std::optional<SSHTarget> CommandLineParser::sshTarget(const std::vector<std::string>& arguments) {
    std::optional<std::string> destination;
    std::optional<std::string> user;
    std::optional<int> port;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || !argument.starts_with('-') || argument == "-") {
            if (destination) return std::nullopt;  // a remote command or a second operand
            destination = argument;
            continue;
        }
        const std::u32string cluster = text::scalars(std::string_view(argument).substr(1));
        for (std::size_t k = 0; k < cluster.size(); ++k) {
            const char32_t letter = cluster[k];
            if (sshSessionlessOptions.find(letter) != std::u32string_view::npos) return std::nullopt;
            if (sshOptionsWithValue.find(letter) != std::u32string_view::npos) {
                std::string value;
                if (k + 1 < cluster.size()) {
                    value = utf8(std::u32string_view(cluster).substr(k + 1));
                } else {
                    if (i + 1 == arguments.size()) return std::nullopt;
                    value = arguments[++i];
                }
                if (letter == U'p') {
                    port = sshPort(text::scalars(value));
                    if (!port) return std::nullopt;
                } else if (letter == U'l') {
                    if (value.empty()) return std::nullopt;
                    user = std::move(value);
                }
                break;
            }
            if (sshPlainFlags.find(letter) == std::u32string_view::npos) return std::nullopt;
        }
    }
    if (!destination || destination->find('/') != std::string::npos) return std::nullopt;
    std::string host = *destination;
    if (const std::size_t at = destination->rfind('@'); at != std::string::npos) {
        if (at == 0) return std::nullopt;
        user = destination->substr(0, at);
        host = destination->substr(at + 1);
    }
    if (host.empty() || host.starts_with('-') || !isPlainSSHWord(host, U'\0')) return std::nullopt;
    if (user && (user->empty() || user->starts_with('-') || !isPlainSSHWord(*user, U':'))) return std::nullopt;
    return SSHTarget{std::move(host), std::move(user), port, *destination};
}

}  // namespace zorvik::terminal
