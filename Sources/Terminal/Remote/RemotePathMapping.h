#pragma once
// Translates between the path a pane uses over SFTP and the path a shell on the same server
// sees, both ways. Either a prefix (the SFTP tree lies below one server folder; empty for the
// identity) or a table of folder pairs from the profile's path map. Every comparison is on
// bytes: two Unicode spellings of one name are two paths.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::filekitcore {
struct ServerPathMapEntry;
}

namespace zorvik::terminal {

struct RemotePathMapping {
    struct Entry {
        std::string zorvik;  // the SFTP side
        std::string server;  // the server shell's side
        bool operator==(const Entry&) const = default;
    };

    std::string prefix;                         // prefix form only
    std::optional<std::vector<Entry>> entries;  // present: table form

    // The identity (prefix form, empty prefix).
    RemotePathMapping() = default;
    // The prefix form explaining how the shell's home relates to the SFTP home; none when no
    // prefix does.
    static std::optional<RemotePathMapping> fromHomes(std::string_view shellHome, std::string_view sftpHome);
    // The table form from the rows whose two paths both pass the path map rules, in order.
    static RemotePathMapping fromEntries(std::span<const filekitcore::ServerPathMapEntry> rows);

    // The server path for an SFTP path; none when no row covers it.
    std::optional<std::string> serverPath(std::string_view sftpPath) const;
    // The SFTP path for a path the shell reported; none when the path is not normalized, is
    // not covered, or does not map back to itself.
    std::optional<std::string> sftpPath(std::string_view shellPath) const;

    bool operator==(const RemotePathMapping&) const = default;
};

}  // namespace zorvik::terminal

template <>
struct std::hash<zorvik::terminal::RemotePathMapping::Entry> {
    std::size_t operator()(const zorvik::terminal::RemotePathMapping::Entry& e) const noexcept;
};
template <>
struct std::hash<zorvik::terminal::RemotePathMapping> {
    std::size_t operator()(const zorvik::terminal::RemotePathMapping& m) const noexcept;
};
