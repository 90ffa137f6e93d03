#include "LumoraCore/TextMate/Model/JSONKeyOrder.h"

#include "LumoraCore/Text/UTF8Scalars.h"

#include <nlohmann/json.hpp>

namespace zorvik::lumoracore::JSONKeyOrder {

namespace {

// Moves forward over the text only; every step that cannot go on answers none.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    std::optional<std::vector<std::string>> keys(std::span<const std::string> path) {
        // Each step descends into the value of the wanted member: a loop, not a recursion.
        for (;;) {
            skipWhitespace();
            if (atEnd() || byte() != '{') return std::nullopt;
            if (path.empty()) return objectKeys();
            const std::string& wanted = path.front();
            ++position_;
            bool found = false;
            while (!found) {
                skipWhitespace();
                if (atEnd() || byte() == '}') return std::nullopt;
                auto name = readString();
                if (!name) return std::nullopt;
                skipWhitespace();
                if (atEnd() || byte() != ':') return std::nullopt;
                ++position_;
                skipWhitespace();
                if (*name == wanted) {
                    found = true;
                    break;
                }
                if (!skipValue()) return std::nullopt;
                skipWhitespace();
                if (atEnd() || byte() != ',') return std::nullopt;
                ++position_;
            }
            path = path.subspan(1);
        }
    }

private:
    bool atEnd() const { return position_ >= text_.size(); }
    char byte() const { return text_[position_]; }

    static bool whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    void skipWhitespace() {
        while (!atEnd() && whitespace(byte())) ++position_;
    }

    std::optional<std::vector<std::string>> objectKeys() {
        if (atEnd() || byte() != '{') return std::nullopt;
        ++position_;
        skipWhitespace();
        std::vector<std::string> names;
        if (!atEnd() && byte() == '}') return names;
        for (;;) {
            skipWhitespace();
            auto name = readString();
            if (!name) return std::nullopt;
            names.push_back(std::move(*name));
            skipWhitespace();
            if (atEnd() || byte() != ':') return std::nullopt;
            ++position_;
            skipWhitespace();
            if (!skipValue()) return std::nullopt;
            skipWhitespace();
            if (atEnd()) return std::nullopt;
            if (byte() == ',') {
                ++position_;
                continue;
            }
            if (byte() == '}') return names;
            return std::nullopt;
        }
    }

    // Skips a string literal from its opening quote; the position ends after the closing quote.
    // Answers whether a backslash was seen, or none for an unterminated literal.
    std::optional<bool> skipString() {
        ++position_;
        bool escaped = false;
        while (!atEnd()) {
            const char c = byte();
            if (c == '\\') {
                escaped = true;
                position_ += 2;
                continue;
            }
            ++position_;
            if (c == '"') return escaped;
        }
        return std::nullopt;
    }

    std::optional<std::string> readString() {
        if (atEnd() || byte() != '"') return std::nullopt;
        const std::size_t begin = position_;
        const auto escaped = skipString();
        if (!escaped) return std::nullopt;
        if (!*escaped) return text::repairedUTF8(text_.substr(begin + 1, position_ - begin - 2));
        const auto decoded = nlohmann::json::parse(text_.substr(begin, position_ - begin), nullptr, false);
        if (!decoded.is_string()) return std::nullopt;
        return decoded.get_ref<const std::string&>();
    }

    bool skipValue() {
        if (atEnd()) return false;
        const char first = byte();
        if (first == '"') return skipString().has_value();
        if (first == '[' || first == '{') {
            std::size_t depth = 0;
            while (!atEnd()) {
                const char c = byte();
                if (c == '"') {
                    if (!skipString()) return false;
                    continue;
                }
                ++position_;
                if (c == '[' || c == '{') {
                    ++depth;
                } else if (c == ']' || c == '}') {
                    --depth;
                    if (depth == 0) return true;
                }
            }
            return false;
        }
        while (!atEnd()) {
            const char c = byte();
            if (whitespace(c) || c == ',' || c == ']' || c == '}') break;
            ++position_;
        }
        return true;
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

}  // namespace

std::optional<std::vector<std::string>> keys(std::span<const std::string> path, std::string_view json) {
    return Scanner(json).keys(path);
}

}  // namespace zorvik::lumoracore::JSONKeyOrder
