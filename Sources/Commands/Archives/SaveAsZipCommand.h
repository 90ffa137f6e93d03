#pragma once
// "Als ZIP sichern…": packs the entries selected in the active pane (local, on a server or inside
// an opened archive) into one new ZIP archive, in the folder shown on the other side or in the
// folder of the entries. Surveys the sources before asking, suggests a free name per target, asks
// through the window's save-as-ZIP sheet, checks the answer, asks before replacing a file and
// submits one queued job whose plan holds the ZIP row and the rows of what is left out. The
// command itself writes nothing. Every file-system call runs on a worker; the flow continues on
// the main thread.

#include "Commands/Archives/SaveAsZipPrompting.h"
#include "Commands/Command.h"
#include "FileOps/Extraction/ArchiveTransferPlan.h"
#include "FileOps/Planning/OperationPlan.h"
#include "FileOps/ZipPacking/ZipPackTypes.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvik::filekitcore {
class FileSystem;
}

namespace zorvik::commands {

namespace SaveAsZipText {
std::string jobTitle(const std::string& name);
std::string replaceTitle(const std::string& name);
std::string incomplete(const std::vector<std::string>& names);
std::string collision(const std::vector<std::string>& names);
}  // namespace SaveAsZipText

namespace SaveAsZipCommand {

using Role = SaveAsZipRequest::Target::Role;

struct OfferedTarget {
    Role role = Role::otherSide;
    filekitcore::FSPath folder;
    bool operator==(const OfferedTarget&) const = default;
};

// The one command, bound to Shift+F5 by default.
const std::vector<Command>& all();

bool isEnabled(const CommandContext& context);
void run(const CommandContext& context, WorkspaceStore& store, CommandCompletion done);

// The other side's folder, then the entries' own folder, each unless it cannot take the ZIP.
std::vector<OfferedTarget> targets(const CommandContext& context);
// The name, or "stem N.zip" for the first free N up to 9999, else the name. Blocks.
std::string freeName(const std::string& name, const filekitcore::FSPath& folder, filekitcore::FileSystem& fs);
// The typed name made fit for a ZIP; none when refused.
std::optional<std::string> normalizedName(std::string_view text);
// Whether `path` is one of `paths`, or for a local path another hard link of a local one. Blocks.
bool isOneOf(const std::vector<filekitcore::FSPath>& paths, const filekitcore::FSPath& path);
fileops::OperationPlan makePlan(
    const fileops::ZipPackManifest& manifest,
    const std::vector<std::pair<filekitcore::ArchiveID, fileops::ArchiveTransferPlan::Skipped>>& skippedInArchives,
    const filekitcore::FSPath& destination, filekitcore::CommitMode mode);

}  // namespace SaveAsZipCommand

}  // namespace zorvik::commands
