#pragma once
// The window's password prompt for encrypted archive entries, as the password gate uses it: the
// request it shows and the answers of the check it runs on each submitted passphrase.

#include "FileKitCore/Paths/FSPath.h"

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

namespace zorvik::commands {

struct ArchivePasswordRequest {
    std::string title;
    std::string message;
    std::string archiveName;
    std::string entryName;
    bool isAnotherPassword = false;  // the archive already has a proven passphrase
    bool operator==(const ArchivePasswordRequest&) const = default;
};

// right: accepted, the prompt closes with success; wrong: the prompt stays open for another try;
// stop: reading is impossible, the prompt closes with failure.
enum class ArchivePasswordCheck : std::uint8_t { right, wrong, stop };

// Implemented by the password sheet; main thread only.
class ArchivePasswordPrompting {
public:
    // Called with each submitted text, which the check wraps at once and keeps nowhere; `stop` is
    // requested when the user cancels while the check runs. `answer` comes on the main thread.
    using Check = std::function<void(std::string_view typed, std::stop_token stop,
                                     std::function<void(ArchivePasswordCheck)> answer)>;

    virtual ~ArchivePasswordPrompting() = default;
    // Shows the prompt; `done(true)` only after a check answered right, `done(false)` after stop
    // or when the user cancelled. A new text is submitted only after the previous check answered.
    virtual void askPassword(const ArchivePasswordRequest& request, Check check, std::function<void(bool)> done) = 0;
};

// Opens a whole archive file with another application, where it lies on a server or inside
// another archive (the staging of view copies); main thread only.
class ArchiveFileOpening {
public:
    virtual ~ArchiveFileOpening() = default;
    virtual void openServerCopy(const filekitcore::FSPath& file) = 0;
    virtual void openInDefaultApp(const filekitcore::FSPath& insideArchive) = 0;
};

}  // namespace zorvik::commands
