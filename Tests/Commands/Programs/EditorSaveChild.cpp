// Saves a new text with the editor as a launch of its own and stops dead once a placeholder
// holds the chosen name, so that the parent can kill it there and sweep up after it.
//
//   CommandsEditorSaveChild <target file> <application support folder> <made|claimed>
//
// "made": right after the placeholder exists, before its identity is recorded; "claimed": once the
// placeholder is recorded, before the text takes the name. At the point the child writes the
// word and a line feed to its standard output and blocks; it exits 2 when something went wrong
// before and 3 when the save ended first.

#include "Commands/Editor/EditorSaver.h"
#include "Commands/Editor/SaveLeftovers.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Uuid.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/LeftoverStartup.h"
#include "FileOps/Leftovers/LeftoverVolumes.h"
#include "LocalFS/LocalFS.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

[[noreturn]] void stopHere(const std::string& point) {
    const std::string line = point + "\n";
    (void)!::write(STDOUT_FILENO, line.data(), line.size());
    for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zorvik;
    if (argc != 4) return 64;
    const auto target = filekitcore::FSPath::local(argv[1]);
    const std::filesystem::path support = argv[2];
    const std::string point = argv[3];

    auto local = std::make_shared<localfs::LocalFS>(std::make_shared<volumetopology::VolumeTopologyCache>());
    if (point == "made") local->placeholderMadeSeam = [point](const filekitcore::FSPath&) { stopHere(point); };
    if (point == "claimed") local->nameClaimedSeam = [point](const filekitcore::FSPath&) { stopHere(point); };

    auto volumes = std::make_shared<fileops::SystemLeftoverVolumes>();
    auto ledger = std::make_shared<fileops::LeftoverLedger>(fileops::LeftoverStartup::ledgerRoot(support),
                                                            filekitcore::Uuid::random(), volumes);
    const auto launch = fileops::LeftoverStartup::run(ledger, fileops::LeftoverStartup::lockRoot(support), local, volumes);
    if (!launch.lock || !ledger->isArmed()) return 2;

    const std::string text(1 << 20, 'T');
    const std::vector<std::uint8_t> data(text.begin(), text.end());
    const commands::EditorSaver saver(local, std::make_shared<commands::SaveLeftovers>(ledger));
    (void)saver.create(data, target, std::nullopt, false, std::nullopt, filekitcore::TaskContext::makeRoot());
    std::fprintf(stderr, "editor save child: the save ended before its point\n");
    return 3;
}
