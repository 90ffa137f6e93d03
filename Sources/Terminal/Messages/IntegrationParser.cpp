#include "Terminal/Messages/IntegrationParser.h"

#include "Terminal/Remote/HexPath.h"

#include "FileKitCore/HashCombine.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "Platform/Base64.h"

#include <algorithm>
#include <cstring>

namespace zorvik::terminal {

namespace {

constexpr std::uint8_t ESC = 0x1b;
constexpr std::uint8_t BEL = 0x07;
using Bytes = std::span<const std::uint8_t>;

std::string_view textOf(Bytes bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

bool equalBytes(Bytes bytes, std::string_view text) { return textOf(bytes) == text; }

bool isValidUTF8(Bytes bytes) { return filekitcore::unicode::isValidUTF8(textOf(bytes)); }

// Standard Base64 of valid UTF-8; none for anything else (also for a non-ASCII byte).
std::optional<std::string> base64Text(Bytes value) {
    for (std::uint8_t b : value)
        if (b >= 0x80) return std::nullopt;
    auto decoded = platform::base64Decode(textOf(value));
    if (!decoded) return std::nullopt;
    std::string text(decoded->begin(), decoded->end());
    if (!filekitcore::unicode::isValidUTF8(text)) return std::nullopt;
    return text;
}

// The bytes as they stand, when they are valid UTF-8 without a control character (the hooks send
// a line that holds none unencoded; one that holds any goes as Base64 or hex).
std::optional<std::string> plainText(Bytes value) {
    for (std::uint8_t b : value)
        if (b < 0x20 || b == 0x7f) return std::nullopt;
    if (!isValidUTF8(value)) return std::nullopt;
    return std::string(textOf(value));
}

// The bytes up to the next ";" (or the end) and whether a ";" ended them.
std::pair<Bytes, std::optional<Bytes>> splitAtSemicolon(Bytes bytes) {
    const auto* begin = bytes.data();
    const void* found = bytes.empty() ? nullptr : std::memchr(begin, ';', bytes.size());
    if (found == nullptr) return {bytes, std::nullopt};
    const auto index = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - begin);
    return {bytes.first(index), bytes.subspan(index + 1)};
}

bool isShellName(Bytes name) {
    if (name.empty() || name.size() > 16) return false;
    for (std::uint8_t b : name)
        if (b < 'a' || b > 'z') return false;
    return true;
}

std::optional<IntegrationEvent> helloEvent(Bytes value) {
    std::vector<Bytes> parts;
    std::optional<Bytes> rest = value;
    while (rest) {
        auto [part, after] = splitAtSemicolon(*rest);
        parts.push_back(part);
        if (parts.size() > 3) return std::nullopt;
        rest = after;
    }
    if (parts.size() == 1) {
        auto version = IntegrationParser::decimal(parts[0]);
        if (!version) return std::nullopt;
        return IntegrationEvent{IntegrationEvent::Hello{*version}};
    }
    if (parts.size() != 3) return std::nullopt;
    auto version = IntegrationParser::decimal(parts[0]);
    if (!version || !isShellName(parts[1])) return std::nullopt;
    auto home = HexPath::rawBytes(parts[2]);
    if (!home || home->empty() || home->front() != '/' || !isValidUTF8(*home)) return std::nullopt;
    return IntegrationEvent{IntegrationEvent::RemoteHello{*version, std::string(textOf(parts[1])),
                                                          std::string(home->begin(), home->end())}};
}

}  // namespace

IntegrationParser::IntegrationParser(const std::optional<SessionMark>& mark, std::size_t maxPayloadBytes)
    : maxPayloadBytes_(maxPayloadBytes) {
    payload_.reserve(256);
    if (mark && !mark->value.empty()) markBytes_.emplace(mark->value.begin(), mark->value.end());
}

std::optional<std::int32_t> IntegrationParser::decimal(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > 10) return std::nullopt;
    std::int64_t value = 0;
    for (std::uint8_t b : bytes) {
        if (b < '0' || b > '9') return std::nullopt;
        value = value * 10 + (b - '0');
    }
    if (value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

void IntegrationParser::beginCode() {
    code_ = 0;
    codeDigits_ = 0;
    payload_.clear();
    payloadCount_ = 0;
    interesting_ = false;
    sequenceStart_ = scanIndex_ - 2;
}

void IntegrationParser::beginPayload() {
    interesting_ = code_ == 7 || code_ == TerminalLimits::oscCode;
    payload_.clear();
    payloadCount_ = 0;
}

void IntegrationParser::abandon() {
    code_ = 0;
    codeDigits_ = 0;
    payload_.clear();
    payloadCount_ = 0;
    interesting_ = false;
}

void IntegrationParser::reset() {
    state_ = State::ground;
    abandon();
}

std::optional<IntegrationEvent> IntegrationParser::decoded() {
    if (!interesting_) return std::nullopt;
    return code_ == 7 ? cwdEvent() : privateEvent();
}

std::optional<IntegrationEvent> IntegrationParser::cwdEvent() const {
    static constexpr std::string_view scheme = "file://";
    const Bytes payload(payload_);
    if (payload.size() < scheme.size() || !equalBytes(payload.first(scheme.size()), scheme)) return std::nullopt;
    const Bytes afterScheme = payload.subspan(scheme.size());
    const void* slash = afterScheme.empty() ? nullptr : std::memchr(afterScheme.data(), '/', afterScheme.size());
    if (slash == nullptr) return std::nullopt;
    const auto hostLength =
        static_cast<std::size_t>(static_cast<const std::uint8_t*>(slash) - afterScheme.data());
    const Bytes path = afterScheme.subspan(hostLength);
    if (!isValidUTF8(path)) return std::nullopt;
    std::optional<std::string> host;
    if (hostLength > 0) host = filekitcore::unicode::withReplacementCharacters(textOf(afterScheme.first(hostLength)));
    return IntegrationEvent{IntegrationEvent::Cwd{filekitcore::FSPath::local(textOf(path)), std::move(host)}};
}

std::optional<IntegrationEvent> IntegrationParser::overlongCwdEvent() const {
    if (!interesting_ || code_ != TerminalLimits::oscCode || !markBytes_) return std::nullopt;
    const std::string_view payload = textOf(Bytes(payload_));
    const std::string_view mark = textOf(*markBytes_);
    if (!payload.starts_with(mark) || !payload.substr(mark.size()).starts_with(";cwdx;")) return std::nullopt;
    return IntegrationEvent{IntegrationEvent::CwdUnreadable{}};
}

std::optional<IntegrationEvent> IntegrationParser::privateEvent() {
    using E = IntegrationEvent;
    auto [markField, afterMark] = splitAtSemicolon(Bytes(payload_));
    if (!markBytes_ || !equalBytes(markField, textOf(*markBytes_))) {
        ++droppedPrivateCount_;
        return std::nullopt;
    }
    if (!afterMark) return std::nullopt;
    auto [nameBytes, value] = splitAtSemicolon(*afterMark);
    const std::string_view name = textOf(nameBytes);

    if (name == "hello") {
        if (!value) return std::nullopt;
        return helloEvent(*value);
    }
    if (name == "cdw") {
        if (!value || value->size() != 1 || ((*value)[0] != '0' && (*value)[0] != '1')) return std::nullopt;
        return E{E::RemoteCdWidget{(*value)[0] == '1'}};
    }
    if (name == "panes") {
        if (!value || !equalBytes(*value, "1")) return std::nullopt;
        return E{E::PaneNamesCapable{}};
    }
    if (name == "prompt") {
        if (!value) return E{E::PromptMarked{}};
        if (!equalBytes(*value, "idle")) return std::nullopt;
        return E{E::PromptMarked{true}};
    }
    if (name == "preexec") {
        if (value) return std::nullopt;
        return E{E::CommandStarted{}};
    }
    if (name == "done") {
        if (!value || value->empty()) return E{E::CommandFinished{std::nullopt}};
        auto status = decimal(*value);
        if (!status) return std::nullopt;
        return E{E::CommandFinished{*status}};
    }
    if (name == "cwd") {
        if (!value || value->empty()) return std::nullopt;
        auto text = base64Text(*value);
        if (!text || !text->starts_with('/') || text->find('\0') != std::string::npos) return std::nullopt;
        return E{E::CwdMarked{filekitcore::FSPath::local(*text)}};
    }
    if (name == "cwdx") {
        if (!value) return std::nullopt;
        auto bytes = HexPath::rawBytes(*value);
        if (!bytes || bytes->empty() || bytes->front() != '/') return std::nullopt;
        if (std::find(bytes->begin(), bytes->end(), std::uint8_t{0}) != bytes->end()) return std::nullopt;
        if (!isValidUTF8(*bytes)) return E{E::CwdUnreadable{filekitcore::FSPath::local(textOf(*bytes))}};
        return E{E::CwdMarked{filekitcore::FSPath::local(textOf(*bytes))}};
    }
    if (name == "linex") {
        if (!value) return std::nullopt;
        auto bytes = HexPath::rawBytes(*value);
        if (!bytes || !isValidUTF8(*bytes)) return std::nullopt;
        return E{E::LineChanged{std::string(bytes->begin(), bytes->end())}};
    }
    if (name == "cmd") {
        if (!value || value->empty()) return std::nullopt;
        auto text = base64Text(*value);
        if (!text) return std::nullopt;
        return E{E::CommandText{std::move(*text)}};
    }
    if (name == "cmdt") {
        if (!value || value->empty()) return std::nullopt;
        auto text = plainText(*value);
        if (!text) return std::nullopt;
        return E{E::CommandText{std::move(*text)}};
    }
    if (name == "linet") {
        if (!value) return std::nullopt;
        auto text = plainText(*value);
        if (!text) return std::nullopt;
        return E{E::LineChanged{std::move(*text)}};
    }
    if (name == "line") {
        if (!value) return std::nullopt;
        if (value->empty()) return E{E::LineChanged{}};
        auto text = base64Text(*value);
        if (!text) return std::nullopt;
        return E{E::LineChanged{std::move(*text)}};
    }
    return std::nullopt;
}

template <class Sink>
void IntegrationParser::step(std::uint8_t byte, Sink& sink) {
    switch (state_) {
    case State::ground:
        if (byte == ESC) state_ = State::escape;
        return;
    case State::escape:
        if (byte == ']') {
            beginCode();
            state_ = State::code;
        } else if (byte != ESC) {
            state_ = State::ground;
        }
        return;
    case State::code:
        if (byte >= '0' && byte <= '9') {
            if (codeDigits_ == 5) {
                code_ = -1;
            } else {
                code_ = code_ * 10 + (byte - '0');
                ++codeDigits_;
            }
        } else if (byte == BEL) {
            abandon();
            state_ = State::ground;
        } else if (byte == ESC) {
            abandon();
            state_ = State::escape;
        } else {
            if (byte != ';') code_ = -1;
            beginPayload();
            state_ = State::payload;
        }
        return;
    case State::payload:
        if (byte == ESC) {
            state_ = State::payloadEscape;
        } else if (byte == BEL) {
            if (auto event = decoded()) sink(std::move(*event));
            abandon();
            state_ = State::ground;
        } else if (payloadCount_ == maxPayloadBytes_) {
            // A folder report too long to read still says that the shell moved, to a folder unknown.
            if (auto unknown = overlongCwdEvent()) sink(std::move(*unknown));
            abandon();
            state_ = State::ground;
        } else {
            ++payloadCount_;
            if (interesting_) payload_.push_back(byte);
        }
        return;
    case State::payloadEscape:
        if (byte == '\\') {
            if (auto event = decoded()) sink(std::move(*event));
            abandon();
            state_ = State::ground;
        } else if (byte == ']') {
            beginCode();
            state_ = State::code;
        } else if (byte == ESC) {
            abandon();
            state_ = State::escape;
        } else {
            abandon();
            state_ = State::ground;
        }
        return;
    }
}

template <class Sink>
void IntegrationParser::walk(std::span<const std::uint8_t> chunk, Sink& sink) {
    if (state_ != State::ground) sequenceStart_ = 0;
    const std::uint8_t* data = chunk.data();
    const std::size_t size = chunk.size();
    std::size_t index = 0;
    while (index < size) {
        if (state_ == State::ground) {
            const void* found = std::memchr(data + index, ESC, size - index);
            if (found == nullptr) return;
            index = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data) + 1;
            state_ = State::escape;
            continue;
        }
        scanIndex_ = static_cast<std::ptrdiff_t>(index + 1);
        step(data[index], sink);
        ++index;
    }
}

void IntegrationParser::feed(std::span<const std::uint8_t> chunk, std::vector<IntegrationEvent>& events) {
    auto sink = [&](IntegrationEvent&& event) { events.push_back(std::move(event)); };
    walk(chunk, sink);
}

std::vector<IntegrationEvent> IntegrationParser::feed(std::span<const std::uint8_t> chunk) {
    std::vector<IntegrationEvent> events;
    feed(chunk, events);
    return events;
}

std::vector<IntegrationParser::Located> IntegrationParser::feedLocated(std::span<const std::uint8_t> chunk) {
    std::vector<Located> located;
    auto sink = [&](IntegrationEvent&& event) {
        located.push_back(Located{std::move(event), static_cast<std::size_t>(std::max<std::ptrdiff_t>(sequenceStart_, 0)),
                                  static_cast<std::size_t>(scanIndex_)});
    };
    walk(chunk, sink);
    return located;
}

}  // namespace zorvik::terminal

std::size_t std::hash<zorvik::terminal::IntegrationEvent>::operator()(
    const zorvik::terminal::IntegrationEvent& e) const noexcept {
    using namespace zorvik::terminal;
    using zorvik::filekitcore::hashField;
    std::size_t seed = e.value.index();
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, IntegrationEvent::Hello>) {
                hashField(seed, v.version);
            } else if constexpr (std::is_same_v<T, IntegrationEvent::Cwd>) {
                hashField(seed, v.folder);
                hashField(seed, v.host.value_or(std::string()));
                hashField(seed, v.host.has_value());
            } else if constexpr (std::is_same_v<T, IntegrationEvent::CwdMarked> ||
                                 std::is_same_v<T, IntegrationEvent::CwdUnreadable>) {
                hashField(seed, v.folder);
            } else if constexpr (std::is_same_v<T, IntegrationEvent::PromptMarked>) {
                hashField(seed, v.inputIdle);
            } else if constexpr (std::is_same_v<T, IntegrationEvent::CommandFinished>) {
                hashField(seed, v.exit.value_or(0));
                hashField(seed, v.exit.has_value());
            } else if constexpr (std::is_same_v<T, IntegrationEvent::CommandText> ||
                                 std::is_same_v<T, IntegrationEvent::LineChanged>) {
                hashField(seed, v.text);
            } else if constexpr (std::is_same_v<T, IntegrationEvent::RemoteHello>) {
                hashField(seed, v.version);
                hashField(seed, v.shell);
                hashField(seed, v.physicalHome);
            } else if constexpr (std::is_same_v<T, IntegrationEvent::RemoteCdWidget>) {
                hashField(seed, v.available);
            }
        },
        e.value);
    return seed;
}
