#include "RemoteFS/Connections/ServerPlaceStore.h"

#include "RemoteFS/Connections/StoredJSONSupport.h"

#include "Platform/Log.h"
#include "Platform/UserDefaults.h"

#include <map>
#include <variant>

namespace zorvik::remotefs {

namespace sj = stored_json;

using PlaceElements = std::vector<StoredElement<ServerPlace>>;

// One member per profile key: its places, or the exact bytes of a value that is no array.
struct ServerPlaceStore::Table {
    std::map<std::string, std::variant<PlaceElements, JSONBytes>> entries;
};

std::optional<ServerPlaceStore::Table> ServerPlaceStore::snapshot(bool& duplicates) const {
    duplicates = false;
    Table table;
    auto stored = sj::storedData(*defaults_, key_);
    if (!stored) return table;
    auto members = RawJSON::members(*stored);
    if (!members) return std::nullopt;
    for (auto& member : *members) {
        if (table.entries.contains(member.key)) {
            duplicates = true;
            continue;
        }
        if (auto elements = RawJSON::decodedElements<ServerPlace>(member.value))
            table.entries.emplace(std::move(member.key), std::move(*elements));
        else
            table.entries.emplace(std::move(member.key), std::move(member.value));
    }
    return table;
}

ServerPlaceStore::Table ServerPlaceStore::load() const {
    bool duplicates = false;
    if (auto table = snapshot(duplicates)) return std::move(*table);
    sj::log().error("server places unreadable, kept aside");
    if (auto stored = sj::storedData(*defaults_, key_)) UnreadableCopy::keep(*stored, *defaults_, key_);
    return {};
}

std::vector<ServerPlace> ServerPlaceStore::places(const filekitcore::Uuid& profile) const {
    const Table table = load();
    auto it = table.entries.find(profile.upperText());
    std::vector<ServerPlace> out;
    if (it == table.entries.end()) return out;
    if (const auto* elements = std::get_if<PlaceElements>(&it->second))
        for (const auto& element : *elements)
            if (const auto* place = element.decoded()) out.push_back(*place);
    return out;
}

bool ServerPlaceStore::setPlaces(const std::vector<ServerPlace>& places, const filekitcore::Uuid& profile) const {
    bool duplicates = false;
    auto table = snapshot(duplicates);
    if (!table) {
        sj::log().error("server places unreadable before save, kept aside");
        if (auto stored = sj::storedData(*defaults_, key_)) UnreadableCopy::keep(*stored, *defaults_, key_);
        table.emplace();
    }
    if (duplicates) {
        sj::log().error("server places hold a duplicate profile key, not written");
        return false;
    }
    const std::string memberKey = profile.upperText();
    PlaceElements list;
    list.reserve(places.size());
    for (const auto& place : places) list.push_back(StoredElement<ServerPlace>::value(place));
    if (auto it = table->entries.find(memberKey); it != table->entries.end()) {
        const auto* elements = std::get_if<PlaceElements>(&it->second);
        if (elements == nullptr) {
            sj::log().error("server places of a profile are not a list, not written");
            return places.empty();
        }
        for (const auto& element : *elements)
            if (element.rawBytes() != nullptr) list.push_back(element);
    }
    if (list.empty())
        table->entries.erase(memberKey);
    else
        table->entries.insert_or_assign(memberKey, std::move(list));
    return persist(*table);
}

bool ServerPlaceStore::persist(const Table& table) const {
    std::vector<RawJSON::Member> members;
    members.reserve(table.entries.size());
    for (const auto& [key, entry] : table.entries) {
        if (const auto* raw = std::get_if<JSONBytes>(&entry)) {
            members.push_back({key, *raw});
            continue;
        }
        auto bytes = RawJSON::array(std::get<PlaceElements>(entry));
        if (!bytes) {
            sj::log().error("server places not encodable");
            return false;
        }
        members.push_back({key, std::move(*bytes)});
    }
    auto object = RawJSON::object(std::move(members));
    if (!object) {
        sj::log().error("server places not encodable");
        return false;
    }
    return defaults_->set(key_, std::move(*object)).has_value();
}

}  // namespace zorvik::remotefs
