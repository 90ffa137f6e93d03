#pragma once
// The kinds of write that a write-protected tab refuses, with their refusal texts.

#include "Commands/TransientStatus.h"

#include <array>
#include <cstdint>
#include <string>

namespace zorvik::commands {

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

}  // namespace zorvik::commands
