#include "Commands/Pane/SortSpec.h"

#include <nlohmann/json.hpp>

namespace zorvik::commands {

using filekitcore::DecodingError;

std::string_view sortKeyText(SortKey key) {
    switch (key) {
        case SortKey::name: return "name";
        case SortKey::kind: return "kind";
        case SortKey::ext: return "ext";
        case SortKey::size: return "size";
        case SortKey::date: return "date";
        case SortKey::path: return "path";
    }
    return "name";
}

std::optional<SortKey> sortKeyFromText(std::string_view text) {
    for (SortKey key : allSortKeys) {
        if (sortKeyText(key) == text) return key;
    }
    return std::nullopt;
}

nlohmann::json SortSpec::encode() const {
    return nlohmann::json{{"key", std::string(sortKeyText(key))}, {"ascending", ascending}};
}

std::expected<SortSpec, DecodingError> SortSpec::decode(const nlohmann::json& json) {
    if (!json.is_object())
        return std::unexpected(DecodingError(DecodingError::Kind::typeMismatch, "", "expected an object"));
    auto keyIt = json.find("key");
    if (keyIt == json.end())
        return std::unexpected(DecodingError(DecodingError::Kind::keyNotFound, "key", "no value for key \"key\""));
    if (!keyIt->is_string())
        return std::unexpected(DecodingError(DecodingError::Kind::typeMismatch, "key", "expected a string"));
    auto key = sortKeyFromText(keyIt->get_ref<const std::string&>());
    if (!key)
        return std::unexpected(DecodingError(DecodingError::Kind::dataCorrupted, "key", "not a sort key"));
    auto ascIt = json.find("ascending");
    if (ascIt == json.end())
        return std::unexpected(
            DecodingError(DecodingError::Kind::keyNotFound, "ascending", "no value for key \"ascending\""));
    if (!ascIt->is_boolean())
        return std::unexpected(DecodingError(DecodingError::Kind::typeMismatch, "ascending", "expected a Boolean"));
    return SortSpec{*key, ascIt->get<bool>()};
}

}  // namespace zorvik::commands
