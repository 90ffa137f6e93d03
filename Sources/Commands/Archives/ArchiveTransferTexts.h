#pragma once
// The texts of copying out of archives: passphrases, server checks and the copy-out gate.

#include "Commands/Archives/ArchivePasswordPrompting.h"
#include "FileKitCore/Operations/ArchiveSkipReason.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>


namespace zorvik::commands {

enum class ArchivePasswordPurpose : std::uint8_t { extract, compare };

namespace ArchivePasswordText {
std::string changed(const std::string& name);
std::string sevenZipNotSupported(const std::string& name);
std::string encryptionNotSupported(const std::string& name);
std::string unreadable(const std::string& name);
std::string needsPassword(const std::string& name);
std::string encryptedFiles(const std::vector<std::string>& names, ArchivePasswordPurpose purpose, std::size_t limit);
ArchivePasswordRequest request(const std::string& archiveName, const std::string& entryName, bool another);
}  // namespace ArchivePasswordText

namespace ArchiveStageText {
std::string unreachable(const std::string& name, std::optional<std::int32_t> errnoValue);
}

namespace ArchiveTransferText {
std::string tooManyEntries(std::int64_t limit);
std::string ratioMessage(const std::string& unpacked, const std::string& packed);
std::string innerRatioMessage(const std::string& unpacked, const std::string& packed);
// Refused entry counts in the order unsafe name, special, too deep, not extractable.
std::string skipped(const std::vector<std::int64_t>& countsByReason);
std::string beyondEstimateTitle(const std::string& name);
std::string beyondEstimateMessage(const std::string& size);
}  // namespace ArchiveTransferText

}  // namespace zorvik::commands
