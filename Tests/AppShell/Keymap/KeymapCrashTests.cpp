// A key map save killed at its steps, and the next load after it: a key map file stands at every
// moment, the old file reaches the Trash under its own name, and what the killed save left is
// cleared without touching anything else.

#include "KeymapTesting.h"

#include "FileKitCore/Uuid.h"
#include "LocalFS/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using namespace testing;
using commands::CommandID;
using commands::KeyChord;

constexpr const char* handEdited = "{\"version\": 1, \"bindings\": {\"cmd+opt+shift+k\": \"quickConnect\"}}\n";

// Sets the time an entry was last written `age` back.
void age(const fs::path& path, std::chrono::seconds by) {
    const auto then = std::chrono::system_clock::now() - by;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(then.time_since_epoch()).count();
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class KeymapCrash : public KeymapStorageTest {
public:
    std::string killAtPoint(const std::string& point) const { return killSaveChild(data, point); }
    // The original place the trash recorded for its only entry, and that entry's bytes.
    std::pair<std::string, std::string> onlyTrashed() const {
        const auto files = trashed();
        if (files.size() != 1) return {"entries: " + std::to_string(files.size()), {}};
        const auto info = readAt(data / "Trash" / "info" / (files[0].filename().string() + ".trashinfo"));
        const auto from = info.find("Path=");
        const auto to = info.find('\n', from);
        return {from == std::string::npos ? info : info.substr(from + 5, to - from - 5), readAt(files[0])};
    }
    static std::string uuid() { return filekitcore::Uuid::random().upperText(); }
};

TEST_F(KeymapCrash, AKillAfterTheNewFileTookTheNameLeavesItAndTheNextLoadTrashesTheOldOne) {
    write(handEdited);
    ASSERT_EQ(killAtPoint("placed"), "placed\n");
    ASSERT_TRUE(fs::exists(file)) << "no key map file after the kill";
    const std::string saved = canonical({{"cmd+opt+shift+j", "markAll"}});
    EXPECT_EQ(read(), saved);

    const auto keymap = storage->load();
    EXPECT_EQ(keymap.command(*KeyChord::parse("cmd+opt+shift+j")), CommandID::markAll);
    EXPECT_EQ(storage->loadError(), std::nullopt);
    EXPECT_EQ(read(), saved);
    EXPECT_TRUE(strays().empty());
    const auto [recorded, bytes] = onlyTrashed();
    EXPECT_EQ(recorded, localfs::Trash::encodePath(file.string()));
    EXPECT_EQ(bytes, handEdited);
}

TEST_F(KeymapCrash, AKillBeforePlacingKeepsTheOldFileAndItsTemporaryGoesWhenStale) {
    write(handEdited);
    ASSERT_EQ(killAtPoint("written"), "written\n");
    EXPECT_EQ(read(), handEdited);
    auto left = strays();
    ASSERT_EQ(left.size(), 1u);
    const fs::path temporary = file.parent_path() / left[0];

    // A fresh one is a save at work; only once it is older than any save takes is it the kill's.
    (void)storage->load();
    EXPECT_EQ(strays(), left);
    age(temporary, std::chrono::seconds(120));
    // Beside it, names the save never makes and entries that are no regular file stay.
    const auto folder = file.parent_path();
    const std::string id = uuid();
    std::string lower = id;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::vector<fs::path> kept = {
        folder / (".keymap.json." + lower + ".tmp"), folder / (".keymap.json." + id + ".tmp.bak"),
        folder / (".keymap.json." + id.substr(1) + ".tmp"), folder / ("keymap.json." + id + ".tmp"),
        folder / (".settings.json." + id + ".tmp")};
    for (const auto& path : kept) {
        writeAt(path, "mine");
        age(path, std::chrono::seconds(120));
    }
    const fs::path folderNamed = folder / (".keymap.json." + uuid() + ".tmp");
    fs::create_directory(folderNamed);
    const fs::path linkNamed = folder / (".keymap.json." + uuid() + ".tmp");
    fs::create_symlink(root / "elsewhere", linkNamed);
    age(linkNamed, std::chrono::seconds(120));

    (void)storage->load();
    EXPECT_FALSE(fs::exists(temporary));
    for (const auto& path : kept) EXPECT_EQ(readAt(path), "mine") << path;
    EXPECT_TRUE(fs::is_directory(folderNamed));
    EXPECT_TRUE(fs::is_symlink(linkNamed));
    EXPECT_EQ(read(), handEdited);
    EXPECT_TRUE(trashed().empty());
}

TEST_F(KeymapCrash, AnOldFileLeftAsideGoesToTheTrashOrBackInPlace) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& aside)> make;
        std::string fileAfter;
        bool trashedOld;
    };
    const std::string newer = canonical({{"cmd+opt+shift+j", "markAll"}});
    const std::vector<Case> cases = {
        {"the new file in place", [&](const fs::path& aside) { write(newer); writeAt(aside, handEdited); }, newer, true},
        {"killed between the two renames", [&](const fs::path& aside) { writeAt(aside, handEdited); }, handEdited, false},
        {"a second name of the file in place",
         [&](const fs::path& aside) {
             write(handEdited);
             fs::create_hard_link(file, aside);
         },
         handEdited, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        fs::create_directories(file.parent_path());
        const fs::path aside = file.parent_path() / (".keymap.json." + uuid() + ".old");
        c.make(aside);
        (void)storage->load();
        EXPECT_EQ(read(), c.fileAfter);
        EXPECT_TRUE(strays().empty());
        if (c.trashedOld) {
            const auto [recorded, bytes] = onlyTrashed();
            EXPECT_EQ(recorded, localfs::Trash::encodePath(file.string()));
            EXPECT_EQ(bytes, handEdited);
        } else {
            EXPECT_TRUE(trashed().empty());
        }
    }
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
