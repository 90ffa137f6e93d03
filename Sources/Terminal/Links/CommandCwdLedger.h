#pragma once
// The folders in which the commands of a terminal session ran, by the output row at which each
// began, so that a link clicked in a command's output resolves against that command's folder.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::terminal {

class CommandCwdLedger {
public:
    struct Entry {
        std::int64_t row = 0;
        std::string cwd;
        bool operator==(const Entry&) const = default;
    };

    static constexpr std::size_t capacity = 512;

    // Oldest first; rows strictly increase along the list.
    const std::vector<Entry>& entries() const { return entries_; }

    // A row before the newest one starts the ledger over; the same row replaces it.
    void record(std::int64_t row, std::string cwd);
    // The folder of the newest command that began at or before the row.
    std::optional<std::string> cwd(std::int64_t atRow) const;
    void forget() { entries_.clear(); }

    bool operator==(const CommandCwdLedger&) const = default;

private:
    std::vector<Entry> entries_;
};

}  // namespace zorvik::terminal
