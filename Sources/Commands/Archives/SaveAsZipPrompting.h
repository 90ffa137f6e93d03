#pragma once
// The window's question before marked entries are packed into a new ZIP archive: the folders the
// archive may go to, each with a proposed name, and the answer with the name as typed, the chosen
// folder and the protection. Main thread only.

#include "ArchiveFS/Writing/ZipProtection.h"
#include "FileKitCore/Paths/FSPath.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::commands {

struct SaveAsZipRequest {
    struct Target {
        enum class Role : std::uint8_t { otherSide, filesFolder };

        Role role = Role::otherSide;
        filekitcore::FSPath folder;
        std::string suggestedName;

        // "Gegenseite: /a/b" or "Ordner der Dateien: /a/b".
        std::string title() const;
        bool operator==(const Target&) const = default;
    };

    std::vector<Target> targets;  // at most two: the other side first, then the files' folder
    std::int64_t itemCount = 0;
    std::int64_t hiddenCount = 0;

    // "Versteckte Einträge im ZIP (etwa .env oder .git): N"; none without hidden entries.
    std::optional<std::string> hiddenNote() const;
    bool operator==(const SaveAsZipRequest&) const = default;
};

struct SaveAsZipAnswer {
    std::string name;        // as typed: neither trimmed nor extended
    std::size_t target = 0;  // index into the request's targets
    bool wantsPassword = false;
    std::optional<archivefs::ZipProtection> protection;  // none without a password or with an empty one

    // `password` is none when protection was not asked for; an empty one sets `wantsPassword`
    // without a protection. The text is copied into a passphrase of its own at once.
    SaveAsZipAnswer(std::string name, std::size_t target, std::optional<std::string_view> password,
                    archivefs::ZipEncryption encryption);
};

class SaveAsZipPrompting {
public:
    virtual ~SaveAsZipPrompting() = default;
    // Answers once on the main thread: none when the user cancelled or no sheet could be shown.
    virtual void askSaveAsZip(const SaveAsZipRequest& request,
                              std::function<void(std::optional<SaveAsZipAnswer>)> answer) = 0;
};

}  // namespace zorvik::commands
