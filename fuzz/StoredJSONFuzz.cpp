// libFuzzer target over what reads stored connection data and typed server addresses: the
// splitting of stored JSON arrays and objects, and the parsing of addresses. Built and run by
// `make fuzz`; a broken invariant traps.
//
// Invariants: splitting never recurses, whatever the nesting; a readable array written back
// from its elements as raw bytes splits into the same elements; a readable object written back
// splits into its members sorted by key; an address either parses into values that pass their
// own checks or fails with one error.

#include "RemoteFS/Connections/QuickConnectAddress.h"
#include "RemoteFS/Connections/ServerPlace.h"
#include "RemoteFS/Connections/StoredJSONElements.h"
#include "RemoteFS/Transport/SSHInvocation.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

using namespace zorvik::remotefs;

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

void checkArray(std::span<const std::uint8_t> input) {
    auto elements = RawJSON::elements(input);
    auto decoded = RawJSON::decodedElements<ServerPlace>(input);
    check(elements.has_value() == decoded.has_value());
    if (!elements) return;
    std::vector<StoredElement<ServerPlace>> raw;
    for (const auto& e : *elements) {
        check(!e.empty());
        raw.push_back(StoredElement<ServerPlace>::raw(e));
    }
    auto written = RawJSON::array(raw);
    check(written.has_value());
    auto again = RawJSON::elements(*written);
    check(again.has_value() && *again == *elements);
}

void checkObject(std::span<const std::uint8_t> input) {
    auto members = RawJSON::members(input);
    if (!members) return;
    auto written = RawJSON::object(*members);
    if (!written) return;  // a key that is no valid UTF-8 cannot be written again
    auto again = RawJSON::members(*written);
    check(again.has_value());
    std::stable_sort(members->begin(), members->end(),
                     [](const RawJSON::Member& a, const RawJSON::Member& b) { return a.key < b.key; });
    check(*again == *members);
}

void checkAddress(std::string_view text) {
    auto result = QuickConnectAddress::parseServer(text);
    if (!result) return;
    if (const auto* sftp = std::get_if<QuickConnectAddress>(&*result)) {
        check(SSHInvocation::isValidHost(sftp->host()));
        check(!sftp->user() || SSHInvocation::isValidUser(*sftp->user()));
        check(!sftp->port() || (*sftp->port() >= 1 && *sftp->port() <= 65535));
        check(!sftp->path() || sftp->path()->find('\0') == std::string::npos);
        auto again = QuickConnectAddress::make(sftp->user(), sftp->host(), sftp->port());
        check(again.has_value());
    } else {
        const auto& smb = std::get<SMBServerAddress>(*result);
        check(SSHInvocation::isValidHost(smb.host));
        check(!smb.path || !smb.path->empty());
        check(!smb.share || (!smb.share->empty() && smb.share->find('/') == std::string::npos));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    checkArray(input);
    checkObject(input);
    checkAddress(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
