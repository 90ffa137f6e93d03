#pragma once
// The temporary files that failed editor saves left on SFTP servers, one per target, so that the
// next save of the target removes the old one first. In memory only; one per process, shared by
// every editor. Thread-safe.

#include "FileKitCore/Paths/FSPath.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace zorvik::fileops {
class LeftoverLedger;
}

namespace zorvik::commands {

class SaveLeftovers {
public:
    // `ledger`: the launch's leftover ledger, with which saves record the placeholders and
    // temporary files they make, so that the next launch finds them after a crash.
    explicit SaveLeftovers(std::shared_ptr<fileops::LeftoverLedger> ledger = {}) : ledger_(std::move(ledger)) {}
    const std::shared_ptr<fileops::LeftoverLedger>& ledger() const { return ledger_; }

    // Records `temp` for `target`, replacing an earlier entry.
    void remember(const filekitcore::FSPath& temp, const filekitcore::FSPath& target);
    std::optional<filekitcore::FSPath> pending(const filekitcore::FSPath& target) const;
    void forget(const filekitcore::FSPath& target);

    // ".zorv-" + exactly 16 lower-case hexadecimal digits + ".tmp".
    static bool isTempName(std::string_view name);

private:
    const std::shared_ptr<fileops::LeftoverLedger> ledger_;
    mutable std::mutex mutex_;
    std::unordered_map<filekitcore::FSPath, filekitcore::FSPath> temps_;
};

}  // namespace zorvik::commands
