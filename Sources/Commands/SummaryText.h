#pragma once
// German words for the outcome of file operations: errno sentences and names, the names of row
// actions and row states, why rows were skipped or failed, what an archive extraction found, the
// titles of operations and conflict kinds, the fixed notes of the end-of-job summary, and the one
// byte formatter of the product. Pure functions; the tables are built once and only read.

#include "FileOps/Engine/Journal.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::commands::SummaryText {

// Decimal units as the size column writes them, German decimal comma, the same for every locale:
// "Null Byte", "999 Byte", "1 kB", "1,5 MB" (GermanFormat::byteSize).
std::string bytes(std::int64_t count);

// One German sentence for an errno; the system's own message where no German one exists.
std::string errnoSentence(std::int32_t errnoValue);
// The symbolic name of an errno the summaries name ("EACCES"); none for any other number.
std::optional<std::string> errnoName(std::int32_t errnoValue);
// The sentence and " (NAME)", or " (errno N)" for a number without a name.
std::string errnoText(std::int32_t errnoValue);

std::string failureCauseText(const filekitcore::FailureCause& cause);
std::string archiveFindingText(const filekitcore::ArchiveExtractFinding& finding);
std::string archiveSkipText(filekitcore::ArchiveSkipReason reason);
std::string epermHint(filekitcore::EPERMCause cause);

// The name of a row's action ("Datei kopieren").
std::string form(fileops::PlannedAction::Form form);
// The title of a summary group ("Datei kopieren fehlgeschlagen: …").
std::string cause(const fileops::JobSummary::Cause& cause);
// The state word of a protocol row ("erledigt").
std::string state(const filekitcore::EntryState& state);
// What a sync row changed in the target: "angelegt: …" or "ersetzt: …"; none for other actions.
std::optional<std::string> changedTarget(const fileops::PlannedAction& action, const std::string& target);
// "Kopieren", "Verschieben", "Papierkorb", "Löschen", "Mehrfach-Umbenennen".
std::string operationTitle(fileops::OperationKind kind);
// The note on names that differ only in case, the names in the given order.
std::string caseTwinsLine(const std::vector<std::string>& names);
std::string syncNotRepeatedLine();
std::string replacedWithoutUndoLine();

}  // namespace zorvik::commands::SummaryText
