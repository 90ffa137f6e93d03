#pragma once
// Texts of the copies of server and archive files made for viewing and staging.

#include <cstdint>
#include <string>

namespace zorvik::filekitcore {
class AnyError;
}

namespace zorvik::commands {

namespace RemoteViewText {

// "Lade " + name + " zum Ansehen".
std::string jobTitle(const std::string& name);
std::string unavailable();
std::string fileIsChanging();
std::string linkUnresolvable();
std::string failed(const std::string& name, const std::string& reason = {});
std::string notEnoughSpace(const std::string& name, const std::string& needed, const std::string& free);
std::string stageInUse(const std::string& name);
std::string tooLargeForQuickLook();
std::string notAFile(const std::string& name);
// The question before downloading; sizes arrive worded, the count as "<n> Objekte".
std::string confirmTitle(const std::string& name, const std::string& size, const std::string& server);
std::string confirmTitleForCount(const std::string& count, const std::string& size, const std::string& server);
// The status-line text of any failure to copy the file for viewing or staging.
std::string message(const filekitcore::AnyError& error, const std::string& name);

}  // namespace RemoteViewText

namespace ArchiveViewText {

// Why an archive entry cannot be viewed.
enum class Block : std::uint8_t { unsafeName, special, notExtractable };
std::string blocked(Block block, const std::string& name);
std::string quarantineNotSet(const std::string& name);
std::string f3Card();
// The question before unpacking entries for viewing.
std::string confirmTitle(const std::string& name, const std::string& size, const std::string& archive);
std::string confirmTitleForCount(const std::string& count, const std::string& size, const std::string& archive);

}  // namespace ArchiveViewText

}  // namespace zorvik::commands
