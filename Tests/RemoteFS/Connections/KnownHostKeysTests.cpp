// Host keys from known-hosts files (plain and hashed names, markers, comments, odd line ends,
// oversized and undecodable files) and the host suggestions taken from the user's file.

#include "RemoteFS/Connections/KnownHostKeys.h"
#include "RemoteFS/Connections/KnownHostsSuggestions.h"

#include "RemoteFS/Connections/ConnectionTarget.h"
#include "RemoteFS/Support/TempFolder.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

const std::string kType = "ssh-ed25519";
const std::string kKey = "AAAAC3NzaC1lZDI1NTE5AAAAIMz8E0ny2y7D2W1YQ1eH3w6p7uLkq9YfYbW0F8QmX9aB";
const std::string kOtherKey = "AAAAC3NzaC1lZDI1NTE5AAAAIFUcdWHkFvk6nR2D2Ar9mHj6n1pAcGm0m8uAq3dDxK4T";

std::string fingerprintOf(const std::string& type, const std::string& key) {
    const std::string text = type + " " + key;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 8; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

class KnownHostKeysTests : public ::testing::Test {
protected:
    test::TempFolder temp;
    std::string write(const std::string& name, const std::string& text) {
        std::ofstream(temp / name, std::ios::binary) << text;
        return temp / name;
    }
};

TEST_F(KnownHostKeysTests, LookupNames) {
    ConnectionTarget target{"ann", "Files.Example", 2222, std::nullopt, std::nullopt, {}, std::nullopt};
    EXPECT_EQ(KnownHostKeys::lookupNames(target), std::vector<std::string>{"[files.example]:2222"});
    target.port = 22;
    EXPECT_EQ(KnownHostKeys::lookupNames(target), std::vector<std::string>{"files.example"});
    target.hostKeyAlias = "Key-Alias";
    target.port = 2222;
    EXPECT_EQ(KnownHostKeys::lookupNames(target), std::vector<std::string>{"Key-Alias"});
}

TEST_F(KnownHostKeysTests, PlainEntriesMarkersCommentsAndLineEnds) {
    const std::string first = write("known_hosts",
                                    "# files.example " + kType + " " + kOtherKey + "\r\n"
                                    "other,FILES.example " + kType + " " + kKey + " trailing comment\r\n"
                                    "*.example " + kType + " " + kOtherKey + "\n"
                                    "!files.example,files.example ssh-rsa AAAAB3Nz\n"
                                    "@revoked files.example " + kType + " " + kOtherKey + "\n"
                                    "@cert-authority files.example " + kType + " " + kOtherKey + "\n"
                                    "files.example " + kType + "\n");
    const std::string second = write("known_hosts2", "\tfiles.example\t" + kType + "\t" + kKey + "\n");
    EXPECT_EQ(KnownHostKeys::keys({first, second, temp / "missing"}, {"files.example"}),
              (std::set<std::string>{fingerprintOf(kType, kKey), fingerprintOf("ssh-rsa", "AAAAB3Nz")}));
    EXPECT_TRUE(KnownHostKeys::keys({first}, {}).empty());
    EXPECT_TRUE(KnownHostKeys::keys({first}, {"nobody.example"}).empty());
}

TEST_F(KnownHostKeysTests, HashedNamesMatchOnlyTheExactLookupName) {
    const std::string home = temp / "keys";
    ASSERT_EQ(std::system(("ssh-keygen -q -t ed25519 -N '' -C '' -f " + home + " >/dev/null").c_str()), 0);
    std::ifstream publicKey(home + ".pub");
    std::string type, key;
    publicKey >> type >> key;
    const std::string file = write("hashed", "[files.example]:2222 " + type + " " + key + "\nplain.example " + type + " " + key + "\n");
    ASSERT_EQ(std::system(("ssh-keygen -q -H -f " + file + " >/dev/null 2>&1").c_str()), 0);
    std::stringstream hashed;
    hashed << std::ifstream(file).rdbuf();
    ASSERT_EQ(hashed.str().find("example"), std::string::npos) << hashed.str();

    const std::set<std::string> expected{fingerprintOf(type, key)};
    ConnectionTarget target{"ann", "FILES.example", 2222, std::nullopt, std::nullopt, {}, std::nullopt};
    EXPECT_EQ(KnownHostKeys::keys({file}, KnownHostKeys::lookupNames(target)), expected);
    EXPECT_EQ(KnownHostKeys::keys({file}, {"plain.example"}), expected);
    EXPECT_TRUE(KnownHostKeys::keys({file}, {"files.example"}).empty());   // the port is part of the name
    EXPECT_TRUE(KnownHostKeys::keys({file}, {"PLAIN.example"}).empty());   // hashed names keep their case

    const std::string line = hashed.str().substr(0, hashed.str().find('\n'));
    const auto salt = line.find('|', 3);
    const std::string broken = write("broken", "|1|!!!" + line.substr(salt) + "\n" + "|1|" + line.substr(3, salt - 3) + "|x|y" + line.substr(line.find(' ')) + "\n");
    EXPECT_TRUE(KnownHostKeys::keys({broken}, KnownHostKeys::lookupNames(target)).empty());
}

TEST_F(KnownHostKeysTests, OversizedAndUndecodableFilesArePassedOver) {
    const std::string entry = "files.example " + kType + " " + kKey + "\n";
    std::string large = entry;
    large += std::string(KnownHostKeys::maxFileBytes + 1 - large.size(), '#');
    const std::string undecodable = write("binary", entry + "\xFF\n");
    EXPECT_TRUE(KnownHostKeys::keys({write("large", large), undecodable}, {"files.example"}).empty());
    large.pop_back();
    EXPECT_EQ(KnownHostKeys::keys({write("large", large)}, {"files.example"}).size(), 1u);
}

TEST_F(KnownHostKeysTests, SuggestionsOnlyWithoutAConfigurationFile) {
    const std::string known = write("known", "web.example " + kType + " " + kKey + "\n");
    KnownHostsSuggestions suggestions;
    EXPECT_EQ(suggestions.suggestions(temp / "no-config", known), (std::vector<KnownHostSuggestion>{{"web.example", std::nullopt}}));
    EXPECT_TRUE(suggestions.suggestions(write("config", ""), known).empty());
    EXPECT_TRUE(suggestions.suggestions(temp / "no-config", write("big", std::string(1048577, '#'))).empty());
    EXPECT_TRUE(suggestions.suggestions(temp / "no-config", temp / "no-known").empty());
}

TEST_F(KnownHostKeysTests, SuggestionsFromHostFields) {
    const auto parsed = KnownHostsSuggestions::parse(
        "web.example,[web.example]:22,WEB.example " + kType + " x\r\n"
        "  # comment\n@revoked revoked.example x y\n"
        "|1|salt|hash x y\n*.wild,!neg,?q x y\n"
        "[p0]:0,[p1]:70000,[p2]:,[p3]:+2222,[bare],[open x y\n"
        "-dash,semi;colon,ok.example x y\n");
    EXPECT_EQ(parsed, (std::vector<KnownHostSuggestion>{{"web.example", std::nullopt},
                                                         {"web.example", 22},
                                                         {"p3", 2222},
                                                         {"bare", std::nullopt},
                                                         {"[open", std::nullopt},
                                                         {"ok.example", std::nullopt}}));
    std::string thirty;
    for (int i = 0; i < 30; ++i) thirty += "h" + std::to_string(i) + " x y\n";
    const auto limited = KnownHostsSuggestions::parse(thirty);
    ASSERT_EQ(limited.size(), 20u);
    EXPECT_EQ(limited.back().host, "h19");
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::remotefs
