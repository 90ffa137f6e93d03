#include "Commands/Visits/VisitStorage.h"

#include "Commands/Support/AsNobody.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace zorvik::commands {
namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
namespace chr = std::chrono;
using namespace std::chrono_literals;
using Kind = VisitStorage::ReadResult::Kind;

chr::system_clock::time_point march1(chr::seconds timeOfDay) {
    return chr::sys_days(chr::year(2025) / 3 / 1) + timeOfDay;
}

std::string contents(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void put(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class VisitStorageTest : public ::testing::Test {
protected:
    platform::testing::TempFolder temp;
    VisitStorage storage{temp.path()};
    fs::path folder() const { return storage.fileURL.parent_path(); }
};

TEST_F(VisitStorageTest, FileLivesInTheApplicationFolder) {
    EXPECT_EQ(storage.fileURL.filename(), "visits.json");
    EXPECT_EQ(storage.fileURL.parent_path().parent_path(), temp.path());
}

TEST_F(VisitStorageTest, MissingFileAndFolderPathThroughAFile) {
    EXPECT_EQ(storage.read(), VisitStorage::ReadResult::missing());
    EXPECT_TRUE(storage.load().empty());

    put(temp.path() / "plain", "x");
    VisitStorage throughFile(temp.path() / "plain");
    EXPECT_EQ(throughFile.read(), VisitStorage::ReadResult::missing());
}

TEST_F(VisitStorageTest, SaveWritesTheExactFormatAndReadsBack) {
    const std::vector<Visit> visits{
        {"/", 1, march1(10h + 15min) + 700ms},
        {"/home/anna/Projekte", 12, march1(23h + 59min + 59s)},
    };
    ASSERT_TRUE(storage.save(visits));  // creates the missing application folder

    EXPECT_EQ(contents(storage.fileURL),
              "{\n"
              "  \"version\": 1,\n"
              "  \"visits\": [\n"
              "    {\n"
              "      \"count\": 1,\n"
              "      \"last\": \"2025-03-01T10:15:00Z\",\n"
              "      \"path\": \"/\"\n"
              "    },\n"
              "    {\n"
              "      \"count\": 12,\n"
              "      \"last\": \"2025-03-01T23:59:59Z\",\n"
              "      \"path\": \"/home/anna/Projekte\"\n"
              "    }\n"
              "  ]\n"
              "}");
    auto expected = visits;
    expected[0].last = march1(10h + 15min);  // fractions are not written
    EXPECT_EQ(storage.read(), VisitStorage::ReadResult::of(expected));
    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"visits.json"});
}

TEST_F(VisitStorageTest, SaveReplacesThroughACompleteOwnerOnlyTemporary) {
    put(storage.fileURL, "old");
    ::chmod(storage.fileURL.c_str(), 0644);
    std::string seenName, seenContents;
    storage.beforeRename = [&](const fs::path& tempFile, const fs::path& final) {
        seenName = tempFile.filename().string();
        seenContents = contents(tempFile);
        EXPECT_EQ(final, storage.fileURL);
        EXPECT_EQ(contents(final), "old");
    };
    ASSERT_TRUE(storage.save({{"/a", 2, march1(0s)}}));

    EXPECT_TRUE(seenName.starts_with(".visits.json.") && seenName.ends_with(".tmp")) << seenName;
    const std::string uuid = seenName.substr(13, 36);
    EXPECT_EQ(seenName.size(), 13u + 36 + 4);
    EXPECT_EQ(uuid.find_first_of("abcdef"), std::string::npos) << "upper-case UUID: " << uuid;
    EXPECT_EQ(seenContents, contents(storage.fileURL));
    struct stat st {};
    ASSERT_EQ(::stat(storage.fileURL.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(VisitStorageTest, ValidationTable) {
    const std::string good = R"({"path":"/a","count":1,"last":"2025-03-01T10:15:00Z"})";
    auto file = [](std::string version, std::string visits) {
        return R"({"version":)" + version + R"(,"visits":[)" + visits + "]}";
    };
    auto visit = [](std::string path, std::string count, std::string last) {
        return R"({"path":)" + path + R"(,"count":)" + count + R"(,"last":)" + last + "}";
    };
    const std::string date = "\"2025-03-01T10:15:00Z\"";
    struct Case {
        std::string text;
        bool valid;
    };
    const std::vector<Case> cases{
        {file("1", ""), true},
        {file("1", visit("\"/\"", "1", date)), true},
        {R"({"extra":true,"version":1,"visits":[{"path":"/a","count":1,"last":"2025-03-01T11:15:00.250+01:00","x":0}]})", true},
        {file("2", good), false},
        {file("1", visit("\"/a\"", "0", date)), false},
        {file("1", visit("\"a/b\"", "1", date)), false},
        {file("1", visit("\"/a/\"", "1", date)), false},
        {file("1", visit("\"/a//b\"", "1", date)), false},
        {file("1", visit("\"/a/./b\"", "1", date)), false},
        {file("1", visit("\"/a/../b\"", "1", date)), false},
        {file("1", good + "," + good), false},
        {file("1", visit("\"/a\"", "1", "1740824100")), false},
        {file("1", visit("\"/a\"", "1", "\"gestern\"")), false},
        {file("1", visit("\"/a\"", "1", "\"2025-02-30T10:15:00Z\"")), false},
        // Dates the clock cannot hold are no dates (a hand-edited far future or past).
        {file("1", visit("\"/a\"", "1", "\"9999-12-31T23:59:59Z\"")), false},
        {file("1", visit("\"/a\"", "1", "\"0001-01-01T00:00:00Z\"")), false},
        {file("1", visit("\"/a\"", "1", "\"2262-04-11T23:47:16Z\"")), true},
        {file("1", visit("\"/a\"", "1", "\"2262-04-11T23:47:16.9Z\"")), false},
        {file("1", visit("\"/a\"", "1", "\"2262-04-11T23:47:17Z\"")), false},
        {file("1", visit("\"/a\"", "1", "\"2262-04-12T01:00:00+02:00\"")), true},
        {file("1", visit("\"/a\"", "1", "\"1677-09-21T00:12:44Z\"")), true},
        {file("1", visit("\"/a\"", "1", "\"1677-09-21T00:12:43Z\"")), false},
        {file("1", visit("\"/a\"", "1.5", date)), false},
        {file("1", R"({"path":"/a","count":1})"), false},
        {R"({"visits":[]})", false},
        {"[]", false},
        {"{\"version\":1,", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VisitStorage::decode(c.text).has_value(), c.valid) << c.text;
        put(storage.fileURL, c.text);
        EXPECT_EQ(storage.read().kind, c.valid ? Kind::visits : Kind::broken) << c.text;
    }
    auto parsed = VisitStorage::decode(file("1", visit("\"/a\"", "1", "\"2025-03-01T11:15:00.250+01:00\"")));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->at(0).last, march1(10h + 15min) + 250ms);
}

TEST_F(VisitStorageTest, UnreadableFiles) {
    fs::create_directories(storage.fileURL);  // a folder in the file's place
    EXPECT_EQ(storage.read(), VisitStorage::ReadResult::unreadable());
    fs::remove(storage.fileURL);

    ASSERT_TRUE(storage.save({{"/a", 1, march1(0s)}}));
    ::chmod(storage.fileURL.c_str(), 0);
    ::chmod(temp.path().c_str(), 0755);
    ::chmod(folder().c_str(), 0755);
    const int kind = testing::runAsNobody([&] { return static_cast<int>(storage.read().kind); });
    EXPECT_EQ(kind, static_cast<int>(Kind::unreadable));
}

TEST_F(VisitStorageTest, SweepRemovesOnlyOwnStaleTemporaries) {
    fs::create_directories(folder());
    const std::time_t now = 1'740'000'000;
    auto temporary = [&](std::time_t mtime) {
        const fs::path p = folder() / VisitStorage::temporaryName();
        put(p, "x");
        const timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ::utimensat(AT_FDCWD, p.c_str(), times, 0);
        return p.filename().string();
    };
    const auto young = temporary(now - 59);
    temporary(now - 60);
    temporary(now + 60);  // in the future by the limit counts as old
    const std::string lower = ".visits.json.0c6b9a5e-7b59-4a0f-9d36-1f0e4b7a2c11.tmp";
    put(folder() / lower, "x");
    const timespec old[2] = {{now - 600, 0}, {now - 600, 0}};
    ::utimensat(AT_FDCWD, (folder() / lower).c_str(), old, 0);
    const std::string notUuid = ".visits.json.not-a-uuid.tmp";
    put(folder() / notUuid, "x");
    const std::string aFolder = ".visits.json.11111111-2222-3333-4444-555555555555.tmp";
    fs::create_directories(folder() / aFolder);
    const std::string aLink = ".visits.json.AAAAAAAA-2222-3333-4444-555555555555.tmp";
    fs::create_symlink("/nonexistent", folder() / aLink);

    VisitStorage::removeOwnTemps(storage.fileURL, 60, now);
    std::vector<std::string> expected{young, notUuid, aFolder, aLink};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(folder()), expected);

    // A read sweeps by the real clock: a fresh temporary stays.
    ::utimensat(AT_FDCWD, (folder() / young).c_str(), nullptr, 0);
    storage.read();
    EXPECT_EQ(namesIn(folder()), expected);
    // A delete sweeps every age.
    ASSERT_TRUE(storage.remove());
    expected = {notUuid, aFolder, aLink};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(folder()), expected);
}

TEST_F(VisitStorageTest, RemoveFile) {
    EXPECT_TRUE(storage.remove());  // nothing there
    ASSERT_TRUE(storage.save({}));
    ASSERT_TRUE(storage.remove());
    EXPECT_FALSE(fs::exists(storage.fileURL));

    ASSERT_TRUE(storage.save({}));
    ::chmod(temp.path().c_str(), 0755);
    ::chmod(folder().c_str(), 0555);
    const int code = testing::runAsNobody([&] {
        auto r = storage.remove();
        return r ? 0 : r.error().errnoOrEIO();
    });
    EXPECT_EQ(code, EACCES);
    ::chmod(folder().c_str(), 0755);
}

TEST_F(VisitStorageTest, FailedSaveKeepsTheOldFileAndLeavesNoTemporary) {
    ASSERT_TRUE(storage.save({{"/a", 1, march1(0s)}}));
    const std::string before = contents(storage.fileURL);
    const auto bad = storage.save({{std::string("/caf\xE9"), 1, march1(0s)}});  // not UTF-8
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().errnoValue(), EILSEQ);
    EXPECT_EQ(contents(storage.fileURL), before);
    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"visits.json"});
}

}  // namespace
}  // namespace zorvik::commands
