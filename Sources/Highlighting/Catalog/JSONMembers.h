#pragma once
// Reading optional text members of the catalog's JSON files.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace zorvik::highlighting {

// An optional member: absent or null is none; a wrong type sets ok to false (the caller refuses
// the whole object).
inline std::optional<std::string> optionalText(const nlohmann::json& object, const char* key, bool& ok) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) {
        ok = false;
        return std::nullopt;
    }
    return it->get<std::string>();
}

}  // namespace zorvik::highlighting
