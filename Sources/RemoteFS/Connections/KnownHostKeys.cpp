#include "RemoteFS/Connections/KnownHostKeys.h"

#include "FileKitCore/Text/UnicodeText.h"
#include "Platform/Base64.h"
#include "Platform/WholeFile.h"
#include "RemoteFS/Connections/ConnectionTarget.h"
#include "RemoteFS/Connections/SSHFileText.h"

#include <fmt/format.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <array>
#include <memory>

namespace zorvik::remotefs {

namespace {

// HMAC-SHA1 with a fresh key per entry, the algorithm fetched once per reading.
class HMACSHA1 {
public:
    HMACSHA1() {
        if (mac_) context_.reset(EVP_MAC_CTX_new(mac_.get()));
        if (context_) {
            char digest[] = "SHA1";
            const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                         OSSL_PARAM_construct_end()};
            if (EVP_MAC_CTX_set_params(context_.get(), params) != 1) context_.reset();
        }
    }

    // True when the HMAC of `message` keyed with `key` equals `expected`.
    bool matches(const std::vector<std::uint8_t>& key, std::string_view message, const std::vector<std::uint8_t>& expected) {
        if (!context_ || expected.size() != 20) return false;
        std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
        std::size_t length = 0;
        if (EVP_MAC_init(context_.get(), key.data(), key.size(), nullptr) != 1 ||
            EVP_MAC_update(context_.get(), reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
            EVP_MAC_final(context_.get(), out.data(), &length, out.size()) != 1)
            return false;
        return length == expected.size() && std::equal(expected.begin(), expected.end(), out.begin());
    }

private:
    struct FreeMac {
        void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
    };
    struct FreeContext {
        void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
    };
    std::unique_ptr<EVP_MAC, FreeMac> mac_{EVP_MAC_fetch(nullptr, "HMAC", nullptr)};
    std::unique_ptr<EVP_MAC_CTX, FreeContext> context_;
};

// The first 16 lower-case hexadecimal digits of the SHA-256 of "type key".
std::string fingerprint(std::string_view type, std::string_view key) {
    const std::string text = std::string(type) + " " + std::string(key);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) return {};
    std::string hex;
    for (unsigned int i = 0; i < 8 && i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

std::string lowerName(std::string_view name) {
    if (!filekitcore::unicode::isASCII(name)) return filekitcore::unicode::lowercased(name);
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

struct Matcher {
    const std::vector<std::string>& names;  // as given: a hashed name covers exactly these bytes
    std::vector<std::string> lowerNames;
    HMACSHA1 hmac;

    bool matches(std::string_view field) {
        if (field.starts_with("|1|")) {
            const auto pieces = sshtext::split(field, "|");
            if (pieces.size() != 3) return false;
            const auto salt = platform::base64Decode(pieces[1]);
            const auto expected = salt ? platform::base64Decode(pieces[2]) : std::nullopt;
            if (!salt || !expected) return false;
            return std::any_of(names.begin(), names.end(),
                               [&](const std::string& name) { return hmac.matches(*salt, name, *expected); });
        }
        for (const auto piece : sshtext::split(field, ",")) {
            // Wildcards and negations never match, and a negation excludes nothing.
            if (piece.find_first_of("*?!") != std::string_view::npos) continue;
            const std::string lower = lowerName(piece);
            if (std::find(lowerNames.begin(), lowerNames.end(), lower) != lowerNames.end()) return true;
        }
        return false;
    }
};

void collectKeys(std::string_view text, Matcher& matcher, std::set<std::string>& keys) {
    for (const auto line : sshtext::lines(text)) {
        std::array<std::string_view, 3> fields;
        std::size_t count = 0;
        for (std::size_t j = 0; j < line.size() && count < 3;) {
            while (j < line.size() && sshtext::isBlank(line[j])) ++j;
            const std::size_t start = j;
            while (j < line.size() && !sshtext::isBlank(line[j])) ++j;
            if (j > start) fields[count++] = line.substr(start, j - start);
        }
        if (count < 3 || fields[0].starts_with('#') || fields[0].starts_with('@')) continue;
        if (matcher.matches(fields[0])) keys.insert(fingerprint(fields[1], fields[2]));
    }
}

}  // namespace

std::vector<std::string> KnownHostKeys::lookupNames(const ConnectionTarget& target) {
    if (target.hostKeyAlias) return {*target.hostKeyAlias};
    const std::string host = filekitcore::unicode::lowercased(target.hostname);
    if (target.port == 22) return {host};
    return {fmt::format("[{}]:{}", host, target.port)};
}

std::set<std::string> KnownHostKeys::keys(const std::set<std::string>& files, const std::vector<std::string>& hostNames) {
    std::set<std::string> keys;
    if (hostNames.empty()) return keys;
    std::vector<std::string> names;  // each name once
    for (const auto& name : hostNames)
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    Matcher matcher{names, {}, {}};
    for (const auto& name : names) matcher.lowerNames.push_back(lowerName(name));

    platform::WholeFileLimits limits;
    limits.maxBytes = maxFileBytes;
    for (const auto& file : files) {  // ascending
        auto read = platform::readWholeRegularFile(file, limits);
        if (!read || !*read || !filekitcore::unicode::isValidUTF8(**read)) continue;
        collectKeys(**read, matcher, keys);
    }
    return keys;
}

}  // namespace zorvik::remotefs
