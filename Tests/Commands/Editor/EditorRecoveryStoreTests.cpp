// The crash-copy folder on real temp folders: the exact file format, what the two listings take
// and leave, the folder's and files' modes, and a writer killed with SIGKILL mid-write.

#include "Commands/Editor/EditorRecoveryStore.h"
#include "Support/BuildPaths.h"
#include "Commands/Editor/RecoveryJSON.h"
#include "FileKitCore/Text/DecodingError.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

extern char** environ;

namespace zorvik::commands {
namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using filekitcore::FileOwnership;
using filekitcore::FileTimestamp;
using filekitcore::Uuid;
using namespace std::chrono;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
void put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
unsigned modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}
void setModified(const fs::path& path, std::int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

Uuid uuid(const char* text) { return *Uuid::parse(text); }
const Uuid idA = uuid("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
const Uuid idB = uuid("8A000000-0000-4000-8000-000000000001");
const Uuid idC = uuid("8A000000-0000-4000-8000-000000000002");

system_clock::time_point at(int hour, int minute, int second) {
    return sys_days(year(2026) / 3 / 4) + hours(hour) + minutes(minute) + seconds(second);
}

EditorRecoverySnapshot localSnapshot(const Uuid& id, system_clock::time_point written, std::string text = "Hallo\n") {
    EditorRecoverySnapshot s;
    s.id = id;
    s.path = "/home/anna/notes.txt";
    s.text = std::move(text);
    s.written = written;
    return s;
}

// Every field set, the numbers at the ends of their ranges where it matters.
EditorRecoverySnapshot fullSnapshot() {
    EditorRecoverySnapshot s;
    s.id = idA;
    s.path = "/srv/notizen/plan.txt";
    s.connectionName = "server.example:2222";
    s.text = "Zeile 1\r\nZeile \"2\" \xC3\xBC\r\n";
    s.format = {EditorEncoding::utf8BOM, LineEnding::crlf, false};
    FileIdentity identity{FileOwnership(1000, 100, 0644, 1, UINT64_MAX, UINT64_MAX, 23,
                                        FileTimestamp{1772582400, 123456789}, std::nullopt, std::nullopt),
                          {}};
    for (std::uint8_t i = 0; i < 32; ++i) identity.contentHash[i] = i;
    s.base = identity;
    s.written = at(5, 6, 7);
    s.accountDigest = EditorRecoverySnapshot::digest("anna@server.example:2222");
    return s;
}

const std::string golden =
    R"({"accountDigest":"5303d7e10c318d9a42b31f2ef068583314ea49e97ed2b26a13140c6221cab872",)"
    R"("base":{"contentHash":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=","device":18446744073709551615,)"
    R"("gid":100,"inode":18446744073709551615,"linkCount":1,"modifiedNanoseconds":123456789,)"
    R"("modifiedSeconds":1772582400,"permissions":420,"size":23,"uid":1000},)"
    R"("connectionName":"server.example:2222",)"
    R"("format":{"dominantEnding":"\r\n","encoding":{"utf8BOM":{}},"isMixed":false},)"
    R"("id":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0","path":"/srv/notizen/plan.txt",)"
    "\"text\":\"Zeile 1\\r\\nZeile \\\"2\\\" \xC3\xBC\\r\\n\",\"written\":\"2026-03-04T05:06:07Z\"}";

class EditorRecoveryStoreTest : public ::testing::Test {
protected:
    platform::testing::TempFolder temp;
    fs::path base() const { return temp.path() / "data"; }
    fs::path folder() const { return EditorRecoveryStore::folderIn(base()); }
    EditorRecoveryStore store{EditorRecoveryStore::folderIn(temp.path() / "data")};

    // The listed copies, each loaded whole from its file; a listed head is the loaded snapshot
    // without its text.
    std::vector<EditorRecoverySnapshot> pending() {
        auto listed = store.pending();
        EXPECT_TRUE(listed.has_value());
        std::vector<EditorRecoverySnapshot> out;
        for (const auto& copy : listed.value_or(std::vector<PendingRecovery>{})) {
            auto loaded = store.load(copy);
            EXPECT_TRUE(loaded.has_value()) << copy.fileName << ": " << (loaded ? "" : loaded.error().describe());
            if (!loaded) continue;
            auto head = *loaded;
            head.text.clear();
            EXPECT_EQ(copy.head, head) << copy.fileName;
            out.push_back(std::move(*loaded));
        }
        return out;
    }
    std::vector<DamagedRecovery> damaged() {
        auto listed = store.damaged();
        EXPECT_TRUE(listed.has_value());
        return listed.value_or(std::vector<DamagedRecovery>{});
    }
    void write(const EditorRecoverySnapshot& s) { ASSERT_TRUE(store.write(s).has_value()); }
};

TEST_F(EditorRecoveryStoreTest, WritesTheGoldenFileAndReadsItBackEqual) {
    const auto snapshot = fullSnapshot();
    write(snapshot);

    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.json"});
    EXPECT_EQ(contents(store.fileOf(idA)), golden);
    EXPECT_EQ(pending(), std::vector{snapshot});
    EXPECT_EQ(damaged(), std::vector<DamagedRecovery>{});

    // The folder and its missing parents are private, the file too.
    EXPECT_EQ(folder(), base() / "Zorvik" / "editor-recovery");
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(base() / "Zorvik"), 0700u);
    EXPECT_EQ(modeOf(base()), 0700u);
    EXPECT_EQ(modeOf(store.fileOf(idA)), 0600u);
}

TEST_F(EditorRecoveryStoreTest, AbsentOptionalsAreLeftOutAndNullReadsAsAbsent) {
    auto snapshot = localSnapshot(idA, at(1, 2, 3));
    snapshot.base = FileIdentity{FileOwnership(1, 2, 0600, 3, std::nullopt, std::nullopt, 4, FileTimestamp{5, 6},
                                               std::nullopt, std::nullopt),
                                 {}};
    write(snapshot);
    const auto json = nlohmann::json::parse(contents(store.fileOf(idA)));
    std::vector<std::string> keys, baseKeys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    for (const auto& [key, value] : json["base"].items()) baseKeys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"base", "format", "id", "path", "text", "written"}));
    EXPECT_EQ(baseKeys, (std::vector<std::string>{"contentHash", "gid", "linkCount", "modifiedNanoseconds",
                                                  "modifiedSeconds", "permissions", "size", "uid"}));
    EXPECT_EQ(pending(), std::vector{snapshot});

    // Explicit nulls everywhere an optional may stand; the id in small letters; unknown keys.
    snapshot.base.reset();
    put(store.fileOf(idA), R"({"accountDigest":null,"base":null,"connectionName":null,"future":[1,{"x":2}],)"
                           R"("format":{"dominantEnding":"\n","encoding":{"utf8":{}},"isMixed":false},)"
                           R"("id":"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0","path":"/home/anna/notes.txt",)"
                           R"("text":"Hallo\n","written":"2026-03-04T01:02:03Z"})");
    EXPECT_EQ(pending(), std::vector{snapshot});
}

TEST_F(EditorRecoveryStoreTest, StoredNumbersKeepTheirWholeRangeAndPermissionsAreMasked) {
    write(fullSnapshot());
    auto json = nlohmann::json::parse(contents(store.fileOf(idA)));
    json["base"]["permissions"] = 36863;  // 0o107777
    put(store.fileOf(idA), json.dump());
    auto read = pending();
    ASSERT_EQ(read.size(), 1u);
    ASSERT_TRUE(read[0].base.has_value());
    const auto& ownership = read[0].base->ownership;
    EXPECT_EQ(ownership.permissions, 07777);
    EXPECT_EQ(ownership.inode, UINT64_MAX);
    EXPECT_EQ(ownership.device, UINT64_MAX);
    EXPECT_EQ(ownership.replaceAccess, std::nullopt);
    EXPECT_EQ(ownership.kind, std::nullopt);
}

TEST_F(EditorRecoveryStoreTest, APathThatIsNotUTF8IsKeptByteExact) {
    auto snapshot = localSnapshot(idA, at(1, 2, 3));
    snapshot.path = "/home/anna/Notiz-\xFC\xFF.txt";  // Latin-1 bytes on disk
    write(snapshot);
    const auto json = nlohmann::json::parse(contents(store.fileOf(idA)));
    EXPECT_EQ(json["path"], "/home/anna/Notiz-\xEF\xBF\xBD\xEF\xBF\xBD.txt");
    EXPECT_EQ(json["pathBytes"], "L2hvbWUvYW5uYS9Ob3Rpei38/y50eHQ=");
    EXPECT_EQ(pending(), std::vector{snapshot});
}

TEST_F(EditorRecoveryStoreTest, TheFolderIsMadeOnlyByAWriteAndSetBackToPrivate) {
    EXPECT_EQ(pending(), std::vector<EditorRecoverySnapshot>{});
    EXPECT_EQ(damaged(), std::vector<DamagedRecovery>{});
    EXPECT_TRUE(store.remove(idA).has_value());
    EXPECT_FALSE(fs::exists(base()));

    fs::create_directories(folder());
    ASSERT_EQ(::chmod(folder().c_str(), 0755), 0);
    write(localSnapshot(idA, at(1, 2, 3)));
    EXPECT_EQ(modeOf(folder()), 0700u);

    // A second write of the id replaces the file in place and leaves no temporary file.
    auto second = localSnapshot(idA, at(1, 2, 4), "Zweite Fassung");
    write(second);
    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{idA.upperText() + ".json"});
    EXPECT_EQ(pending(), std::vector{second});

    EXPECT_TRUE(store.remove(idA).has_value());
    EXPECT_TRUE(store.remove(idA).has_value());
    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{});
}

TEST_F(EditorRecoveryStoreTest, AFileWhereTheFolderBelongsFailsEveryOperationWithoutHarm) {
    fs::create_directories(folder().parent_path());
    put(folder(), "kein Ordner");
    auto written = store.write(localSnapshot(idA, at(1, 2, 3)));
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().errnoValue(), ENOTDIR);
    EXPECT_FALSE(store.pending().has_value());
    EXPECT_FALSE(store.damaged().has_value());
    EXPECT_EQ(contents(folder()), "kein Ordner");
}

TEST_F(EditorRecoveryStoreTest, ListsOnlySnapshotNamesAndTheIDInsideTheFile) {
    write(localSnapshot(idA, at(1, 2, 3)));
    const std::string valid = contents(store.fileOf(idA));
    // Names that are no snapshot's, each holding a valid snapshot.
    for (const std::string& name : std::vector<std::string>{"notes.json", "." + idB.upperText() + ".json", idB.upperText() + ".JSON",
                                   "." + idB.upperText() + "." + idC.upperText() + ".tmp", idB.upperText()})
        put(folder() / name, valid);
    fs::create_directories(folder() / "unterordner");
    // A stem in small letters is a snapshot's; its id is the one inside the file.
    fs::rename(store.fileOf(idA), folder() / (idC.text() + ".json"));

    const auto listed = pending();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, idA);
    EXPECT_EQ(damaged(), std::vector<DamagedRecovery>{});
}

TEST_F(EditorRecoveryStoreTest, TemporariesOfKilledWritesGoWhenTheCopiesAreListed) {
    write(localSnapshot(idA, at(1, 2, 3)));
    const std::string stale = "." + idA.upperText() + "." + idB.upperText() + ".tmp";
    const std::string fresh = "." + idA.upperText() + "." + idC.upperText() + ".tmp";
    const std::string lower = "." + idA.text() + "." + idB.text() + ".tmp";  // not a name the store makes
    for (const auto& name : {stale, fresh, lower}) put(folder() / name, std::string(100, 'x'));
    for (const auto& name : {stale, lower})
        fs::last_write_time(folder() / name, fs::file_time_type::clock::now() - std::chrono::hours(2));

    EXPECT_EQ(pending().size(), 1u);
    EXPECT_FALSE(fs::exists(folder() / stale));
    EXPECT_TRUE(fs::exists(folder() / fresh));
    EXPECT_TRUE(fs::exists(folder() / lower));
}

TEST_F(EditorRecoveryStoreTest, PendingIsOldestFirstAndTheSameSecondByID) {
    write(localSnapshot(idC, at(9, 0, 0)));
    auto sameSecondLater = localSnapshot(idB, at(8, 0, 0) + milliseconds(900));
    write(sameSecondLater);
    write(localSnapshot(idA, at(8, 0, 0)));
    std::vector<Uuid> order;
    for (const auto& s : pending()) order.push_back(s.id);
    // Stored dates hold whole seconds: A and B tie and go by their ids.
    EXPECT_EQ(order, (std::vector<Uuid>{idA, idB, idC}));
    EXPECT_EQ(pending()[1].written, at(8, 0, 0));
}

TEST_F(EditorRecoveryStoreTest, UndecodableFilesAreDamagedNeverPendingAndStay) {
    write(localSnapshot(idA, at(1, 2, 3)));
    const auto good = nlohmann::json::parse(contents(store.fileOf(idA)));
    auto changed = [&](const std::function<void(nlohmann::json&)>& change) {
        auto json = good;
        change(json);
        return json.dump();
    };
    auto withBase = [&](const char* key, nlohmann::json value) {
        return changed([&](nlohmann::json& j) {
            j["base"] = nlohmann::json::parse(
                R"({"contentHash":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=","gid":1,"linkCount":1,)"
                R"("modifiedNanoseconds":0,"modifiedSeconds":0,"permissions":420,"size":0,"uid":1})");
            j["base"][key] = std::move(value);
        });
    };
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"cut short", good.dump().substr(0, 40)},
        {"no text", changed([](auto& j) { j.erase("text"); })},
        {"text not a string", changed([](auto& j) { j["text"] = 5; })},
        {"no format", changed([](auto& j) { j.erase("format"); })},
        {"date with fractions", changed([](auto& j) { j["written"] = "2026-03-04T01:02:03.5Z"; })},
        {"id not a UUID", changed([](auto& j) { j["id"] = "nicht"; })},
        {"negative uid", withBase("uid", -1)},
        {"uid above 32 bits", withBase("uid", 4294967296LL)},
        {"permissions above 16 bits", withBase("permissions", 65536)},
        {"inode above 64 bits", withBase("inode", 18446744073709551616.0)},
        {"content hash not Base64", withBase("contentHash", "nicht Base64!")},
        {"pathBytes not Base64", changed([](auto& j) { j["pathBytes"] = "%%%"; })},
        {"100,000 nested brackets", deep},
        {"text not UTF-8", [&] {
             auto bytes = good.dump();
             return bytes.replace(bytes.find("Hallo"), 5, "\xFF");
         }()},
        {"empty", ""},
    };
    std::vector<Uuid> ids;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Uuid id = idB;
        id.bytes[15] = static_cast<std::uint8_t>(0x10 + i);
        ids.push_back(id);
        put(store.fileOf(id), cases[i].second);
        setModified(store.fileOf(id), 1'000'000 + static_cast<std::int64_t>(i));
    }

    EXPECT_EQ(pending(), std::vector{localSnapshot(idA, at(1, 2, 3))});
    const auto listed = damaged();
    ASSERT_EQ(listed.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(listed[i].id, ids[i]) << cases[i].first;
        EXPECT_EQ(listed[i].modified, system_clock::time_point(seconds(1'000'000 + static_cast<std::int64_t>(i))))
            << cases[i].first;
        EXPECT_EQ(contents(store.fileOf(ids[i])), cases[i].second) << cases[i].first;
    }
}

TEST_F(EditorRecoveryStoreTest, ListedCopiesLeaveTheirTextsInTheFilesUntilOneIsLoaded) {
    const std::string large = std::string(2'000'000, 'x') + "\t\"Ende\"\n";
    write(localSnapshot(idA, at(1, 2, 3), large));
    auto listed = store.pending();
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 1u);
    const PendingRecovery copy = listed->front();
    EXPECT_EQ(copy.head, localSnapshot(idA, at(1, 2, 3), ""));
    EXPECT_EQ(copy.fileName, idA.upperText() + ".json");
    EXPECT_EQ(store.load(copy), localSnapshot(idA, at(1, 2, 3), large));

    // Written again since the listing: the text as the file holds it now.
    const auto second = localSnapshot(idA, at(1, 2, 4), "Zweite Fassung");
    write(second);
    EXPECT_EQ(store.load(copy), second);

    // Damaged, holding another copy, or gone since: a typed failure, and the file stays as it is.
    using Op = EditorRecoveryError::Operation;
    const std::string valid = contents(store.fileOf(idA));
    const std::string other = [&] {
        auto json = nlohmann::json::parse(valid);
        json["id"] = idB.upperText();
        return json.dump();
    }();
    struct Case {
        const char* what;
        std::optional<std::string> bytes;  // none: the file is removed
        Op operation;
        std::optional<std::int32_t> errnoValue;
    };
    const std::vector<Case> cases = {
        {"cut short inside the text", valid.substr(0, valid.size() - 30), Op::decode, std::nullopt},
        {"another copy's id", other, Op::decode, std::nullopt},
        {"removed", std::nullopt, Op::read, ENOENT},
    };
    for (const auto& c : cases) {
        if (c.bytes) {
            put(store.fileOf(idA), *c.bytes);
        } else {
            fs::remove(store.fileOf(idA));
        }
        auto loaded = store.load(copy);
        ASSERT_FALSE(loaded.has_value()) << c.what;
        EXPECT_EQ(loaded.error().operation, c.operation) << c.what;
        EXPECT_EQ(loaded.error().errnoValue(), c.errnoValue) << c.what;
        EXPECT_EQ(loaded.error().path, store.fileOf(idA).string()) << c.what;
        if (c.bytes) {
            EXPECT_EQ(contents(store.fileOf(idA)), *c.bytes) << c.what;
        }
    }
}

// A large text goes to the file a piece at a time: the pieces must join to what serialize() gives,
// with characters across their seams, and a text that turns out not to be UTF-8 far into it
// leaves the earlier copy and no temporary file.
TEST_F(EditorRecoveryStoreTest, ALargeTextIsWrittenPieceByPieceAndAFaultFarIntoItLeavesTheEarlierCopy) {
    // The store escapes a MiB of text at a time; a piece that would end inside a character ends
    // before it, and the next one starts there.
    std::string text;
    auto fill = [&](std::size_t to) {
        while (text.size() < to) text += text.size() % 9 == 0 ? '\t' : text.size() % 13 == 0 ? '"' : 'x';
    };
    std::size_t seam = 0;
    for (const std::string character : {"\xF0\x9F\x98\x80", "\xE2\x82\xAC", "\xC3\xBC"}) {
        seam += std::size_t{1} << 20;
        const std::size_t start = seam - character.size() + 1;  // its last byte is the next piece's first
        fill(start);
        text += character;
        seam = start;
    }
    fill(3'200'000);
    const auto snapshot = localSnapshot(idA, at(1, 2, 3), text);
    write(snapshot);
    const auto serialized = EditorRecoveryStore::serialize(snapshot);
    ASSERT_TRUE(serialized.has_value());
    EXPECT_TRUE(contents(store.fileOf(idA)) == *serialized);
    EXPECT_EQ(pending(), std::vector{snapshot});

    auto bad = localSnapshot(idA, at(1, 2, 4), text);
    bad.text[2'500'000] = '\xFF';
    const auto written = store.write(bad);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().operation, EditorRecoveryError::Operation::encode);
    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{idA.upperText() + ".json"});
    EXPECT_EQ(pending(), std::vector{snapshot});
}

TEST_F(EditorRecoveryStoreTest, DamagedWithoutAModificationTimeComeFirstThenOldestThenByID) {
    fs::create_directories(folder());
    put(store.fileOf(idC), "{");
    setModified(store.fileOf(idC), 50);
    put(store.fileOf(idB), "{");
    setModified(store.fileOf(idB), 100);
    put(store.fileOf(idA), "{");
    setModified(store.fileOf(idA), 100);
    // A link to nothing can be neither read nor looked at.
    Uuid dangling = idB;
    dangling.bytes[15] = 0x77;
    fs::create_symlink(temp.path() / "nirgends", store.fileOf(dangling));

    const auto listed = damaged();
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[0], (DamagedRecovery{dangling, std::nullopt}));
    EXPECT_EQ(listed[1].id, idC);
    EXPECT_EQ(listed[2].id, idA);
    EXPECT_EQ(listed[3].id, idB);
}

// The store writes and reads its files with its own fast string code: it must agree with the
// JSON library byte for byte and value for value.
TEST(EditorRecoveryJSON, WritesAsTheJSONLibraryDumpsAndReadsWhatItParses) {
    const std::vector<std::string> texts = {
        "",
        "Zeile 1\nZeile 2\r\n\tEinger\xC3\xBC" "ckt \"Zitat\" und \\ Backslash",
        std::string("\x00\x01\x08\x0B\x0C\x1F\x7F/", 8),
        "\xE2\x82\xAC \xF0\x9F\x98\x80 \xED\x9F\xBF \xEF\xBF\xBF \xF4\x8F\xBF\xBF",
        std::string(1000, 'x') + "\"" + std::string(7, 'y') + "\n" + std::string(9, '\\'),
    };
    for (const auto& text : texts) {
        auto snapshot = fullSnapshot();
        snapshot.text = text;
        snapshot.connectionName = text;
        auto written = EditorRecoveryStore::serialize(snapshot);
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(*written, snapshot.encode().dump()) << ::testing::PrintToString(text);
        auto read = recoveryjson::parse(*written, 16);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(EditorRecoverySnapshot::decode(*read), snapshot);
    }
    // Every piece at every offset of an 8-byte word, and in long texts at every place in the
    // blocks that are read at once, with runs longer than a block's copy between them.
    const std::vector<std::string> pieces = {"a", "Zeile", "\"", "\\", "\n", "\t", std::string(1, '\0'), "\x1F",
                                             "\x7F", "\xC3\xBC", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "/",
                                             std::string(17, 'q'), std::string(40, 'r')};
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int count = static_cast<int>(random() % (round % 3 == 0 ? 200 : 24));
        for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
        std::string ours;
        ASSERT_TRUE(recoveryjson::appendString(ours, text));
        ASSERT_EQ(ours, nlohmann::json(text).dump()) << ::testing::PrintToString(text);
        auto back = recoveryjson::parse(ours, 1);
        ASSERT_TRUE(back.has_value()) << ours;
        ASSERT_EQ(back->get<std::string>(), text);
    }
    for (const std::string bad : {"\xFF", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "ab\xE2\x82"}) {
        for (std::size_t before : {4, 63, 64, 79, 80, 200}) {
            for (std::size_t after : {0, 100}) {
                auto snapshot = fullSnapshot();
                snapshot.text = std::string(before, '\t') + bad + std::string(after, 'x');
                EXPECT_FALSE(EditorRecoveryStore::serialize(snapshot).has_value())
                    << ::testing::PrintToString(bad) << " after " << before << " bytes";
            }
        }
    }

    const std::vector<std::string> documents = {
        R"( {"a" : [1, -2, 3.5e2, 1E-3, 0, -0, 18446744073709551615, 18446744073709551616, -9223372036854775808,)"
        R"( true, false, null, {}, []], "b":"\u00fc\ud83d\ude00\/\b\f\n\r\t\"\\", "a2":{"x":{"y":[]}}} )",
        R"({"dup":1,"dup":2})",
        R"("\u0000")",
        "{\"raw\":\"\xC3\xBC\"}",
        R"({"a":01})", R"({"a":+1})", R"({"a":1.})", R"({"a":.5})", R"({"a":1e})", R"([1,])", R"({"a":1,})",
        R"({"a" 1})", R"({a:1})", R"("\ud800")", R"("\udc00")", R"("\ud800\u0041")", R"("\x")", R"("\u12G4")",
        "\"tab\there\"", "\"\xFF\"", "[1] [2]", "", "   ", "tru", "nul", "[", "{\"a\":", "\"open",
    };
    for (const auto& document : documents) {
        const auto theirs = nlohmann::json::parse(document, nullptr, false);
        const auto ours = recoveryjson::parse(document, 64);
        ASSERT_EQ(ours.has_value(), !theirs.is_discarded()) << document;
        if (ours) {
            EXPECT_EQ(*ours, theirs) << document;
            EXPECT_EQ(ours->dump(), theirs.dump()) << document;
        }
    }
}

// The listing checks a copy's text without building it: it must take and refuse exactly what
// the full read does, wherever in the long string a fault stands.
TEST(EditorRecoveryJSON, LeavingTheTextOutTakesAndRefusesWhatTheFullReadDoes) {
    const std::vector<std::string> pieces = {
        "x", "Zeile 12", std::string(61, 'y'), "\\t", "\\\"", "\\\\", "\\n", "\\/", "\\u00fc", "\\ud83d\\ude00",
        "\xC3\xBC", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x7F"};
    // Faults where they stand; a lone backslash may escape what follows, a quote ends the string early.
    const std::vector<std::string> faults = {"\x01", "\t", "\\x", "\\u12G4", "\\ud800", "\\ud800\\u0041", "\\udc00",
                                             "\xFF", "\xC0\x80", "\xED\xA0\x80", "\xE2\x82", "\\", "\"z"};
    std::mt19937 random(11);
    auto agree = [](const std::string& document) {
        const auto full = recoveryjson::parse(document, 16);
        const auto head = recoveryjson::parseWithout(document, 16, "text");
        ASSERT_EQ(head.has_value(), full.has_value()) << ::testing::PrintToString(document);
        if (!full) return;
        auto expected = *full;
        if (expected.is_object() && expected.contains("text") && expected["text"].is_string()) expected["text"] = "";
        EXPECT_EQ(*head, expected) << ::testing::PrintToString(document);
    };
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const int count = static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
        if (round % 2 == 1) text.insert(random() % (text.size() + 1), faults[random() % faults.size()]);
        agree(R"({"a":1,"text":")" + text + R"(","z":[2]})");
        // Cut anywhere: no string may run past the end.
        agree((R"({"text":")" + text + "\"}").substr(0, 10 + random() % (text.size() + 2)));
    }
    // Only a string member of the outermost object is left out.
    for (const std::string document : {R"({"text":5})", R"({"text":{"text":"innen"}})", R"([{"text":"x"}])",
                                       R"({"text":"eins","text":"zwei"})", R"({"text":"eins","text":7})", R"("text")"})
        agree(document);
}

TEST(EditorRecoveryFolder, TheProbeFolderServesProtectedLaunches) {
    const fs::path base = "/home/anna/.local/share";
    struct Case {
        std::vector<std::string> arguments;
        bool isProtected;
    };
    const std::vector<Case> cases = {
        {{}, false},
        {{"-workspaceSnapshot"}, true},
        {{"--x", "-onboardingShown", "NO"}, true},
        {{"-legacyImportDone"}, true},
        {{"-WorkspaceSnapshot"}, false},
        {{"-workspaceSnapshot=1"}, false},
        {{"workspaceSnapshot"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EditorRecoveryStore::isProtectedLaunch(c.arguments), c.isProtected) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(EditorRecoveryStore::folderIn(base, c.arguments),
                  base / "Zorvik" / (c.isProtected ? "editor-recovery-probe" : "editor-recovery"));
    }
    EXPECT_EQ(EditorRecoveryStore::folderIn(base), base / "Zorvik" / "editor-recovery");
}

TEST(EditorRecoveryDigest, IsTheSHA256OfTheAccountInSmallHexDigits) {
    EXPECT_EQ(EditorRecoverySnapshot::digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(EditorRecoverySnapshot::digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// --- A writer killed at any moment ------------------------------------------------------------

// Starts the writer, lets it finish `rounds` writes, kills it at once and reaps it.
void killWriterAfter(const fs::path& folder, const Uuid& id, std::size_t size, int rounds, int spins) {
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> args = {ZORVIK_RECOVERY_WRITER, folder.string(), id.upperText(), std::to_string(size)};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ASSERT_EQ(spawned, 0);
    int seen = 0;
    char buffer[64];
    pollfd ready{out[0], POLLIN, 0};
    while (seen < rounds && ::poll(&ready, 1, 60'000) == 1) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        seen += static_cast<int>(n);
    }
    // Somewhere inside the next write: the count of yields only spreads the moment.
    for (int i = 0; i < spins; ++i) ::sched_yield();
    ::kill(child, SIGKILL);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_GE(seen, rounds) << "the writer stopped early (status " << status << ")";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

TEST_F(EditorRecoveryStoreTest, AWriterKilledAtAnyMomentLeavesOneWholeSnapshot) {
    constexpr std::size_t size = 4 << 20;
    std::mt19937 random(::testing::UnitTest::GetInstance()->random_seed());
    for (int run = 0; run < 12; ++run) {
        killWriterAfter(folder(), idA, size, 1 + static_cast<int>(random() % 3), static_cast<int>(random() % 2000));
        auto listed = pending();
        ASSERT_EQ(listed.size(), 1u) << "run " << run;
        EXPECT_EQ(listed[0].id, idA);
        EXPECT_TRUE(listed[0].text == std::string(size, 'A') || listed[0].text == std::string(size, 'B'))
            << "run " << run << ": a text of " << listed[0].text.size() << " bytes";
        EXPECT_EQ(damaged(), std::vector<DamagedRecovery>{}) << "run " << run;
    }
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::commands
