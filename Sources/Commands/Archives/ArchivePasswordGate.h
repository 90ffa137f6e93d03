#pragma once
// The passphrase gate in front of every read of encrypted archive entries. It works out which of
// the entries lack a passphrase, tries the passphrases already proven for the archive, asks the
// user for the rest one entry at a time, checks each typed passphrase against the archive before
// accepting it, and records what it learns in the registry's passphrase store. Encrypted 7z
// content is refused, with the offer to open the whole archive in another application.
//
// No state of its own between calls. Main thread only; probes run on workers and stop when the
// waiting call or the prompt's pending check is cancelled.

#include "Commands/Archives/ArchiveTransferTexts.h"
#include "Commands/Jobs/RunnerWorkspace.h"
#include "FileKitCore/Paths/FSPath.h"

#include <functional>
#include <string>
#include <stop_token>
#include <vector>

namespace zorvik::archivefs {
struct ArchiveIndexEntry;
}

namespace zorvik::commands {
struct ArchiveServerCheckError;
}

namespace zorvik::commands::ArchivePasswordGate {

// `done(true)`: every encrypted regular file among the entries (hard links through their data
// entries) has a passphrase assigned, or there was none. `done(false)`: nothing may be read; the
// reason, where there is one to tell, is in the status line. Stopping `stop` ends the call with
// false and stops a running probe. Nothing is called once the store is gone.
// The status text of a failed server check of the archive named `name`.
std::string serverCheckText(const ArchiveServerCheckError& error, const std::string& name);

void unlock(const RunnerEnvironment& env, const filekitcore::ArchiveID& archive,
            std::vector<archivefs::ArchiveIndexEntry> entries, ArchivePasswordPurpose purpose,
            std::function<void(bool)> done, std::stop_token stop = {});

}  // namespace zorvik::commands::ArchivePasswordGate
