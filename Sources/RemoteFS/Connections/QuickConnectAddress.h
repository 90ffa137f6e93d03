#pragma once
// Typed server addresses: "sftp://" [user "@"] host [":" port] ["/" path], the plain form
// [user "@"] host [":" port-or-path], and "smb://" [user "@"] host [":" port] ["/" share ["/" path]].
// Pure functions: no input or output, no state, no logging.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zorvik::remotefs {

struct QuickConnectAddressError {
    // In this order.
    enum class Kind : std::uint8_t {
        empty,
        tooLong,
        unsupportedScheme,
        passwordInAddress,
        invalidUser,
        invalidHost,
        invalidPort,
        invalidPath,
    };
    Kind kind = Kind::empty;
    std::string scheme;  // unsupportedScheme only: the scheme in lower case

    static QuickConnectAddressError of(Kind kind) { return {kind, {}}; }

    // The text the connection window shows beside the address field.
    std::string_view text() const;

    bool operator==(const QuickConnectAddressError&) const = default;
};

class QuickConnectAddress;
struct SMBServerAddress;
// What the address field's connect action was given: an SFTP or an SMB server.
using ServerAddressInput = std::variant<QuickConnectAddress, SMBServerAddress>;

class QuickConnectAddress {
public:
    static constexpr std::size_t maxBytes = 2048;
    static constexpr std::size_t maxPathBytes = 4096;

    // An address from parts that are already separate, used unchanged; none when the user or host
    // is not valid for ssh or the port lies outside 1 to 65535.
    static std::optional<QuickConnectAddress> make(std::optional<std::string> user, std::string host,
                                                   std::optional<int> port);
    // An SFTP address, as a URI or in the plain form.
    static std::expected<QuickConnectAddress, QuickConnectAddressError> parse(std::string_view text);
    // An SFTP or SMB address; anything but "smb://" is read as by parse().
    static std::expected<ServerAddressInput, QuickConnectAddressError> parseServer(std::string_view text);

    const std::optional<std::string>& user() const { return user_; }
    const std::string& host() const { return host_; }  // an IPv6 address without brackets
    const std::optional<int>& port() const { return port_; }
    // As typed: absolute, relative, "~" or beginning with "~/".
    const std::optional<std::string>& path() const { return path_; }

    bool operator==(const QuickConnectAddress&) const = default;

private:
    QuickConnectAddress(std::optional<std::string> user, std::string host, std::optional<int> port,
                        std::optional<std::string> path)
        : user_(std::move(user)), host_(std::move(host)), port_(port), path_(std::move(path)) {}
    friend struct QuickConnectParser;

    std::optional<std::string> user_;
    std::string host_;
    std::optional<int> port_;
    std::optional<std::string> path_;
};

struct SMBServerAddress {
    std::string host;
    std::optional<std::string> user;
    std::optional<int> port;
    std::optional<std::string> share;  // the first folder segment
    std::optional<std::string> path;   // the other segments joined by "/", no leading or trailing "/"
    bool operator==(const SMBServerAddress&) const = default;
};

}  // namespace zorvik::remotefs

template <>
struct std::hash<zorvik::remotefs::QuickConnectAddressError> {
    std::size_t operator()(const zorvik::remotefs::QuickConnectAddressError& e) const noexcept;
};
template <>
struct std::hash<zorvik::remotefs::QuickConnectAddress> {
    std::size_t operator()(const zorvik::remotefs::QuickConnectAddress& a) const noexcept;
};
template <>
struct std::hash<zorvik::remotefs::SMBServerAddress> {
    std::size_t operator()(const zorvik::remotefs::SMBServerAddress& a) const noexcept;
};
