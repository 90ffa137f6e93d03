#include "FileKitCore/Paths/FSPath.h"

#include "FileKitCore/Text/DecodingError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unordered_set>

using namespace zorvik::filekitcore;

namespace ZORVIK_UNITY_ID {

const std::string eAcuteNFC = "\xC3\xA9";   // U+00E9
const std::string eAcuteNFD = "e\xCC\x81";  // e + U+0301

using Components = std::vector<std::string>;

Uuid fixedUuid() { return *Uuid::parse("0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9"); }

TEST(FSPath, ParsingAndPrinting) {
    struct Row {
        std::string input;
        bool absolute;
        Components components;
        std::string printed;
    };
    const Row rows[] = {
        {"", false, {}, ""},
        {"/", true, {}, "/"},
        {"///", true, {}, "/"},
        {"//a//b/", true, {"a", "b"}, "/a/b"},
        {"a/./../b", false, {"a", ".", "..", "b"}, "a/./../b"},
        {"/caf\xC3\xA9/\xFF\xFE", true, {"caf\xC3\xA9", "\xFF\xFE"}, "/caf\xC3\xA9/\xFF\xFE"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        FSPath p = FSPath::local(row.input);
        EXPECT_EQ(p.isAbsolute(), row.absolute);
        EXPECT_EQ(p.components(), row.components);
        EXPECT_EQ(p.posix(), row.printed);
        EXPECT_EQ(p.description(), row.printed);
        EXPECT_EQ(FSPath::local(p.posix()), p);
    }
}

TEST(FSPath, ParentLastComponentAndRoot) {
    EXPECT_FALSE(FSPath::local("").parent());
    EXPECT_FALSE(FSPath::local("/").parent());
    EXPECT_FALSE(FSPath::local("/").lastComponent());
    EXPECT_EQ(*FSPath::local("/a").parent(), FSPath::local("/"));
    EXPECT_EQ(*FSPath::local("a").parent(), FSPath::local(""));
    EXPECT_EQ(FSPath::local("/a/b").lastComponent(), "b");
    EXPECT_EQ(FSPath::local("/a/b").root(), FSPath::local("/"));

    SFTPConnectionID conn;
    FSPath remote(FSEndpoint::sftp(conn), "/srv/www");
    EXPECT_EQ(remote.parent()->endpoint(), FSEndpoint::sftp(conn));
    EXPECT_FALSE(remote.localPOSIX());
    EXPECT_EQ(FSPath::local("/x").localPOSIX(), "/x");
    EXPECT_TRUE(remote.isServer());
    EXPECT_TRUE(FSPath(FSEndpoint::archive(ArchiveID()), "/").isArchive());
}

TEST(FSPath, AppendingKeepsTheNameAsOneComponent) {
    FSPath p = FSPath::local("/a").appending("x/y");
    EXPECT_EQ(p.posix(), "/a/x/y");
    EXPECT_EQ(p.components().size(), 2u);
    EXPECT_NE(p, FSPath::local("/a/x/y"));
}

TEST(FSPath, EqualityHashAndSpelling) {
    struct Row {
        std::string a, b;
        bool equal;
    };
    // Names are bytes: canonically equivalent spellings and case variants are two paths.
    const Row rows[] = {
        {"/x/caf" + eAcuteNFC, "/x/caf" + eAcuteNFD, false},
        {"/x/a", "/x/A", false},
        {"/x/a", "/x/a", true},
        {"/x/\xFF", "/x/\xFF", true},
        {"/x/\xFF" + eAcuteNFC, "/x/\xFF" + eAcuteNFD, false},
        {"/a", "a", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.a + " | " + row.b);
        FSPath a = FSPath::local(row.a), b = FSPath::local(row.b);
        EXPECT_EQ(a == b, row.equal);
        if (row.equal) {
            EXPECT_EQ(std::hash<FSPath>{}(a), std::hash<FSPath>{}(b));
        }
        EXPECT_EQ(a.sameSpelling(b), row.equal);
        EXPECT_EQ(a.spellingKey() == b.spellingKey(), row.equal);
    }
    std::unordered_set<FSPath> set{FSPath::local("/x/caf" + eAcuteNFC)};
    EXPECT_FALSE(set.contains(FSPath::local("/x/caf" + eAcuteNFD)));
    set.insert(FSPath::local("/x/caf" + eAcuteNFD));
    EXPECT_EQ(set.size(), 2u);

    SFTPConnectionID one, two;
    EXPECT_NE(FSPath(FSEndpoint::sftp(one), "/a"), FSPath(FSEndpoint::sftp(two), "/a"));
    EXPECT_EQ(FSPath(FSEndpoint::sftp(one), "/a"), FSPath(FSEndpoint::sftp(SFTPConnectionID(one.uuid)), "/a"));
    EXPECT_NE(FSPath(FSEndpoint::sftp(one), "/a"), FSPath::local("/a"));
}

TEST(FSPath, SpellingKeyBytes) {
    auto key = FSPath::local("/ab/c").spellingKey();
    EXPECT_TRUE(key.isAbsolute);
    EXPECT_EQ(key.bytes, (std::vector<std::uint8_t>{'a', 'b', 0, 'c'}));
    EXPECT_NE(key, FSPath::local("ab/c").spellingKey());
}

TEST(FSPath, Descendants) {
    const FSEndpoint sftp = FSEndpoint::sftp(SFTPConnectionID());
    struct Row {
        FSPath self, other;
        bool orEqual, expected;
    };
    const Row rows[] = {
        {FSPath::local("/a"), FSPath::local("/a"), false, false},
        {FSPath::local("/a"), FSPath::local("/a"), true, true},
        {FSPath::local("/a/b"), FSPath::local("/a"), false, true},
        {FSPath::local("/ab"), FSPath::local("/a"), true, false},
        {FSPath::local("/a"), FSPath::local("/a/b"), true, false},
        {FSPath::local("/a/.."), FSPath::local("/a"), false, true},
        {FSPath::local("/a/b"), FSPath(sftp, "/a"), true, false},
        {FSPath::local("/a/b"), FSPath::local("a"), true, false},
        {FSPath::local("/a/b"), FSPath::local("/"), false, true},
        {FSPath::local("/caf" + eAcuteNFD + "/x"), FSPath::local("/caf" + eAcuteNFC), false, false},
        {FSPath::local("/caf" + eAcuteNFD + "/x"), FSPath::local("/caf" + eAcuteNFD), false, true},
        {FSPath::local("/A/x"), FSPath::local("/a"), true, false},
        {FSPath::local("/\xFF/x"), FSPath::local("/\xFF"), false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.self.posix() + " in " + row.other.posix());
        EXPECT_EQ(row.self.isDescendant(row.other, row.orEqual), row.expected);
    }
}

TEST(FSPath, Rebasing) {
    const FSPath oldBase = FSPath::local("/media/u/Old"), newBase = FSPath::local("/media/u/New");
    struct Row {
        std::string path;
        std::optional<std::string> expected;
    };
    const Row rows[] = {
        {"/media/u/Old/x/y", "/media/u/New/x/y"},
        {"/media/u/Old", "/media/u/New"},
        {"/media/u/Older/x", std::nullopt},
        {"/media/u/old/x", std::nullopt},
        {"/media/u", std::nullopt},
        {"media/u/Old/x", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        auto r = FSPath::local(row.path).rebased(oldBase, newBase);
        ASSERT_EQ(r.has_value(), row.expected.has_value());
        if (r) {
            EXPECT_TRUE(r->sameSpelling(FSPath::local(*row.expected)));
        }
    }
    // Byte comparison: a canonically equivalent spelling of the old base does not rebase.
    EXPECT_FALSE(FSPath::local("/m/caf" + eAcuteNFD + "/x")
                     .rebased(FSPath::local("/m/caf" + eAcuteNFC), FSPath::local("/m/new")));
    // The result takes the new base's endpoint.
    const FSEndpoint sftp = FSEndpoint::sftp(SFTPConnectionID());
    auto moved = FSPath::local("/a/b").rebased(FSPath::local("/a"), FSPath(sftp, "/z"));
    EXPECT_EQ(*moved, FSPath(sftp, "/z/b"));
}

TEST(FSPath, VolumeMountPoints) {
    const std::vector<FSPath> roots{FSPath::local("/media/u"), FSPath::local("/mnt")};
    struct Row {
        std::string path;
        bool expected;
    };
    const Row rows[] = {
        {"/media/u/Backup", true}, {"/mnt/Backup", true},        {"/media/u", false},
        {"/mnt", false},           {"/Media/u/Backup", false},   {"/media/u/Backup/x", false},
        {"media/u/Backup", false}, {"/media/other/Backup", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(FSPath::local(row.path).isVolumeMountPoint(roots), row.expected);
    }
    EXPECT_FALSE(FSPath(FSEndpoint::sftp(SFTPConnectionID()), "/mnt/Backup").isVolumeMountPoint(roots));
    EXPECT_TRUE(FSPath::local("/mnt/Backup").isVolumeMountPoint());
}

TEST(EndpointIDs, DescriptionsAndCoding) {
    SFTPConnectionID conn(fixedUuid());
    ArchiveID archive(fixedUuid());
    EXPECT_EQ(conn.description(), "sftp-0a1b2c3d");
    EXPECT_EQ(archive.description(), "archive-0a1b2c3d");
    EXPECT_EQ(conn.description().size(), 13u);
    EXPECT_EQ(archive.description().size(), 16u);

    nlohmann::json j = conn.encode();
    EXPECT_EQ(j.dump(), R"({"uuid":"0a1b2c3d-4e5f-4071-8293-a4b5c6d7e8f9"})");
    EXPECT_EQ(*SFTPConnectionID::decode(j), conn);
    EXPECT_EQ(*SFTPConnectionID::decode(nlohmann::json{{"uuid", "0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9"}}), conn);

    EXPECT_EQ(SFTPConnectionID::decode(nlohmann::json::object()).error().kind, DecodingError::Kind::keyNotFound);
    EXPECT_EQ(SFTPConnectionID::decode(nlohmann::json{{"uuid", 5}}).error().kind, DecodingError::Kind::typeMismatch);
    EXPECT_EQ(SFTPConnectionID::decode(nlohmann::json{{"uuid", "0a1b2c3d-4e5f-4071-8293-a4b5c6d7e8f"}}).error().kind,
              DecodingError::Kind::dataCorrupted);
    EXPECT_NE(SFTPConnectionID(), SFTPConnectionID());
}

}  // namespace ZORVIK_UNITY_ID
