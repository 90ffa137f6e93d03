#pragma once
// One value kept as JSON in a data value of the user defaults, read and written as a whole. A
// stored value that does not decode counts as `empty` and is copied aside (key + ".unreadable",
// the first copy kept). Every call reads the defaults afresh; nothing is cached.

#include "RemoteFS/Connections/StoredJSONElements.h"

#include <optional>
#include <string>
#include <utility>

namespace zorvik::platform {
class UserDefaults;
}

namespace zorvik::remotefs {

class JSONDefaultsSlotBase {
protected:
    JSONDefaultsSlotBase(platform::UserDefaults& defaults, std::string key, std::string label)
        : defaults_(&defaults), key_(std::move(key)), label_(std::move(label)) {}

    // The non-empty data value under the key, if any.
    std::optional<JSONBytes> stored() const;
    // Logs "<label> unreadable[ before save], kept aside" and keeps the bytes aside.
    void keepAside(const JSONBytes& bytes, bool beforeSave) const;
    // Stores the bytes, or logs "<label> not encodable" when there are none.
    void write(std::optional<JSONBytes> bytes) const;

    platform::UserDefaults* defaults_;
    std::string key_;
    std::string label_;
};

template <class T>
class JSONDefaultsSlot : JSONDefaultsSlotBase {
public:
    JSONDefaultsSlot(platform::UserDefaults& defaults, std::string key, T empty, std::string label)
        : JSONDefaultsSlotBase(defaults, std::move(key), std::move(label)), empty_(std::move(empty)) {}

    T load() const {
        auto bytes = stored();
        if (!bytes) return empty_;
        if (auto value = JSONCoding<T>::decode(*bytes)) return std::move(*value);
        keepAside(*bytes, false);
        return empty_;
    }

    void save(const T& value) const {
        if (auto bytes = stored(); bytes && !JSONCoding<T>::decode(*bytes)) keepAside(*bytes, true);
        write(JSONCoding<T>::encode(value));
    }

private:
    T empty_;
};

}  // namespace zorvik::remotefs
