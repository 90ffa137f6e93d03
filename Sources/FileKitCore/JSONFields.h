#pragma once
// Reading typed fields from JSON objects with a DecodingError on failure.
// Only for the .cpp files of FileKitCore that decode stored values.

#include "FileKitCore/Text/DecodingError.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>

namespace zorvik::filekitcore::json_fields {

inline std::string joinPath(std::string_view path, std::string_view key) {
    if (path.empty()) return std::string(key);
    if (key.empty()) return std::string(path);
    return std::string(path) + "." + std::string(key);
}

inline std::expected<const nlohmann::json*, DecodingError> object(const nlohmann::json& j, std::string_view path) {
    if (!j.is_object())
        return std::unexpected(DecodingError(DecodingError::Kind::typeMismatch, std::string(path), "expected an object"));
    return &j;
}

inline std::expected<const nlohmann::json*, DecodingError> member(const nlohmann::json& obj, std::string_view path,
                                                                  const std::string& key) {
    auto it = obj.find(key);
    if (it == obj.end())
        return std::unexpected(
            DecodingError(DecodingError::Kind::keyNotFound, joinPath(path, key), "no value for key \"" + key + "\""));
    return &*it;
}

// An integer of type T; floating-point numbers and values out of T's range are refused.
template <class T>
std::expected<T, DecodingError> integer(const nlohmann::json& j, std::string_view path) {
    auto mismatch = [&] {
        return std::unexpected(
            DecodingError(DecodingError::Kind::typeMismatch, std::string(path), "expected an integer in range"));
    };
    if (j.is_number_unsigned()) {
        auto v = j.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return mismatch();
        return static_cast<T>(v);
    }
    if (j.is_number_integer()) {
        auto v = j.get<std::int64_t>();
        if constexpr (std::numeric_limits<T>::is_signed) {
            if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
                return mismatch();
        } else {
            if (v < 0) return mismatch();
        }
        return static_cast<T>(v);
    }
    return mismatch();
}

template <class T>
std::expected<T, DecodingError> integerMember(const nlohmann::json& obj, std::string_view path, const std::string& key) {
    auto m = member(obj, path, key);
    if (!m) return std::unexpected(m.error());
    return integer<T>(**m, joinPath(path, key));
}

inline std::expected<std::string, DecodingError> stringMember(const nlohmann::json& obj, std::string_view path,
                                                              const std::string& key) {
    auto m = member(obj, path, key);
    if (!m) return std::unexpected(m.error());
    if (!(*m)->is_string())
        return std::unexpected(DecodingError(DecodingError::Kind::typeMismatch, joinPath(path, key), "expected a string"));
    return (*m)->get<std::string>();
}

}  // namespace zorvik::filekitcore::json_fields
