#pragma once
// The order in which members stand in JSON text, which decoded maps lose: reading the member
// names of one object from the text, carrying such an order without it affecting equality, and
// ordering a map's keys by a recorded order first and by UTF-16 code units after it.

#include "LumoraCore/Text/UTF16Order.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace zorvik::lumoracore {

namespace JSONKeyOrder {

// The member names, in text order with repeats kept, of the object that the path of member
// names leads to from the top-level object; none when the text gives no answer. One forward pass
// without recursion; nothing after the answer is read. Never fails otherwise.
std::optional<std::vector<std::string>> keys(std::span<const std::string> path, std::string_view json);
inline std::optional<std::vector<std::string>> keys(std::initializer_list<std::string> path, std::string_view json) {
    return keys(std::span<const std::string>(path.begin(), path.size()), json);
}

}  // namespace JSONKeyOrder

// A recorded member order that never takes part in the equality of the record holding it.
struct JSONKeyOrderHint {
    std::optional<std::vector<std::string>> keys;

    JSONKeyOrderHint() = default;
    explicit JSONKeyOrderHint(std::optional<std::vector<std::string>> k) : keys(std::move(k)) {}
    bool operator==(const JSONKeyOrderHint&) const { return true; }
};

// Every key of the map once: the keys of the preferred order first (only keys the map holds, each
// at its first position), then the others ascending by UTF-16 code units.
template <class Map>
std::vector<std::string> orderedKeys(const Map& map, const std::optional<std::vector<std::string>>& preferredOrder) {
    std::vector<std::string> result;
    result.reserve(map.size());
    std::unordered_set<std::string> taken;
    if (preferredOrder) {
        for (const std::string& key : *preferredOrder) {
            if (map.find(key) == map.end() || taken.contains(key)) continue;
            taken.insert(key);
            result.push_back(key);
        }
    }
    if (result.size() == map.size()) return result;
    std::vector<std::string> rest;
    rest.reserve(map.size() - result.size());
    for (const auto& entry : map)
        if (!taken.contains(entry.first)) rest.push_back(entry.first);
    std::sort(rest.begin(), rest.end(), text::UTF16Less{});
    result.insert(result.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    return result;
}

}  // namespace zorvik::lumoracore
