#pragma once
// The server places of every saved profile, kept in the user defaults as one JSON object with one
// member per profile (the profile's upper-case UUID) whose value is the array of its places.
//
// A member or a place that does not decode is kept byte for byte and written back; an object
// that cannot be split is copied aside to key + ".unreadable". An object with a duplicate
// profile key can be read (the first member wins) but is never written over.

#include "RemoteFS/Connections/ServerPlace.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::platform {
class UserDefaults;
}

namespace zorvik::remotefs {

class ServerPlaceStore {
public:
    static constexpr std::string_view defaultKey = "serverPlaces";

    ServerPlaceStore(platform::UserDefaults& defaults, std::string key) : defaults_(&defaults), key_(std::move(key)) {}

    // The decoded places of the profile in stored order; empty when there are none or they cannot be read.
    std::vector<ServerPlace> places(const filekitcore::Uuid& profile) const;
    // Makes `places` the profile's list, followed by its places that did not decode. True when
    // the object was written (and when an unreadable member is left as it is with an empty list).
    bool setPlaces(const std::vector<ServerPlace>& places, const filekitcore::Uuid& profile) const;
    bool removeAll(const filekitcore::Uuid& profile) const { return setPlaces({}, profile); }

private:
    struct Table;
    std::optional<Table> snapshot(bool& duplicates) const;
    Table load() const;
    bool persist(const Table& table) const;

    platform::UserDefaults* defaults_;
    std::string key_;
};

}  // namespace zorvik::remotefs
