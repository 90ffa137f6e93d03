#include "Commands/Keymap/BindingKeyScanner.h"
#include "Commands/Keymap/KeymapFile.h"
#include "Commands/Keymap/KeymapFileReader.h"
#include "Commands/Keymap/KeyChord.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace zorvik::commands;
using zorvik::filekitcore::DecodingError;
namespace fs = std::filesystem;

using Duplicates = std::map<std::string, std::vector<std::string>>;

TEST(KeymapFile, DecodesTheFileFormat) {
    auto file = KeymapFile::decode("\xEF\xBB\xBF{\"version\": 1, \"comment\": [1, 2],\n"
                                   " \"bindings\": {\"Shift+CMD+F5\": \"copy\", \"F6\": \"nothing\"}}");
    ASSERT_TRUE(file.has_value()) << file.error().describe();
    EXPECT_EQ(file->version, 1);
    EXPECT_EQ(file->bindings, (std::map<std::string, std::string>{{"Shift+CMD+F5", "copy"}, {"F6", "nothing"}}));

    const std::pair<const char*, DecodingError::Kind> bad[] = {
        {"", DecodingError::Kind::dataCorrupted},
        {"{\"version\":1,\"bindings\":{}", DecodingError::Kind::dataCorrupted},
        {"[]", DecodingError::Kind::typeMismatch},
        {"{\"bindings\":{}}", DecodingError::Kind::keyNotFound},
        {"{\"version\":1}", DecodingError::Kind::keyNotFound},
        {"{\"version\":\"1\",\"bindings\":{}}", DecodingError::Kind::typeMismatch},
        {"{\"version\":1.5,\"bindings\":{}}", DecodingError::Kind::typeMismatch},
        {"{\"version\":1,\"bindings\":[]}", DecodingError::Kind::typeMismatch},
        {"{\"version\":1,\"bindings\":{\"F5\":5}}", DecodingError::Kind::typeMismatch},
    };
    for (const auto& [text, kind] : bad) {
        auto result = KeymapFile::decode(text);
        ASSERT_FALSE(result.has_value()) << text;
        EXPECT_EQ(result.error().kind, kind) << text;
    }

    auto back = KeymapFile::decode(file->encoded());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, *file);
}

TEST(KeymapFile, AmbiguousChords) {
    KeymapFile file{1, {{"cmd+shift+a", "markNone"}, {"shift+cmd+A", "markAll"}, {"F5", "copy"}, {"bad+", "x"}}};
    auto ambiguous = file.ambiguousChords();
    ASSERT_EQ(ambiguous.size(), 1u);
    EXPECT_EQ(ambiguous.at(*KeyChord::parse("cmd+shift+a")), (std::vector<std::string>{"cmd+shift+a", "shift+cmd+A"}));
}

TEST(KeymapFile, DuplicateBindingKeysFromTheRawText) {
    const std::pair<std::string, Duplicates> rows[] = {
        {R"({"version":1,"bindings":{"F3":"a","F4":"x","F3":"b"}})", {{"F3", {"a", "b"}}}},
        {R"({"version":1,"bindings":{"F3":"a","F3":7}})", {{"F3", {"a"}}}},
        // Names are compared after escapes: \u0033 is the digit 3.
        {R"({"bindings":{"F3":"a","F\u0033":"b"}})", {{"F3", {"a", "b"}}}},
        {R"({"bindings":{"\ud83d\ude00":"a","\uD83D\uDE00":"b"}})", {{"\xF0\x9F\x98\x80", {"a", "b"}}}},
        // Repeated outside "bindings": not reported; nested values are skipped whole.
        {R"({"version":1,"version":2,"x":{"F3":"a","F3":"b"},"bindings":{"F3":{"q":["}",{"]":1}]},"F4":"c"}})", {}},
        // Every top-level "bindings" object contributes.
        {R"({"bindings":{"F3":"a"}, "bindings":{"F3":"b"}})", {{"F3", {"a", "b"}}}},
        {"\xEF\xBB\xBF{\"bindings\":{\"F3\":\"a\",\"F3\":\"b\"}}", {{"F3", {"a", "b"}}}},
        // Invalid bytes read as U+FFFD.
        {"{\"bindings\":{\"\xFF\":\"a\",\"\xFE\":\"b\"}}", {{"\xEF\xBF\xBD", {"a", "b"}}}},
        // Bytes after the top-level object are not looked at.
        {R"({"bindings":{"F3":"a","F3":"b"}} trailing {)", {{"F3", {"a", "b"}}}},
        // Text the scanner does not accept gives nothing.
        {R"(["bindings"])", {}},
        {R"({"bindings":{"F3":"a","F3":"b)", {}},
        {R"({"bindings":{"F3":"a","F3":"b"})", {}},
        {R"({"bindings":{"F3":"\x","F3":"b"}})", {}},
        {R"({"bindings":{"F3":"\ud83d","F3":"b"}})", {}},
        {R"({"bindings":{"F3":"\ude00","F3":"b"}})", {}},
        {R"({"bindings":{"F3":"\u12","F3":"b"}})", {}},
        {R"({"bindings":{"F3":"a","F3":"b",}})", {}},
        {R"({"bindings":{"F3":,"F3":"b"}})", {}},
        {R"({"bindings":{"F3":[1,2,"F3":"b"}})", {}},
        {"", {}},
    };
    for (const auto& [text, expected] : rows) EXPECT_EQ(KeymapFile::duplicateBindingKeys(text), expected) << text;

    auto members = BindingKeyScanner::scan(R"({ "bindings" : { "F3" : "a\"\\\/\n" , "F4" : true } })");
    ASSERT_TRUE(members.has_value());
    EXPECT_EQ(*members, (std::vector<BindingKeyScanner::Member>{{"F3", "a\"\\/\n"}, {"F4", std::nullopt}}));
}

namespace ZORVIK_UNITY_ID {

class KeymapFileReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("zorvik-keymap-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string write(const std::string& text) {
        auto path = (folder_ / "keymap.json").string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static std::string contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path folder_;
    const Keymap& preset = Keymap::builtInPreset();
};

KeyChord chord(std::string_view text) { return *KeyChord::parse(text); }

TEST_F(KeymapFileReaderTest, AHandWrittenFileLoads) {
    auto path = write(
        "{\n"
        "  \"version\": 1,\n"
        "  \"bindings\": {\n"
        "    \"F5\": \"move\",\n"
        "    \"Shift+Ctrl+X\": \"copy\",\n"
        "    \"cmd+opt++\": \"markAll\",\n"
        "    \"cmd+shift+.\": \"toggleHiddenEntries\",\n"
        "    \"ctrl+\\u00e4\": \"help\"\n"
        "  }\n"
        "}\n");
    auto report = KeymapFileReader::read(path, preset);
    EXPECT_TRUE(report.usedFile());
    EXPECT_EQ(report.keymap.command(chord("F5")), CommandID::move);
    EXPECT_EQ(report.keymap.command(chord("shift+ctrl+x")), CommandID::copy);
    EXPECT_EQ(report.keymap.command(chord("cmd+opt++")), CommandID::markAll);
    EXPECT_EQ(report.keymap.command(chord("ctrl+\xC3\xA4")), CommandID::help);
    EXPECT_EQ(report.keymap.command(chord("cmd+shift+c")), CommandID::copy);  // from the preset
    EXPECT_TRUE(report.unknownLines.empty());
    EXPECT_TRUE(report.ambiguousChords.empty());
    EXPECT_TRUE(report.duplicateKeys.empty());
}

TEST_F(KeymapFileReaderTest, ProblemsAreReportedAndTheFileIsLeftAlone) {
    struct Row {
        const char* name;
        std::string text;
        bool used;  // the file still makes the map
        std::optional<KeymapFileProblem> problem;
    };
    const Row rows[] = {
        {"duplicate keys", R"({"version":1,"bindings":{"F5":"move","F5":"trash"}})", true, std::nullopt},
        {"unknown command", R"({"version":1,"bindings":{"F5":"teleport","F6":"copy"}})", true, std::nullopt},
        {"bad chord", R"({"version":1,"bindings":{"F5":"move","hyper+x":"copy"}})", false,
         KeymapError::badChord("hyper+x")},
        {"version", R"({"version":2,"bindings":{}})", false, KeymapError::unsupportedVersion(2)},
        {"not JSON", "version = 1\n[bindings]\nF5 = move\n", false, std::nullopt},
        {"wrong type", R"({"version":1,"bindings":{"F5":["move"]}})", false, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto path = write(row.text);
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);

        auto report = KeymapFileReader::read(path, preset);
        EXPECT_TRUE(report.fileExists);
        EXPECT_EQ(report.usedFile(), row.used);
        if (row.problem) {
            EXPECT_EQ(report.problem, row.problem);
        }
        if (!row.used) {
            EXPECT_TRUE(report.problem.has_value());
            EXPECT_EQ(report.keymap, preset);
        }

        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(contents(path), row.text);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    }

    auto duplicate = KeymapFileReader::read(write(rows[0].text), preset);
    EXPECT_EQ(duplicate.duplicateKeys, (Duplicates{{"F5", {"move", "trash"}}}));
    auto unknown = KeymapFileReader::read(write(rows[1].text), preset);
    EXPECT_EQ(unknown.unknownLines, (std::vector<RawKeymapLine>{{"F5", "teleport"}}));
    EXPECT_EQ(unknown.keymap.command(chord("F5")), CommandID::copy);
    auto notJSON = KeymapFileReader::read(write(rows[4].text), preset);
    ASSERT_TRUE(notJSON.problem.has_value());
    EXPECT_TRUE(std::holds_alternative<DecodingError>(*notJSON.problem));
}

TEST_F(KeymapFileReaderTest, MissingFileAndThingsThatAreNotFiles) {
    auto missing = KeymapFileReader::read((folder_ / "absent.json").string(), preset);
    EXPECT_FALSE(missing.fileExists);
    EXPECT_FALSE(missing.problem.has_value());
    EXPECT_EQ(missing.keymap, preset);

    auto dir = KeymapFileReader::read(folder_.string(), preset);
    EXPECT_EQ(dir.problem, KeymapFileProblem(KeymapReadError{EISDIR}));

    // A FIFO in the file's place must not block the reader.
    auto fifo = (folder_ / "fifo.json").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto report = KeymapFileReader::read(fifo, preset);
    EXPECT_EQ(report.problem, KeymapFileProblem(KeymapReadError{EINVAL}));
    EXPECT_EQ(report.keymap, preset);
}

}  // namespace ZORVIK_UNITY_ID
