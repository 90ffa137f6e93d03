#pragma once
// The temporary files that failed editor saves left on SFTP servers, one per target, so that the
// next save of the target removes the old one first. In memory only; one per process, shared by
// every editor. Thread-safe.

#include "FileKitCore/Paths/FSPath.h"

#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace zorvik::commands {

class SaveLeftovers {
public:
    // Records `temp` for `target`, replacing an earlier entry.
    void remember(const filekitcore::FSPath& temp, const filekitcore::FSPath& target);
    std::optional<filekitcore::FSPath> pending(const filekitcore::FSPath& target) const;
    void forget(const filekitcore::FSPath& target);

    // ".zorv-" + exactly 16 lower-case hexadecimal digits + ".tmp".
    static bool isTempName(std::string_view name);

private:
    mutable std::mutex mutex_;
    std::unordered_map<filekitcore::FSPath, filekitcore::FSPath> temps_;
};

}  // namespace zorvik::commands
