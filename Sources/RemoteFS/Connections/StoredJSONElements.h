#pragma once
// Tolerant reading and writing of the JSON arrays and objects that the connection stores keep as
// data values in the user defaults.
//
// RawJSON splits a stored array into its elements, or an object into its members, without
// interpreting them (one forward pass, no recursion), and joins them back. StoredElement holds one
// element either decoded or as its exact bytes, so an element this build cannot read is written
// back unchanged. UnreadableCopy keeps a whole value that cannot even be split beside its key.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zorvik::platform {
class UserDefaults;
}

namespace zorvik::remotefs {

using JSONBytes = std::vector<std::uint8_t>;

// How a stored type is read from and written to the bytes of one JSON value. Each stored type
// specialises it in its own source file:
//   static std::optional<T> decode(std::span<const std::uint8_t> json);
//   static std::optional<JSONBytes> encode(const T& value);  // compact, object keys sorted
template <class T>
struct JSONCoding;

// One stored element: decoded, or the exact bytes of one that did not decode (from its first
// byte to its last, without surrounding white space).
template <class T>
class StoredElement {
public:
    struct Raw {
        JSONBytes bytes;
        bool operator==(const Raw&) const = default;
    };

    static StoredElement value(T v) { return StoredElement(std::move(v)); }
    static StoredElement raw(JSONBytes bytes) { return StoredElement(Raw{std::move(bytes)}); }

    const T* decoded() const { return std::get_if<T>(&content_); }
    const JSONBytes* rawBytes() const {
        const auto* r = std::get_if<Raw>(&content_);
        return r != nullptr ? &r->bytes : nullptr;
    }

    bool operator==(const StoredElement&) const = default;

private:
    explicit StoredElement(T v) : content_(std::move(v)) {}
    explicit StoredElement(Raw r) : content_(std::move(r)) {}
    std::variant<T, Raw> content_;
};

struct RawJSON {
    struct Member {
        std::string key;  // decoded
        JSONBytes value;  // the member's value bytes as stored
        bool operator==(const Member&) const = default;
    };

    // The bytes of each element of one JSON array, or none when the bytes are not exactly one
    // array (white space aside). Elements are cut, not parsed: brackets of either kind count
    // together, bare tokens are not checked.
    static std::optional<std::vector<JSONBytes>> elements(std::span<const std::uint8_t> bytes);
    // The members of one JSON object in stored order, duplicate keys kept, or none.
    static std::optional<std::vector<Member>> members(std::span<const std::uint8_t> bytes);

    // One entry per stored element: decoded when JSONCoding<T> reads it, else raw. None when the
    // bytes are not one array.
    template <class T>
    static std::optional<std::vector<StoredElement<T>>> decodedElements(std::span<const std::uint8_t> bytes) {
        auto parts = elements(bytes);
        if (!parts) return std::nullopt;
        std::vector<StoredElement<T>> out;
        out.reserve(parts->size());
        for (auto& part : *parts) {
            if (auto v = JSONCoding<T>::decode(part))
                out.push_back(StoredElement<T>::value(std::move(*v)));
            else
                out.push_back(StoredElement<T>::raw(std::move(part)));
        }
        return out;
    }

    // "[" + the elements joined by "," + "]": raw ones byte for byte, decoded ones encoded afresh.
    // None when any decoded element fails to encode.
    template <class T>
    static std::optional<JSONBytes> array(const std::vector<StoredElement<T>>& list) {
        std::vector<JSONBytes> encoded;
        encoded.reserve(list.size());
        for (const auto& element : list) {
            if (const auto* raw = element.rawBytes()) {
                encoded.push_back(*raw);
            } else {
                auto bytes = JSONCoding<T>::encode(*element.decoded());
                if (!bytes) return std::nullopt;
                encoded.push_back(std::move(*bytes));
            }
        }
        return joinArray(encoded);
    }

    // "{" + the members sorted by key (stably) as key ":" value, joined by "," + "}". Values are
    // copied unchanged. None when a key cannot be encoded.
    static std::optional<JSONBytes> object(std::vector<Member> members);

    // "[" + the parts joined by "," + "]".
    static JSONBytes joinArray(const std::vector<JSONBytes>& parts);
};

struct UnreadableCopy {
    // The key under which an unreadable value of `key` is kept.
    static std::string keyFor(std::string_view key) { return std::string(key) + ".unreadable"; }
    // Stores non-empty `bytes` under keyFor(key) unless a non-empty data value is already there:
    // the first copy kept is never replaced.
    static void keep(std::span<const std::uint8_t> bytes, platform::UserDefaults& defaults, std::string_view key);
};

}  // namespace zorvik::remotefs
