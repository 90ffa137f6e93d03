#pragma once
// A key map storage over a fresh data folder of its own, which is also the XDG data folder of
// the process while the fixture lives, so that the real freedesktop.org home trash lies inside it.

#include "AppShell/Keymap/KeymapStorage.h"
#include "Commands/Keymap/KeymapFile.h"
#include "FileKitCore/AppSupportFolder.h"
#include "Support/BuildPaths.h"
#include "Support/ChildOutput.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zorvik::appshell::testing {

namespace fs = std::filesystem;

class KeymapStorageTest : public ::testing::Test {
public:
    void SetUp() override {
        char pattern[] = "/tmp/zorv-keymap-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        data = root / "data";
        fs::create_directories(data);
        if (const char* previous = std::getenv("XDG_DATA_HOME")) previousDataHome = previous;
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        storage = std::make_unique<KeymapStorage>(data);
        file = filekitcore::AppSupportFolder::url(data) / "keymap.json";
    }
    void TearDown() override {
        storage.reset();
        if (previousDataHome) ::setenv("XDG_DATA_HOME", previousDataHome->c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // A storage with some of its operations replaced; the trash stays the real one when unset.
    void useOperations(KeymapStorage::Operations operations) {
        storage = std::make_unique<KeymapStorage>(data, std::move(operations));
    }

    void write(const std::string& bytes) const { writeAt(file, bytes); }
    static void writeAt(const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    static std::string readAt(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string read() const { return readAt(file); }

    // What lies in the home trash's "files" folder, by name.
    std::vector<fs::path> trashed() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(data / "Trash" / "files", ec)) out.push_back(entry.path());
        return out;
    }
    // Names in the key map's folder other than keymap.json (temporary files left behind).
    std::vector<std::string> strays() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(file.parent_path(), ec))
            if (entry.path().filename() != "keymap.json") out.push_back(entry.path().filename().string());
        return out;
    }

    // Runs the save child over `dataFolder` until it names its point, kills it and reaps it;
    // answers the line it wrote.
    static std::string killSaveChild(const fs::path& dataFolder, const std::string& point) {
        return testsupport::childOutput({ZORVIK_KEYMAP_SAVE_CHILD, dataFolder.string(), point}, true);
    }

    // The preset with `chord` bound to `command`.
    static commands::Keymap presetWith(const std::string& chord, const commands::CommandID& command) {
        auto keymap = commands::Keymap::builtInPreset();
        keymap.bindings[*commands::KeyChord::parse(chord)] = command;
        return keymap;
    }
    // The canonical file text of `bindings` (version 1).
    static std::string canonical(std::map<std::string, std::string> bindings) {
        commands::KeymapFile file;
        file.bindings = std::move(bindings);
        return file.encoded();
    }

    fs::path root;
    fs::path data;
    fs::path file;
    std::optional<std::string> previousDataHome;
    std::unique_ptr<KeymapStorage> storage;
};

}  // namespace zorvik::appshell::testing
