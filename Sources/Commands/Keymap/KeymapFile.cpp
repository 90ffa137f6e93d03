#include "Commands/Keymap/KeymapFile.h"

#include "Commands/Keymap/BindingKeyScanner.h"
#include "Commands/Keymap/KeyChord.h"
#include "FileKitCore/Text/DecodingError.h"

#include <nlohmann/json.hpp>

namespace zorvik::commands {

using filekitcore::DecodingError;

std::expected<KeymapFile, DecodingError> KeymapFile::decode(std::string_view bytes) {
    auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded())
        return std::unexpected(
            DecodingError(DecodingError::Kind::dataCorrupted, "", "The given data was not valid JSON."));
    return decode(json);
}

std::expected<KeymapFile, DecodingError> KeymapFile::decode(const nlohmann::json& json) {
    auto mismatch = [](std::string path, const char* expected) {
        return std::unexpected(DecodingError(DecodingError::Kind::typeMismatch, std::move(path), expected));
    };
    if (!json.is_object()) return mismatch("", "expected an object");
    auto version = json.find("version");
    if (version == json.end())
        return std::unexpected(
            DecodingError(DecodingError::Kind::keyNotFound, "version", "no value for key \"version\""));
    auto bindings = json.find("bindings");
    if (bindings == json.end())
        return std::unexpected(
            DecodingError(DecodingError::Kind::keyNotFound, "bindings", "no value for key \"bindings\""));

    KeymapFile file;
    if (version->is_number_integer() && !version->is_number_unsigned()) {
        file.version = version->get<std::int64_t>();
    } else if (version->is_number_unsigned() && version->get<std::uint64_t>() <= INT64_MAX) {
        file.version = static_cast<std::int64_t>(version->get<std::uint64_t>());
    } else {
        return mismatch("version", "expected an integer in range");
    }
    if (!bindings->is_object()) return mismatch("bindings", "expected an object");
    for (const auto& [name, value] : bindings->items()) {
        if (!value.is_string()) return mismatch("bindings." + name, "expected a string");
        file.bindings.emplace(name, value.get<std::string>());
    }
    return file;
}

std::string KeymapFile::encoded() const {
    nlohmann::json json{{"version", version}, {"bindings", nlohmann::json::object()}};
    auto& members = json["bindings"];
    for (const auto& [chord, command] : bindings) members[chord] = command;
    return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::unordered_map<KeyChord, std::vector<std::string>> KeymapFile::ambiguousChords() const {
    std::unordered_map<KeyChord, std::vector<std::string>> byChord;
    for (const auto& [name, command] : bindings) {
        (void)command;
        if (auto chord = KeyChord::parse(name)) byChord[*chord].push_back(name);  // names arrive sorted
    }
    std::erase_if(byChord, [](const auto& entry) { return entry.second.size() < 2; });
    return byChord;
}

std::map<std::string, std::vector<std::string>> KeymapFile::duplicateBindingKeys(std::string_view bytes) {
    auto members = BindingKeyScanner::scan(bytes);
    if (!members) return {};
    std::map<std::string, std::size_t> counts;
    std::map<std::string, std::vector<std::string>> values;
    for (auto& member : *members) {
        ++counts[member.key];
        auto& list = values[member.key];
        if (member.value) list.push_back(std::move(*member.value));
    }
    std::map<std::string, std::vector<std::string>> repeated;
    for (auto& [name, list] : values)
        if (counts[name] > 1) repeated.emplace(name, std::move(list));
    return repeated;
}

std::expected<KeymapFile, filekitcore::DecodingError> KeymapFile::decode(const char* bytes) {
    return decode(std::string_view(bytes));
}

std::expected<KeymapFile, filekitcore::DecodingError> KeymapFile::decode(const std::string& bytes) {
    return decode(std::string_view(bytes));
}

}  // namespace zorvik::commands
