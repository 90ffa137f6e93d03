#include "FileKitCore/AnyError.h"
#include "FileKitCore/Text/DecodingError.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Remote/ServerPathMap.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

using namespace zorvik::filekitcore;
using Rules = ServerPathMapRules;
using Reason = Rules::Reason;
using Side = Rules::Side;

TEST(ServerPathMap, PathRules) {
    const std::string eAcuteNFC = "\xC3\xA9";
    struct Row {
        std::string path;
        std::optional<Reason> expected;
    };
    const std::vector<Row> rows = {
        {"/", std::nullopt},
        {"/srv/www", std::nullopt},
        {"/srv/.hidden", std::nullopt},
        {"/srv/...", std::nullopt},
        {"/caf" + eAcuteNFC + "/\x01", std::nullopt},
        {"/srv/www/", Reason::notNormalized},
        {"/srv//www", Reason::notNormalized},
        {"/srv/./www", Reason::notNormalized},
        {"/srv/../www", Reason::notNormalized},
        {"/.", Reason::notNormalized},
        {"srv", Reason::notAbsolute},
        {"", Reason::notAbsolute},
        {"/srv ", Reason::edgeWhitespace},
        {"\t/srv", Reason::edgeWhitespace},
        {" srv", Reason::edgeWhitespace},
        {"srv\nx", Reason::forbiddenCharacter},
        {std::string("/a\0b", 4), Reason::forbiddenCharacter},
        {"/a\r", Reason::forbiddenCharacter},
        {"/" + std::string(1023, 'a'), std::nullopt},
        {"/" + std::string(1024, 'a'), Reason::tooLong},
        {"/" + std::string(1000, 'a') + std::string(1, '\0') + std::string(999, 'a'), Reason::forbiddenCharacter},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path.substr(0, 40));
        EXPECT_EQ(Rules::reason(row.path), row.expected);
    }
}

TEST(ServerPathMap, TableIssues) {
    auto valid = [](std::size_t n) {
        std::vector<ServerPathMapEntry> rows;
        for (std::size_t i = 0; i < n; ++i) rows.push_back({"/z/" + std::to_string(i), "/srv"});
        return rows;
    };
    using Issue = Rules::Issue;
    const std::string nfc = "/caf\xC3\xA9", nfd = "/cafe\xCC\x81";
    struct Row {
        const char* what;
        std::vector<ServerPathMapEntry> table;
        std::optional<Issue> expected;
    };
    const std::vector<Row> rows = {
        {"empty", {}, std::nullopt},
        {"64 rows", valid(64), std::nullopt},
        {"65 rows", valid(65), Issue{64, Side::zorvik, Reason::tooMany}},
        {"duplicate zorvik", {{"/a", "/x"}, {"/b", "/x"}, {"/a", "/y"}}, Issue{2, Side::zorvik, Reason::duplicate}},
        {"normal forms differ", {{nfc, "/x"}, {nfd, "/x"}}, std::nullopt},
        {"relative server", {{"/a", "/x"}, {"/b", "srv"}}, Issue{1, Side::server, Reason::notAbsolute}},
        {"both empty", {{"", ""}}, Issue{0, Side::zorvik, Reason::notAbsolute}},
        {"lowest row wins", {{"/a", "/x/"}, {"b", "/x"}}, Issue{0, Side::server, Reason::notNormalized}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(Rules::firstIssue(row.table), row.expected);
    }
}

TEST(ServerPathMap, RowCoding) {
    ServerPathMapEntry e{"/home/u", "/var/www"};
    EXPECT_EQ(e.encode().dump(), R"({"server":"/var/www","zorvik":"/home/u"})");
    EXPECT_EQ(*ServerPathMapEntry::decode(e.encode()), e);
    EXPECT_EQ(ServerPathMapEntry::decode(nlohmann::json{{"zorvik", "/a"}}).error().kind,
              DecodingError::Kind::keyNotFound);
    EXPECT_EQ(ServerPathMapEntry::decode(nlohmann::json{{"zorvik", "/a"}, {"server", 1}}).error().kind,
              DecodingError::Kind::typeMismatch);
}

namespace ZORVIK_UNITY_ID {

// Resolves kinds on the local disk, as a file system backend would.
struct DiskKinds {
    std::expected<FileKind, AnyError> resolvedKind(const FSPath& path) {
        struct stat st {};
        if (::stat(path.posix().c_str(), &st) != 0) return std::unexpected(AnyError(PosixError(errno)));
        return S_ISDIR(st.st_mode) ? FileKind::directory : FileKind::file;
    }
};

struct Disconnected {
    std::expected<FileKind, AnyError> resolvedKind(const FSPath&) {
        return std::unexpected(AnyError(PosixError(ENOTCONN)));
    }
};

TEST(ServerFolderProbe, Check) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("zorvik-probe-" + std::to_string(::getpid()));
    fs::create_directories(dir / "folder");
    std::ofstream(dir / "file") << "x";

    DiskKinds disk;
    auto at = [&](const std::string& rel) { return FSPath::local((dir / rel).string()); };
    EXPECT_EQ(ServerFolderProbe::check(at("folder"), disk), ServerFolderCheck::exists);
    EXPECT_EQ(ServerFolderProbe::check(at("file"), disk), ServerFolderCheck::missing);
    EXPECT_EQ(ServerFolderProbe::check(at("absent"), disk), ServerFolderCheck::missing);
    EXPECT_EQ(ServerFolderProbe::check(at("file/below"), disk), ServerFolderCheck::missing);  // ENOTDIR
    Disconnected gone;
    EXPECT_EQ(ServerFolderProbe::check(at("folder"), gone), ServerFolderCheck::unknown);
    EXPECT_EQ(ServerFolderProbe::fromErrno(std::nullopt), ServerFolderCheck::unknown);
    fs::remove_all(dir);
}

}  // namespace ZORVIK_UNITY_ID
