#include "FileKitCore/Text/DecodingError.h"
#include "FileKitCore/Paths/EntryIdentity.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileOwnership.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <cerrno>

using namespace zorvik::filekitcore;

namespace ZORVIK_UNITY_ID {

// Continues a 64-bit FNV-1a from a given running value.
std::uint64_t fnvContinue(std::uint64_t value, const std::vector<std::uint8_t>& bytes) {
    for (auto b : bytes) {
        value ^= b;
        value *= 0x100000001b3ULL;
    }
    return value;
}

std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

FileItem item(FileID id, std::int64_t size, FileTimestamp modified, std::optional<FileTimestamp> born = std::nullopt) {
    FileItem i;
    i.id = id;
    i.name = "f";
    i.logicalSize = size;
    i.modified = modified;
    i.born = born;
    return i;
}

TEST(FileID, PathHashMatchesTheReferencePrefixes) {
    const Uuid u = *Uuid::parse("00112233-4455-6677-8899-aabbccddeeff");
    std::vector<std::uint8_t> uuidAndNul(u.bytes.begin(), u.bytes.end());
    uuidAndNul.push_back(0x00);

    // Local: the published value after the 18-byte prefix, then "/".
    EXPECT_EQ(FileID::remote(FSPath::local("/")), FileID::pathHash(fnvContinue(0xa7e98390d4521dc4ULL, {0x2F})));
    std::vector<std::uint8_t> localPrefix(18, 0x00);
    localPrefix[0] = 0x01;
    EXPECT_EQ(fnvContinue(0xcbf29ce484222325ULL, localPrefix), 0xa7e98390d4521dc4ULL);

    // SFTP: value after 0x01, then the UUID bytes, 0x00 and the POSIX bytes.
    EXPECT_EQ(fnvContinue(0xcbf29ce484222325ULL, {0x01}), 0xaf63bc4c8601b62cULL);
    auto sftpBytes = uuidAndNul;
    for (auto b : bytesOf("/srv/a")) sftpBytes.push_back(b);
    EXPECT_EQ(FileID::remote(FSPath(FSEndpoint::sftp(SFTPConnectionID(u)), "/srv/a")),
              FileID::pathHash(fnvContinue(0xaf63bc4c8601b62cULL, sftpBytes)));

    // Archive: value after 0x01 0x02, then the UUID bytes, 0x00 and the POSIX bytes.
    EXPECT_EQ(fnvContinue(0xcbf29ce484222325ULL, {0x01, 0x02}), 0x082f2407b4e8902aULL);
    auto archiveBytes = uuidAndNul;
    for (auto b : bytesOf("/srv/a")) archiveBytes.push_back(b);
    EXPECT_EQ(FileID::remote(FSPath(FSEndpoint::archive(ArchiveID(u)), "/srv/a")),
              FileID::pathHash(fnvContinue(0x082f2407b4e8902aULL, archiveBytes)));

    // Different endpoints give different ids for the same components.
    const auto local = FileID::remote(FSPath::local("/srv/a"));
    const auto one = FileID::remote(FSPath(FSEndpoint::sftp(SFTPConnectionID()), "/srv/a"));
    const auto two = FileID::remote(FSPath(FSEndpoint::sftp(SFTPConnectionID()), "/srv/a"));
    EXPECT_NE(local, one);
    EXPECT_NE(one, two);
}

TEST(EntryIdentity, CodedFormIsExact) {
    EntryIdentity withoutBorn{FileID::inode(-3, 18446744073709551615ULL), 42, {1700000000, 5}, std::nullopt};
    EXPECT_EQ(withoutBorn.encode().dump(),
              R"({"id":{"inode":{"dev":-3,"ino":18446744073709551615}},"modified":{"nanoseconds":5,"seconds":1700000000},"size":42})");
    EntryIdentity withBorn{FileID::pathHash(7), -1, {-5, 999999999}, FileTimestamp{1, 2}};
    EXPECT_EQ(withBorn.encode().dump(),
              R"({"born":{"nanoseconds":2,"seconds":1},"id":{"pathHash":{"_0":7}},"modified":{"nanoseconds":999999999,"seconds":-5},"size":-1})");

    for (const auto& identity : {withoutBorn, withBorn}) {
        auto decoded = EntryIdentity::decode(nlohmann::json::parse(identity.encode().dump()));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, identity);
    }
    // Unknown keys are ignored; a null "born" counts as absent.
    auto lenient = EntryIdentity::decode(nlohmann::json::parse(
        R"({"id":{"pathHash":{"_0":7}},"size":1,"modified":{"seconds":1,"nanoseconds":0},"born":null,"x":true})"));
    ASSERT_TRUE(lenient);
    EXPECT_FALSE(lenient->born);
}

TEST(EntryIdentity, DecodingFailures) {
    const std::string modified = R"("modified":{"seconds":1,"nanoseconds":0})";
    struct Row {
        std::string json;
        DecodingError::Kind kind;
        std::string path;
    };
    const Row rows[] = {
        {R"({"id":{"pathHash":{"_0":7}},)" + modified + "}", DecodingError::Kind::keyNotFound, "size"},
        {R"({"size":1,)" + modified + "}", DecodingError::Kind::keyNotFound, "id"},
        {R"({"id":{},"size":1,)" + modified + "}", DecodingError::Kind::typeMismatch, "id"},
        {R"({"id":{"inode":{"dev":1,"ino":2},"pathHash":{"_0":7}},"size":1,)" + modified + "}",
         DecodingError::Kind::typeMismatch, "id"},
        {R"({"id":{"inode":{"dev":2147483648,"ino":2}},"size":1,)" + modified + "}",
         DecodingError::Kind::typeMismatch, "id.inode.dev"},
        {R"({"id":{"inode":{"dev":1,"ino":-2}},"size":1,)" + modified + "}", DecodingError::Kind::typeMismatch,
         "id.inode.ino"},
        {R"({"id":{"pathHash":{"_0":7}},"size":"1",)" + modified + "}", DecodingError::Kind::typeMismatch, "size"},
        {R"({"id":{"pathHash":{"_0":7}},"size":1.5,)" + modified + "}", DecodingError::Kind::typeMismatch, "size"},
        {R"({"id":{"pathHash":{"_0":7}},"size":1,"modified":{"seconds":1}})", DecodingError::Kind::keyNotFound,
         "modified.nanoseconds"},
        {R"({"id":{"pathHash":{"_0":7}},"size":1,)" + modified + R"(,"born":{"seconds":1,"nanoseconds":"x"}})",
         DecodingError::Kind::typeMismatch, "born.nanoseconds"},
        {"[]", DecodingError::Kind::typeMismatch, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.json);
        auto r = EntryIdentity::decode(nlohmann::json::parse(row.json));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, row.kind);
        EXPECT_EQ(r.error().codingPath, row.path);
    }
    EXPECT_EQ(FileID::decode(nlohmann::json::object()).error().message, "Invalid number of keys found, expected one.");
}

TEST(EntryIdentity, MatchingAndRecognition) {
    const FileID a = FileID::inode(1, 7), b = FileID::inode(1, 8);
    const FileTimestamp t{100, 5}, tOtherNanos{100, 6}, birth{50, 0};
    using P = VolumeIdentityPolicy;
    struct Row {
        const char* what;
        EntryIdentity identity;
        FileItem current;
        bool matches, sameObject;
        bool objectID, objectIDAndBirth, unchanged;
    };
    const Row rows[] = {
        {"same", {a, 10, t, birth}, item(a, 10, t, birth), true, true, true, true, true},
        {"nanoseconds differ", {a, 10, t, birth}, item(a, 10, tOtherNanos, birth), false, true, true, true, false},
        {"inode against path hash", {a, 10, t, {}}, item(FileID::pathHash(7), 10, t), false, false, false, false,
         false},
        {"empty file with a new id", {a, 0, t, {}}, item(b, 0, t), false, false, false, true, false},
        {"non-empty file, identity without birth", {a, 10, t, {}}, item(a, 10, t, birth), true, true, true, false,
         true},
        {"birth time only in identity", {a, 10, t, birth}, item(a, 10, t), true, true, true, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.identity.matches(row.current), row.matches);
        EXPECT_EQ(row.identity.matches(row.current, IdentityStrength::unchanged), row.matches);
        EXPECT_EQ(row.identity.matches(row.current, IdentityStrength::sameObject), row.sameObject);
        EXPECT_EQ(recognizes(P::objectID, row.identity, row.current), row.objectID);
        EXPECT_EQ(recognizes(P::objectIDAndBirth, row.identity, row.current), row.objectIDAndBirth);
        EXPECT_EQ(recognizes(P::unchanged, row.identity, row.current), row.unchanged);
    }
    // Matching is not equality: the identity built from the item has no birth time.
    EntryIdentity remembered{a, 10, t, birth};
    EXPECT_TRUE(remembered.matches(item(a, 10, t)));
    EXPECT_NE(remembered, EntryIdentity::of(item(a, 10, t)));
}

TEST(VolumeIdentityPolicy, ByFileSystemName) {
    using P = VolumeIdentityPolicy;
    const std::pair<const char*, P> rows[] = {
        {"apfs", P::objectID},         {"hfs", P::objectID},          {"ext4", P::objectIDAndBirth},
        {"xfs", P::objectIDAndBirth},  {"btrfs", P::objectIDAndBirth}, {"f2fs", P::objectIDAndBirth},
        {"exfat", P::unchanged},       {"vfat", P::unchanged},         {"EXT4", P::unchanged},
        {"nfs4", P::unchanged},        {"", P::unchanged},
    };
    for (const auto& [name, policy] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(identityPolicyForFileSystem(name), policy);
        EXPECT_EQ(fallsBackToUnchanged(name), policy == P::unchanged);
    }
}

TEST(FileItem, HiddenAndSidecarNames) {
    struct Row {
        std::string name;
        bool exempt;
        std::uint32_t flags;
        bool hidden;
        std::optional<std::string> partner;
    };
    const Row rows[] = {
        {".profile", false, 0, true, std::nullopt},
        {".profile", true, 0, false, std::nullopt},
        {".profile", true, FileItem::hiddenFlag, true, std::nullopt},
        {"notes", false, FileItem::hiddenFlag, true, std::nullopt},
        {"notes", false, 0, false, std::nullopt},
        {"._", false, 0, true, std::nullopt},
        {"._a", true, 0, false, "a"},
        {"._\xFF", true, 0, false, "\xFF"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FileItem i;
        i.name = row.name;
        i.exemptFromDotHiding = row.exempt;
        i.flags = row.flags;
        EXPECT_EQ(i.isHidden(), row.hidden);
        EXPECT_EQ(i.partnerName(), row.partner);
        EXPECT_EQ(i.looksLikeAppleDoubleSidecar(), row.partner.has_value());
    }
    FileItem i;
    i.flags = FileItem::datalessFlag;
    EXPECT_TRUE(i.isDataless());
    EXPECT_TRUE(i.markedAsAppleDoubleSidecar().isAppleDoubleSidecar);
    EXPECT_NE(i.markedAsAppleDoubleSidecar(), i);
}

TEST(FileTimestamp, DateAndNow) {
    using namespace std::chrono;
    EXPECT_EQ(FileTimestamp({1, 500000000}).date(), system_clock::time_point(milliseconds(1500)));
    EXPECT_EQ(FileTimestamp({INT64_MAX, 0}).date(), system_clock::time_point::max());
    auto now = FileTimestamp::now();
    EXPECT_GT(now.seconds, 1600000000);
    EXPECT_LT(now.nanoseconds, 1000000000);
}

TEST(FileOwnership, PermissionsAndWriting) {
    FileOwnership o(501, 20, 0100644, 1, 9, 3, 10, {1, 0}, std::nullopt, std::nullopt);
    EXPECT_EQ(o.permissions, 0644);

    const std::uint32_t staff[] = {20};
    const std::uint32_t none[] = {99};
    struct Row {
        std::uint32_t mode, uid;
        std::span<const std::uint32_t> groups;
        bool allowed;
    };
    const Row rows[] = {
        {0077, 501, staff, false},  // owner class decides, even though group and others may write
        {0200, 501, none, true},   {0020, 502, staff, true}, {0757, 502, staff, false},
        {0002, 502, none, true},   {0000, 0, none, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        FileOwnership f(501, 20, row.mode, 1, std::nullopt, std::nullopt, 0, {}, std::nullopt, std::nullopt);
        EXPECT_EQ(f.allowsWriting(row.uid, row.groups), row.allowed);
    }

    struct stat st {};
    st.st_uid = 5;
    st.st_gid = 6;
    st.st_mode = S_IFREG | 04755;
    st.st_nlink = 2;
    st.st_ino = 77;
    st.st_dev = 0xFFFFFFFFu;
    st.st_size = 123;
    st.st_mtim = {1000, 999999999};
    FileOwnership fromStat = FileOwnership::fromStat(st);
    EXPECT_EQ(fromStat, FileOwnership(5, 6, 04755, 2, 77, 0xFFFFFFFFu, 123, {1000, 999999999}, std::nullopt,
                                      std::nullopt));
    EXPECT_TRUE(fromStat.hasSameOwnerAndPermissions(
        FileOwnership(5, 6, 04755, 1, std::nullopt, std::nullopt, 0, {}, ReplaceAccess::denied(EACCES), {})));
}

}  // namespace ZORVIK_UNITY_ID
