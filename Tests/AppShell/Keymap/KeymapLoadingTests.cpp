// Loading the key map file and taking snapshots of it: every kind of bad file, side by side.

#include "KeymapTesting.h"

#include "Platform/Log.h"

#include <sys/stat.h>

#include <functional>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using namespace testing;
using commands::CommandID;
using commands::Keymap;
using commands::KeyChord;
using Kind = KeymapFingerprint::Kind;
using Reason = KeymapProblem::Reason::Kind;

constexpr const char* freeChord = "cmd+opt+shift+k";

struct LoadCase {
    const char* name;
    std::function<void(KeymapStorageTest&)> arrange;
    // The load: the error text (or a part of it, for system texts) and whether the file applied.
    std::optional<std::string> loadError;
    bool errorIsPart = false;
    bool applies = false;
    // The snapshot.
    Kind fingerprint = Kind::missing;
    enum class State { missing, valid, discarded, warning } state = State::missing;
    Reason reason = Reason::invalid;
    std::string reasonPart;
};

class KeymapLoading : public KeymapStorageTest {};

TEST_F(KeymapLoading, EveryKindOfFileLoadsAndSnapshotsAsItShould) {
    ASSERT_FALSE(Keymap::builtInPreset().command(*KeyChord::parse(freeChord)));
    const std::string bom = "\xEF\xBB\xBF";
    auto text = [](std::string bytes) { return [bytes](KeymapStorageTest& t) { t.write(bytes); }; };
    const std::vector<LoadCase> cases = {
        {"no file", [](KeymapStorageTest&) {}, {}, false, false, Kind::missing, LoadCase::State::missing, Reason::invalid, ""},
        {"dangling link",
         [](KeymapStorageTest& t) {
             fs::create_directories(t.file.parent_path());
             fs::create_symlink("/nowhere/keymap.json", t.file);
         },
         {}, false, false, Kind::missing, LoadCase::State::discarded, Reason::danglingLink, "/nowhere/keymap.json"},
        {"link loop",
         [](KeymapStorageTest& t) {
             fs::create_directories(t.file.parent_path());
             fs::create_symlink("keymap.json", t.file);
         },
         {}, false, false, Kind::missing, LoadCase::State::discarded, Reason::danglingLink, "keymap.json"},
        {"folder", [](KeymapStorageTest& t) { fs::create_directories(t.file); }, "EISDIR", true, false, Kind::unreadable,
         LoadCase::State::discarded, Reason::unreadable, "EISDIR"},
        {"fifo",
         [](KeymapStorageTest& t) {
             fs::create_directories(t.file.parent_path());
             ASSERT_EQ(::mkfifo(t.file.c_str(), 0600), 0);
         },
         "EINVAL", true, false, Kind::unreadable, LoadCase::State::discarded, Reason::unreadable, "EINVAL"},
        {"5 MiB", text(std::string(5u << 20, ' ')), "EFBIG", true, false, Kind::unreadable, LoadCase::State::discarded,
         Reason::unreadable, "EFBIG"},
        {"empty", text(""), "Die Datei ist kein gültiges JSON.", false, false, Kind::bytes, LoadCase::State::discarded,
         Reason::invalid, "Die Datei ist kein gültiges JSON."},
        {"binary garbage", text(std::string("\x00\xff\x13PK\x03\x04", 8)), "Die Datei ist kein gültiges JSON.", false,
         false, Kind::bytes, LoadCase::State::discarded, Reason::invalid, "kein gültiges JSON"},
        {"invalid UTF-8 in a chord", text("{\"version\":1,\"bindings\":{\"cmd+\xC3\x28\":\"quickConnect\"}}"),
         "Die Datei ist kein gültiges JSON.", false, false, Kind::bytes, LoadCase::State::discarded, Reason::invalid,
         "kein gültiges JSON"},
        {"array", text("[1,2]"), "Die Datei hat die falsche Form.", false, false, Kind::bytes,
         LoadCase::State::discarded, Reason::invalid, "falsche Form"},
        {"no bindings", text("{\"version\":1}"), "Das Feld „bindings“ fehlt.", false, false, Kind::bytes,
         LoadCase::State::discarded, Reason::invalid, "„bindings“ fehlt"},
        {"number as command", text("{\"version\":1,\"bindings\":{\"cmd+k\":5}}"),
         "Das Feld „bindings.cmd+k“ hat den falschen Typ.", false, false, Kind::bytes, LoadCase::State::discarded,
         Reason::invalid, "falschen Typ"},
        {"version 2", text("{\"version\":2,\"bindings\":{}}"), "unsupportedVersion(2)", false, false, Kind::bytes,
         LoadCase::State::discarded, Reason::invalid, "unsupportedVersion(2)"},
        {"bad chord", text("{\"version\":1,\"bindings\":{\"cmd+nokey\":\"quickConnect\"}}"), "badChord(\"cmd+nokey\")",
         false, false, Kind::bytes, LoadCase::State::discarded, Reason::invalid, "badChord"},
        {"byte order mark", text(bom + "{\"version\":1,\"bindings\":{\"cmd+opt+shift+k\":\"quickConnect\"}}"), {}, false,
         true, Kind::bytes, LoadCase::State::valid, Reason::invalid, ""},
        {"unknown command", text("{\"version\":1,\"bindings\":{\"cmd+opt+shift+u\":\"frobnicate\"}}"), {}, false, true,
         Kind::bytes, LoadCase::State::valid, Reason::invalid, ""},
        {"extra field", text("{\"version\":1,\"zeta\":0,\"alpha\":true,\"bindings\":{}}"), {}, false, true, Kind::bytes,
         LoadCase::State::warning, Reason::invalid, ""},
        {"repeated key",
         text("{\"version\":1,\"bindings\":{\"cmd+opt+shift+k\":\"quickConnect\",\"cmd+opt+shift+k\":\"markAll\"}}"), {},
         false, true, Kind::bytes, LoadCase::State::warning, Reason::invalid, ""},
        {"two spellings", text("{\"version\":1,\"bindings\":{\"cmd+opt+shift+k\":\"quickConnect\",\"shift+cmd+opt+k\":\"markAll\"}}"),
         {}, false, true, Kind::bytes, LoadCase::State::warning, Reason::invalid, ""},
        {"10,000 bindings",
         [](KeymapStorageTest& t) {
             std::map<std::string, std::string> bindings;
             for (char32_t c = 0x4E00; c < 0x4E00 + 10000; ++c) {
                 std::string key = "cmd+opt+";
                 key += static_cast<char>(0xE0 | (c >> 12));
                 key += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                 key += static_cast<char>(0x80 | (c & 0x3F));
                 bindings.emplace(std::move(key), "markAll");
             }
             t.write(canonical(bindings));
         },
         {}, false, true, Kind::bytes, LoadCase::State::valid, Reason::invalid, ""},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.arrange(*this);
        const auto before = storage->revision();
        const auto loaded = storage->load();
        EXPECT_EQ(storage->revision(), before + 1);
        if (!c.loadError) {
            EXPECT_EQ(storage->loadError(), std::nullopt);
        } else if (c.errorIsPart) {
            ASSERT_TRUE(storage->loadError());
            EXPECT_NE(storage->loadError()->find(*c.loadError), std::string::npos) << *storage->loadError();
            EXPECT_NE(storage->loadError()->find(file.string()), std::string::npos) << *storage->loadError();
        } else {
            EXPECT_EQ(storage->loadError(), c.loadError);
        }
        if (!c.applies) {
            EXPECT_EQ(loaded, Keymap::builtInPreset());
        }

        const auto snapshot = storage->readSnapshot();
        EXPECT_EQ(snapshot.fingerprint.kind, c.fingerprint);
        if (c.fingerprint == Kind::bytes) {
            EXPECT_EQ(snapshot.fingerprint.data, read());
        }
        EXPECT_EQ(storage->revision(), before + 1) << "a snapshot changes nothing";
        switch (c.state) {
        case LoadCase::State::missing: EXPECT_TRUE(snapshot.isMissing()); break;
        case LoadCase::State::valid:
            ASSERT_TRUE(snapshot.valid());
            EXPECT_EQ(*snapshot.valid(), loaded);
            break;
        case LoadCase::State::warning:
            ASSERT_TRUE(snapshot.problem() && snapshot.problem()->asWarning());
            EXPECT_EQ(snapshot.problem()->asWarning()->loaded, loaded);
            break;
        case LoadCase::State::discarded: {
            ASSERT_TRUE(snapshot.problem() && snapshot.problem()->asDiscarded());
            const auto& reason = snapshot.problem()->asDiscarded()->reason;
            EXPECT_EQ(reason.kind, c.reason);
            EXPECT_NE(reason.text.find(c.reasonPart), std::string::npos) << reason.text;
            EXPECT_TRUE(snapshot.unknownLines.empty());
            break;
        }
        }
        EXPECT_EQ(storage->hasOverride(), c.fingerprint != Kind::missing);
    }
}

TEST_F(KeymapLoading, AppliedFilesShowTheirUnknownLinesFieldsAndCandidates) {
    write("{\"version\":1,\"bindings\":{\"cmd+opt+shift+k\":\"quickConnect\",\"cmd+opt+shift+u\":\"frobnicate\"}}");
    auto loaded = storage->load();
    EXPECT_EQ(loaded.command(*KeyChord::parse(freeChord)), CommandID::quickConnect);
    auto snapshot = storage->readSnapshot();
    ASSERT_TRUE(snapshot.valid());
    EXPECT_EQ(snapshot.unknownLines, (std::vector<commands::RawKeymapLine>{{"cmd+opt+shift+u", "frobnicate"}}));

    write("{\"version\":1,\"zeta\":0,\"alpha\":true,\"bindings\":{}}");
    snapshot = storage->readSnapshot();
    ASSERT_TRUE(snapshot.problem() && snapshot.problem()->asWarning());
    EXPECT_EQ(snapshot.problem()->asWarning()->unknownFields, (std::vector<std::string>{"alpha", "zeta"}));
    EXPECT_TRUE(snapshot.problem()->asWarning()->ambiguous.empty());

    // One key written three times, and one chord spelled twice: the command in force comes
    // first, then the other known commands in order; unknown commands are left out.
    write("{\"version\":1,\"bindings\":{\"cmd+opt+shift+k\":\"quickConnect\",\"cmd+opt+shift+k\":\"markAll\","
          "\"cmd+opt+shift+k\":\"frobnicate\",\"cmd+opt+shift+j\":\"markNone\",\"shift+cmd+opt+j\":\"markAll\"}}");
    loaded = storage->load();
    EXPECT_EQ(storage->loadError(), std::nullopt);
    snapshot = storage->readSnapshot();
    ASSERT_TRUE(snapshot.problem() && snapshot.problem()->asWarning());
    const auto& warning = *snapshot.problem()->asWarning();
    EXPECT_TRUE(warning.unknownFields.empty());
    const auto k = *KeyChord::parse(freeChord);
    const auto j = *KeyChord::parse("cmd+opt+shift+j");
    ASSERT_EQ(warning.ambiguous.size(), 2u);
    // Which of the repeated values the decoder keeps is its own business; the one in force
    // (if known) leads, the rest follow in ascending order.
    auto expected = [&](const KeyChord& chord, std::vector<CommandID> known) {
        std::vector<CommandID> out;
        const auto inForce = loaded.command(chord);
        if (inForce) out.push_back(*inForce);
        for (const auto& id : known)
            if (!inForce || id != *inForce) out.push_back(id);
        return out;
    };
    const auto expectedK = expected(k, {CommandID::markAll, CommandID::quickConnect});
    const auto expectedJ = expected(j, {CommandID::markAll, CommandID::markNone});
    ASSERT_TRUE(loaded.command(j));
    EXPECT_EQ(warning.ambiguous.at(k), expectedK);
    EXPECT_EQ(warning.ambiguous.at(j), expectedJ);
}

TEST_F(KeymapLoading, LogsAndNoticesAsTheFileDeserves) {
    platform::setLogShowsPrivateForTesting(false);
    std::vector<platform::LogLine> lines;
    platform::LogCapture capture([&](const platform::LogLine& line) {
        if (line.subsystem == "quintaris.zorvik.app" && line.category == "keymap") lines.push_back(line);
    });
    std::vector<KeymapStorage::Property> told;
    auto subscription = storage->changes().subscribe([&](KeymapStorage::Property p) { told.push_back(p); });

    fs::create_directories(file);
    storage->load();
    fs::remove(file);
    write("{\"version\":2,\"bindings\":{}}");
    storage->load();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, platform::LogLevel::error);
    EXPECT_EQ(lines[0].message, "Keymap-Datei nicht lesbar, Vorlage bleibt: <private>");
    EXPECT_EQ(lines[1].level, platform::LogLevel::error);
    EXPECT_EQ(lines[1].message, "Keymap-Datei nicht anwendbar, Vorlage bleibt: unsupportedVersion(2)");

    // Bindings on chords the menu keeps: named in chord-text order, each spelling once.
    lines.clear();
    write(canonical({{"cmd+q", "quickConnect"}, {"cmd+c", "markAll"}, {freeChord, "markNone"}}));
    const auto loaded = storage->load();
    EXPECT_EQ(loaded.command(*KeyChord::parse(freeChord)), CommandID::markNone);
    EXPECT_EQ(storage->loadError(), std::nullopt);
    EXPECT_EQ(storage->shadowedNotice(), "Ohne Wirkung, das Menü hat Vorrang: Strg+C, Strg+Q");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "Keymap-Bindung ohne Wirkung, das Menue vergibt das Kuerzel fest: Strg+C, Strg+Q");

    // Two loads of a good file: the revision rises by two, and only the notice that went is told.
    write(canonical({{freeChord, "markNone"}}));
    told.clear();
    const auto revision = storage->revision();
    storage->load();
    storage->load();
    EXPECT_EQ(storage->revision(), revision + 2);
    EXPECT_EQ(told, (std::vector<KeymapStorage::Property>{KeymapStorage::Property::shadowedNotice,
                                                            KeymapStorage::Property::revision,
                                                            KeymapStorage::Property::revision}));
    platform::setLogShowsPrivateForTesting(std::nullopt);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
