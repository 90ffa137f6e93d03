#include "Terminal/Remote/HexPath.h"
#include "Terminal/Remote/RemotePathMapping.h"

#include "FileKitCore/Remote/ServerPathMap.h"

#include <gtest/gtest.h>

using namespace zorvik::terminal;
using zorvik::filekitcore::ServerPathMapEntry;

namespace ZORVIK_UNITY_ID {

using Maybe = std::optional<std::string>;

TEST(RemotePathMappingHomes, PrefixOnlyWhereItExplainsTheDifference) {
    struct Row {
        std::string_view shellHome, sftpHome;
        std::optional<std::string> prefix;  // none: no mapping
    };
    const Row rows[] = {
        {"/home/anna", "/home/anna/", ""},
        {"/home/anna", "/", std::nullopt},
        {"/a/b", "/c", std::nullopt},
        {"home/anna", "home/anna", std::nullopt},
        {"/home/anna", "", std::nullopt},
        {"/srv/jail/home/anna", "/home/anna", "/srv/jail"},
        {"/srv/jail/home/anna//", "/home/anna/", "/srv/jail"},
        {"/srv/xanna", "/anna", std::nullopt},
        {"/a", "/ab", std::nullopt},
        {std::string_view("/srv/j\0/anna", 12), "/anna", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.shellHome) + " | " + std::string(row.sftpHome));
        auto mapping = RemotePathMapping::fromHomes(row.shellHome, row.sftpHome);
        ASSERT_EQ(mapping.has_value(), row.prefix.has_value());
        if (!mapping) continue;
        EXPECT_EQ(mapping->prefix, *row.prefix);
        EXPECT_FALSE(mapping->entries.has_value());
    }
    EXPECT_EQ(*RemotePathMapping::fromHomes("/home/anna", "/home/anna"), RemotePathMapping{});
}

struct Lookup {
    const char* path;
    Maybe expected;
};

void expectServerPaths(const RemotePathMapping& mapping, std::initializer_list<Lookup> rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("server path of ") + row.path);
        EXPECT_EQ(mapping.serverPath(row.path), row.expected);
    }
}

void expectSftpPaths(const RemotePathMapping& mapping, std::initializer_list<Lookup> rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("SFTP path of ") + row.path);
        EXPECT_EQ(mapping.sftpPath(row.path), row.expected);
    }
}

TEST(RemotePathMappingPrefix, BothDirectionsUnderAJail) {
    const RemotePathMapping jail = *RemotePathMapping::fromHomes("/srv/jail/home/anna", "/home/anna");
    expectServerPaths(jail, {{"/", "/srv/jail"}, {"/tmp", "/srv/jail/tmp"}, {"rel/x", "rel/x"}, {"", ""}});
    expectSftpPaths(jail, {
                              {"/srv/jail", "/"},
                              {"/srv/jail/", "/"},
                              {"/srv/jail/tmp/", "/tmp"},
                              {"/srv/jail/home/anna", "/home/anna"},
                              {"/etc", std::nullopt},
                              {"/srv/jailbreak", std::nullopt},
                              {"/srv/jail//x", std::nullopt},
                              {"/srv/jail/./x", std::nullopt},
                              {"/srv/jail/../x", std::nullopt},
                              {"//", std::nullopt},
                              {"", std::nullopt},
                              {"srv/jail", std::nullopt},
                          });
    EXPECT_EQ(jail.sftpPath(std::string_view("/srv/jail/a\0b", 13)), std::nullopt);
    const RemotePathMapping identity;
    expectSftpPaths(identity, {{"/", "/"}, {"/a/b/", "/a/b"}, {"/a//b", std::nullopt}, {"//", std::nullopt}});
}

TEST(RemotePathMappingTable, RowsWithACatchAllAndASpecificFolder) {
    const ServerPathMapEntry rows[] = {{"/", "/srv/jail"}, {"data", "/x"}, {"/data", "/mnt/data"}};
    const RemotePathMapping table = RemotePathMapping::fromEntries(rows);
    ASSERT_TRUE(table.entries.has_value());
    EXPECT_EQ(table.entries->size(), 2u);  // the relative row is dropped
    expectServerPaths(table, {
                                 {"/data/x", "/mnt/data/x"},
                                 {"/data", "/mnt/data"},
                                 {"/datax", "/srv/jail/datax"},
                                 {"/", "/srv/jail"},
                                 {"", std::nullopt},
                                 {"data", std::nullopt},
                             });
    expectSftpPaths(table, {
                               {"/srv/jail/data", std::nullopt},  // would map back to /mnt/data
                               {"/mnt/data/x", "/data/x"},
                               {"/mnt/data/", "/data"},
                               {"/srv/jail", "/"},
                               {"/srv/jail/home", "/home"},
                               {"/mnt", std::nullopt},
                           });
}

TEST(RemotePathMappingTable, EqualRowsEarlierDecidesEmptyMapsNothingSpellingsDiffer) {
    const ServerPathMapEntry twins[] = {{"/ab", "/one"}, {"/ab", "/two"}};
    const RemotePathMapping twin = RemotePathMapping::fromEntries(twins);
    EXPECT_EQ(twin.serverPath("/ab/c"), Maybe("/one/c"));
    EXPECT_EQ(twin.sftpPath("/one/c"), Maybe("/ab/c"));
    EXPECT_EQ(twin.sftpPath("/two/c"), std::nullopt);  // /ab/c maps to /one/c

    const RemotePathMapping empty = RemotePathMapping::fromEntries({});
    EXPECT_NE(empty, RemotePathMapping{});
    EXPECT_EQ(empty.serverPath("/"), std::nullopt);
    EXPECT_EQ(empty.sftpPath("/"), std::nullopt);

    // "Café" precomposed on the row, decomposed in the path.
    const ServerPathMapEntry cafe[] = {{"/Caf\xC3\xA9", "/srv/caf\xC3\xA9"}, {"/srv", "/srv"}};
    const RemotePathMapping spelled = RemotePathMapping::fromEntries(cafe);
    EXPECT_EQ(spelled.serverPath("/Caf\xC3\xA9/x"), Maybe("/srv/caf\xC3\xA9/x"));
    EXPECT_EQ(spelled.serverPath("/Cafe\xCC\x81/x"), std::nullopt);
    EXPECT_EQ(spelled.sftpPath("/srv/cafe\xCC\x81"), Maybe("/srv/cafe\xCC\x81"));
    EXPECT_NE(std::hash<RemotePathMapping>{}(spelled), std::hash<RemotePathMapping>{}(empty));
}

TEST(HexPathCoding, RoundTripOfEveryNonZeroByteAndRefusals) {
    std::string all;
    for (int b = 1; b <= 255; ++b) all.push_back(static_cast<char>(b));
    const std::string digits = HexPath::encode(all);
    ASSERT_EQ(digits.size(), 510u);
    EXPECT_EQ(digits.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(digits.substr(0, 4), "0102");
    EXPECT_EQ(digits.substr(506), "feff");
    auto back = HexPath::rawBytes(digits);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(std::string(back->begin(), back->end()), all);

    EXPECT_EQ(HexPath::encode("/tmp"), "2f746d70");
    EXPECT_EQ(HexPath::encode(""), "");
    EXPECT_EQ(HexPath::rawBytes(""), std::vector<std::uint8_t>{});
    for (const char* bad : {"2F", "2", "002f", "2f00", "zz", "2g", "2f 7"}) EXPECT_FALSE(HexPath::rawBytes(bad)) << bad;
}

}  // namespace ZORVIK_UNITY_ID
