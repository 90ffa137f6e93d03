#pragma once
// The kinds of write that a write-protected tab refuses, with their refusal texts, and the rules
// that decide when a tab is protected and which command it refuses.

#include "Commands/TransientStatus.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace zorvik::commands {

struct CommandContext;
struct CommandID;
struct FSLocation;
struct PresentedError;

enum class WriteProtection : std::uint8_t {
    copy,
    move,
    makeDirectory,
    newFile,
    trash,
    deletePermanently,
    rename,
    batchRename,
    drop,
    undo,
    retry
};

inline constexpr std::array<WriteProtection, 11> allWriteProtections{
    WriteProtection::copy,   WriteProtection::move,          WriteProtection::makeDirectory,
    WriteProtection::newFile, WriteProtection::trash,        WriteProtection::deletePermanently,
    WriteProtection::rename, WriteProtection::batchRename,   WriteProtection::drop,
    WriteProtection::undo,   WriteProtection::retry};

// The German name of the command that writes, as the refusal names it.
std::string commandName(WriteProtection kind);
// "Schreibgeschützter Tab: {command} nicht möglich".
std::string hint(WriteProtection kind);
// The hint as a failure for 6 seconds.
TransientStatus status(WriteProtection kind);

// The kind of write that the tabs refuse for a command (the source tab is the active pane's
// active tab, the target tab the other pane's); none for a command they never refuse. Drop, undo
// and retry are never the answer: those writes name their kind themselves.
std::optional<WriteProtection> writeProtectionReason(const CommandID& command, bool sourceTabIsWriteProtected,
                                                     bool targetTabIsWriteProtected);
std::optional<WriteProtection> writeProtectionReason(const CommandID& command, const CommandContext& context);

// A tab counts as write-protected when its user flag is set or it shows a folder inside an archive.
bool isEffectivelyWriteProtected(bool userFlag, const FSLocation& location);

// Whether an error is exactly the refusal of a write-protected tab: the hint of one of the kinds
// as its title and nothing else. An error that also carries an errno, a path or a hint is not.
bool isWriteProtectionRefusal(const PresentedError& error);

}  // namespace zorvik::commands
