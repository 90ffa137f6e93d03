#include "RemoteFS/Connections/StoredJSONElements.h"

#include "RemoteFS/Connections/StoredJSONSupport.h"

#include "Platform/UserDefaults.h"

#include <algorithm>

namespace zorvik::remotefs {

namespace {

constexpr std::uint8_t quote = 0x22;
constexpr std::uint8_t backslash = 0x5C;

bool isSpace(std::uint8_t b) { return b == 0x20 || b == 0x09 || b == 0x0A || b == 0x0D; }
bool isStop(std::uint8_t b) { return b == ',' || b == ']' || b == '}' || isSpace(b); }

// A forward scanner over the input. Containers are skipped by counting brackets, never by
// descending into them, so any depth costs one pass and no stack.
class Scanner {
public:
    explicit Scanner(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool atEnd() const { return index_ >= bytes_.size(); }
    std::uint8_t peek() const { return bytes_[index_]; }
    void advance() { ++index_; }

    void skipSpace() {
        while (!atEnd() && isSpace(peek())) ++index_;
    }

    // The bytes of one string, both quotes included.
    std::optional<std::span<const std::uint8_t>> string() {
        if (atEnd() || peek() != quote) return std::nullopt;
        const std::size_t start = index_;
        ++index_;
        while (index_ < bytes_.size()) {
            const std::uint8_t b = bytes_[index_];
            if (b == backslash) {
                index_ += 2;
            } else if (b == quote) {
                ++index_;
                return bytes_.subspan(start, index_ - start);
            } else {
                ++index_;
            }
        }
        index_ = bytes_.size();
        return std::nullopt;
    }

    // The bytes of one value: a string, a container (brackets of either kind counted together)
    // or a bare token up to the next stop byte.
    std::optional<std::span<const std::uint8_t>> value() {
        if (atEnd()) return std::nullopt;
        const std::size_t start = index_;
        const std::uint8_t first = peek();
        if (first == quote) return string();
        if (first == '[' || first == '{') {
            std::size_t depth = 0;
            while (index_ < bytes_.size()) {
                const std::uint8_t b = bytes_[index_];
                if (b == quote) {
                    if (!string()) return std::nullopt;
                } else if (b == '[' || b == '{') {
                    ++depth;
                    ++index_;
                } else if (b == ']' || b == '}') {
                    ++index_;
                    if (depth == 1) return bytes_.subspan(start, index_ - start);
                    --depth;
                } else {
                    ++index_;
                }
            }
            return std::nullopt;
        }
        while (!atEnd() && !isStop(peek())) ++index_;
        if (index_ == start) return std::nullopt;
        return bytes_.subspan(start, index_ - start);
    }

    // After the closing bracket: only white space may follow.
    bool endsHere() {
        skipSpace();
        return atEnd();
    }

    enum class Opening { invalid, empty, items };
    // The opening bracket of the whole input and, when the closing one follows at once, the end.
    Opening open(std::uint8_t opening, std::uint8_t closing) {
        skipSpace();
        if (atEnd() || peek() != opening) return Opening::invalid;
        advance();
        skipSpace();
        if (atEnd() || peek() != closing) return Opening::items;
        advance();
        return endsHere() ? Opening::empty : Opening::invalid;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t index_ = 0;
};

JSONBytes copy(std::span<const std::uint8_t> bytes) { return JSONBytes(bytes.begin(), bytes.end()); }

void append(JSONBytes& out, std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

}  // namespace

std::optional<std::vector<JSONBytes>> RawJSON::elements(std::span<const std::uint8_t> bytes) {
    Scanner s(bytes);
    const auto opening = s.open('[', ']');
    if (opening == Scanner::Opening::invalid) return std::nullopt;
    std::vector<JSONBytes> out;
    if (opening == Scanner::Opening::empty) return out;
    while (true) {
        s.skipSpace();
        auto v = s.value();
        if (!v) return std::nullopt;
        out.push_back(copy(*v));
        s.skipSpace();
        if (s.atEnd()) return std::nullopt;
        const std::uint8_t b = s.peek();
        s.advance();
        if (b == ',') continue;
        if (b == ']' && s.endsHere()) return out;
        return std::nullopt;
    }
}

std::optional<std::vector<RawJSON::Member>> RawJSON::members(std::span<const std::uint8_t> bytes) {
    Scanner s(bytes);
    const auto opening = s.open('{', '}');
    if (opening == Scanner::Opening::invalid) return std::nullopt;
    std::vector<Member> out;
    if (opening == Scanner::Opening::empty) return out;
    while (true) {
        auto keyBytes = s.string();
        if (!keyBytes) return std::nullopt;
        auto key = stored_json::decodeString(*keyBytes);
        if (!key) return std::nullopt;
        s.skipSpace();
        if (s.atEnd() || s.peek() != ':') return std::nullopt;
        s.advance();
        s.skipSpace();
        auto v = s.value();
        if (!v) return std::nullopt;
        out.push_back(Member{std::move(*key), copy(*v)});
        s.skipSpace();
        if (s.atEnd()) return std::nullopt;
        const std::uint8_t b = s.peek();
        s.advance();
        if (b == ',') {
            s.skipSpace();
            if (s.atEnd()) return std::nullopt;
            continue;
        }
        if (b == '}' && s.endsHere()) return out;
        return std::nullopt;
    }
}

std::optional<JSONBytes> RawJSON::object(std::vector<Member> members) {
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.key < b.key; });
    JSONBytes out{'{'};
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) out.push_back(',');
        auto key = stored_json::encodeString(members[i].key);
        if (!key) return std::nullopt;
        append(out, *key);
        out.push_back(':');
        append(out, members[i].value);
    }
    out.push_back('}');
    return out;
}

JSONBytes RawJSON::joinArray(const std::vector<JSONBytes>& parts) {
    JSONBytes out{'['};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out.push_back(',');
        append(out, parts[i]);
    }
    out.push_back(']');
    return out;
}

void UnreadableCopy::keep(std::span<const std::uint8_t> bytes, platform::UserDefaults& defaults, std::string_view key) {
    if (bytes.empty()) return;
    const std::string copyKey = keyFor(key);
    if (auto existing = defaults.data(copyKey); existing && !existing->empty()) return;
    (void)defaults.set(copyKey, platform::DefaultsData(bytes.begin(), bytes.end()));
}

}  // namespace zorvik::remotefs
