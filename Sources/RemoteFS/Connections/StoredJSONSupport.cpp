#include "RemoteFS/Connections/StoredJSONSupport.h"

#include "FileKitCore/JSONFields.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "FileKitCore/Uuid.h"
#include "Platform/Log.h"
#include "Platform/UserDefaults.h"


namespace zorvik::remotefs::stored_json {

const platform::Log& log() {
    static const platform::Log instance("quintaris.zorvik.remotefs", "connections");
    return instance;
}

std::optional<nlohmann::json> parse(std::span<const std::uint8_t> bytes) {
    auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) return std::nullopt;
    return json;
}

std::optional<JSONBytes> encode(const nlohmann::json& json) {
    try {
        const std::string text = json.dump();
        return JSONBytes(text.begin(), text.end());
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> decodeString(std::span<const std::uint8_t> bytes) {
    auto json = parse(bytes);
    if (!json || !json->is_string()) return std::nullopt;
    return json->get<std::string>();
}

std::optional<JSONBytes> encodeString(std::string_view text) { return encode(nlohmann::json(std::string(text))); }

std::optional<JSONBytes> storedData(const platform::UserDefaults& defaults, std::string_view key) {
    auto data = defaults.data(key);
    if (!data || data->empty()) return std::nullopt;
    return std::move(*data);
}

bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || filekitcore::unicode::canonicallyEqual(*a, *b);
}

std::size_t textHash(const std::optional<std::string>& text) {
    return text ? filekitcore::unicode::canonicalHash(*text) + 1 : 0;
}

namespace {
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}
}  // namespace

const nlohmann::json* optionalMember(const nlohmann::json& object, const char* key) {
    const auto* m = member(object, key);
    return m == nullptr || m->is_null() ? nullptr : m;
}

Field<std::string> requiredString(const nlohmann::json& object, const char* key) {
    const auto* m = member(object, key);
    if (m == nullptr || !m->is_string()) return std::unexpected(Unreadable{});
    return m->get<std::string>();
}

Field<bool> requiredBool(const nlohmann::json& object, const char* key) {
    const auto* m = member(object, key);
    if (m == nullptr || !m->is_boolean()) return std::unexpected(Unreadable{});
    return m->get<bool>();
}

Field<int> requiredInt(const nlohmann::json& object, const char* key) {
    const auto* m = member(object, key);
    if (m == nullptr) return std::unexpected(Unreadable{});
    auto value = filekitcore::json_fields::integer<int>(*m, key);
    if (!value) return std::unexpected(Unreadable{});
    return *value;
}

Field<filekitcore::Uuid> requiredUuid(const nlohmann::json& object, const char* key) {
    auto text = requiredString(object, key);
    if (!text) return std::unexpected(text.error());
    auto uuid = filekitcore::Uuid::parse(*text);
    if (!uuid) return std::unexpected(Unreadable{});
    return *uuid;
}

Field<std::optional<std::string>> optionalString(const nlohmann::json& object, const char* key) {
    const auto* m = optionalMember(object, key);
    if (m == nullptr) return std::optional<std::string>();
    if (!m->is_string()) return std::unexpected(Unreadable{});
    return std::optional<std::string>(m->get<std::string>());
}

Field<std::optional<int>> optionalInt(const nlohmann::json& object, const char* key) {
    const auto* m = optionalMember(object, key);
    if (m == nullptr) return std::optional<int>();
    auto value = filekitcore::json_fields::integer<int>(*m, key);
    if (!value) return std::unexpected(Unreadable{});
    return std::optional<int>(*value);
}

}  // namespace zorvik::remotefs::stored_json
