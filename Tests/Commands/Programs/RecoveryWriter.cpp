// Writes two crash copies of one editor binding over each other, without end, until it is
// killed: the parent kills it with SIGKILL at some moment and looks at what the folder holds.
//
//   CommandsRecoveryWriter <folder> <id> <text size>
//
// The two copies differ only in their text: `size` times "A", and `size` times "B". After each
// write the program writes one line feed to its standard output; it exits 2 when a write fails.

#include "Commands/Editor/EditorRecoveryStore.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    using namespace zorvik;
    if (argc != 4) return 2;
    const auto id = filekitcore::Uuid::parse(argv[2]);
    if (!id) return 2;
    const std::size_t size = std::stoul(argv[3]);
    const commands::EditorRecoveryStore store(argv[1]);
    commands::EditorRecoverySnapshot snapshots[2];
    for (int i = 0; i < 2; ++i) {
        snapshots[i].id = *id;
        snapshots[i].path = "/home/anna/notes.txt";
        snapshots[i].text.assign(size, i == 0 ? 'A' : 'B');
        snapshots[i].written = std::chrono::sys_days(std::chrono::year(2026) / 3 / 4);
    }
    for (unsigned long round = 0;; ++round) {
        if (!store.write(snapshots[round % 2])) return 2;
        if (::write(STDOUT_FILENO, "\n", 1) != 1) return 2;
    }
}
