#pragma once
// The ten server addresses, SFTP and SMB alike, that the user reached most recently, newest
// first, kept as one JSON array in the user defaults. The list is read as a whole: when any part
// of it cannot be read, the whole value is kept aside and the list counts as empty.

#include "RemoteFS/Connections/JSONDefaultsSlot.h"
#include "RemoteFS/Connections/KeychainAccount.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::remotefs {

struct RecentServerAddress {
    ServerKind kind = ServerKind::sftp;
    std::string host;
    std::optional<std::string> user;
    std::optional<int> port;
    std::optional<std::string> share;

    // All five fields, texts by canonical equivalence.
    bool operator==(const RecentServerAddress& other) const;
    // The same server: as ==, except that the hosts are compared in lower case.
    bool namesSameServer(const RecentServerAddress& other) const;

    // {"host", "kind", "port"?, "share"?, "user"?}; null counts as absent for the optional keys.
    static std::optional<RecentServerAddress> decode(const nlohmann::json& json);
};

// An array of {"host", "kind", "port"?, "share"?, "user"?}; the whole array fails with any element.
template <>
struct JSONCoding<std::vector<RecentServerAddress>> {
    static std::optional<std::vector<RecentServerAddress>> decode(std::span<const std::uint8_t> json);
    static std::optional<JSONBytes> encode(const std::vector<RecentServerAddress>& list);
};

class RecentServerAddresses {
public:
    static constexpr std::string_view defaultKey = "recentServerAddresses";
    static constexpr std::size_t limit = 10;

    RecentServerAddresses(platform::UserDefaults& defaults, std::string key)
        : slot_(defaults, std::move(key), {}, "recent server addresses") {}

    // Puts the address first, dropping entries that name the same server, and keeps the first ten.
    void record(const RecentServerAddress& address) const;
    std::vector<RecentServerAddress> list() const { return slot_.load(); }
    void clear() const { slot_.save({}); }

private:
    JSONDefaultsSlot<std::vector<RecentServerAddress>> slot_;
};

}  // namespace zorvik::remotefs

template <>
struct std::hash<zorvik::remotefs::RecentServerAddress> {
    std::size_t operator()(const zorvik::remotefs::RecentServerAddress& a) const noexcept;
};
