#include "RemoteFS/Connections/KnownHostsSuggestions.h"

#include "FileKitCore/Text/UnicodeText.h"
#include "RemoteFS/Connections/SSHFileText.h"
#include "RemoteFS/Transport/SSHInvocation.h"

#include <fmt/format.h>

#include <charconv>
#include <unordered_set>

namespace zorvik::remotefs {

namespace {

std::optional<KnownHostSuggestion> suggestion(std::string_view name) {
    if (name.starts_with('|')) return std::nullopt;  // hashed
    if (name.find_first_of("*?") != std::string_view::npos || name.starts_with('!')) return std::nullopt;
    std::string_view host = name;
    std::optional<int> port;
    if (const auto close = name.find(']'); name.starts_with('[') && close != std::string_view::npos) {
        host = name.substr(1, close - 1);
        std::string_view rest = name.substr(close + 1);
        if (!rest.empty()) {
            if (rest.size() < 2 || rest.front() != ':') return std::nullopt;
            rest.remove_prefix(1);
            if (rest.front() == '+') rest.remove_prefix(1);
            long value = 0;
            const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
            if (rest.empty() || error != std::errc() || end != rest.data() + rest.size() || value < 1 || value > 65535)
                return std::nullopt;
            port = static_cast<int>(value);
        }
    }
    if (!SSHInvocation::isValidHost(host)) return std::nullopt;
    return KnownHostSuggestion{std::string(host), port};
}

}  // namespace

std::vector<KnownHostSuggestion> KnownHostsSuggestions::suggestions(const std::string& configPath,
                                                                    const std::string& knownHostsPath) const {
    using FileRead = SSHConfigHostReader::FileRead;
    if (!std::holds_alternative<FileRead::Missing>(load(configPath, 1).value)) return {};
    const auto read = load(knownHostsPath, maxFileBytes);
    const auto* contents = std::get_if<FileRead::Contents>(&read.value);
    if (contents == nullptr) return {};
    return parse(filekitcore::unicode::withReplacementCharacters(contents->bytes));
}

std::vector<KnownHostSuggestion> KnownHostsSuggestions::parse(std::string_view text) {
    std::vector<KnownHostSuggestion> found;
    std::unordered_set<std::string> seen;
    for (auto line : sshtext::lines(text)) {
        while (!line.empty() && sshtext::isBlank(line.front())) line.remove_prefix(1);
        if (line.empty() || line.front() == '#' || line.front() == '@') continue;
        std::string_view field = line.substr(0, std::min(line.find_first_of(" \t"), line.size()));
        for (const auto piece : sshtext::split(field, ",")) {
            auto next = suggestion(piece);
            if (!next) continue;
            if (!seen.insert(fmt::format("{}:{}", filekitcore::unicode::lowercased(next->host), next->port.value_or(0))).second)
                continue;
            found.push_back(std::move(*next));
            if (found.size() == limit) return found;
        }
    }
    return found;
}

}  // namespace zorvik::remotefs
