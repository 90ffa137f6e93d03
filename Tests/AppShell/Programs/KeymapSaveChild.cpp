// Saves a key map over whatever file is there, as a launch of its own, and stops dead at a chosen
// step, so that the parent can kill it there and load after it.
//
//   AppShellKeymapSaveChild <data folder> <written|claimed|placed>
//
// "written": the new file is written beside the old one, nothing placed yet; "claimed" (only where
// the volume has neither exclusive rename nor hard links): an empty file holds the name and the
// new file is about to replace it; "placed": the new file has taken the name, the old one is
// about to go to the Trash. At the point the child writes
// the word and a line feed to its standard output and blocks; it exits 3 when the save ended first.

#include "AppShell/Keymap/KeymapStorage.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

[[noreturn]] void stopHere(const std::string& point) {
    const std::string line = point + "\n";
    (void)!::write(STDOUT_FILENO, line.data(), line.size());
    for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zorvik;
    if (argc != 3) return 64;
    const std::string point = argv[2];
    appshell::KeymapStorage::Operations operations;
    operations.trash = [point](const std::filesystem::path& entry, const std::filesystem::path& recordedAs) {
        if (point == "placed") stopHere(point);
        return appshell::KeymapStorage::systemTrash(entry, recordedAs);
    };
    operations.beforePlace = [point] {
        if (point == "written") stopHere(point);
    };
    operations.placeholderMade = [point] {
        if (point == "claimed") stopHere(point);
    };
    appshell::KeymapStorage storage(argv[1], std::move(operations));

    auto keymap = commands::Keymap::builtInPreset();
    keymap.bindings[*commands::KeyChord::parse("cmd+opt+shift+j")] = commands::CommandID::markAll;
    (void)storage.save(keymap, storage.readSnapshot().fingerprint, false);
    std::fprintf(stderr, "key map save child: the save ended before its point\n");
    return 3;
}
