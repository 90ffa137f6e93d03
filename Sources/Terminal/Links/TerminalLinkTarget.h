#pragma once
// What a text clicked in the terminal names: a web address, a local path with an optional
// line and column, or nothing; and the candidate paths tried in turn for a local tab.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace zorvik::terminal {

struct TerminalLinkTarget {
    // Any scheme but "file": web addresses, "mailto" and "tel". Carries the text as clicked.
    struct Web {
        std::string url;
        bool operator==(const Web&) const = default;
    };
    // An absolute, normalised local path; line and column are 1-based, absent when not given or 0.
    struct Path {
        std::string path;
        std::optional<std::int64_t> line;
        std::optional<std::int64_t> column;
        bool operator==(const Path&) const = default;
    };
    struct None {
        bool operator==(const None&) const = default;
    };

    std::variant<Web, Path, None> value = None{};

    static TerminalLinkTarget web(std::string url) { return {Web{std::move(url)}}; }
    static TerminalLinkTarget path(std::string path, std::optional<std::int64_t> line = std::nullopt,
                                   std::optional<std::int64_t> column = std::nullopt) {
        return {Path{std::move(path), line, column}};
    }
    static TerminalLinkTarget none() { return {None{}}; }

    bool operator==(const TerminalLinkTarget&) const = default;
};

struct TerminalLinkCandidate {
    std::string path;                   // absolute and normalised
    std::optional<std::int64_t> line;   // at least 1
    std::optional<std::int64_t> column; // at least 1

    bool operator==(const TerminalLinkCandidate&) const = default;
};

}  // namespace zorvik::terminal
