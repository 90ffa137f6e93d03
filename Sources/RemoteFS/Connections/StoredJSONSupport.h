#pragma once
// What the connection stores share when they turn values into JSON and back, and compare and
// hash the values they keep.
// For the store sources only: it brings in the full JSON library.

#include "RemoteFS/Connections/StoredJSONElements.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zorvik::filekitcore {
struct Uuid;
}
namespace zorvik::platform {
class Log;
class UserDefaults;
}

namespace zorvik::remotefs::stored_json {

// The log of the stores: subsystem "quintaris.zorvik.remotefs", category "connections".
const platform::Log& log();

// One JSON value (white space around it allowed); none when the bytes are not valid JSON.
std::optional<nlohmann::json> parse(std::span<const std::uint8_t> bytes);
// Compact, with object keys in ascending order; none when a text is not valid UTF-8.
std::optional<JSONBytes> encode(const nlohmann::json& json);

// The bytes of one JSON string, quotes included, decoded; none when they are not one.
std::optional<std::string> decodeString(std::span<const std::uint8_t> bytes);
std::optional<JSONBytes> encodeString(std::string_view text);

// The data value under `key`, none when there is none, it is of another kind, or it is empty.
std::optional<JSONBytes> storedData(const platform::UserDefaults& defaults, std::string_view key);

// Optional texts: equal when both are absent or both present and canonically equivalent.
bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b);
// A hash that agrees with sameText.
std::size_t textHash(const std::optional<std::string>& text);
// An absent value hashes differently from any present one.
template <class T>
std::size_t optionalHash(const std::optional<T>& value) {
    return value ? std::hash<T>{}(*value) + 1 : 0;
}

// Field readers for decoding: a missing key or a value of the wrong kind fails (nullopt / unexpected).
// Optional fields treat a missing key and null alike as absent.
struct Unreadable {};
template <class T>
using Field = std::expected<T, Unreadable>;

Field<std::string> requiredString(const nlohmann::json& object, const char* key);
Field<bool> requiredBool(const nlohmann::json& object, const char* key);
Field<int> requiredInt(const nlohmann::json& object, const char* key);
Field<filekitcore::Uuid> requiredUuid(const nlohmann::json& object, const char* key);
Field<std::optional<std::string>> optionalString(const nlohmann::json& object, const char* key);
Field<std::optional<int>> optionalInt(const nlohmann::json& object, const char* key);
// The member when present and not null.
const nlohmann::json* optionalMember(const nlohmann::json& object, const char* key);

}  // namespace zorvik::remotefs::stored_json
