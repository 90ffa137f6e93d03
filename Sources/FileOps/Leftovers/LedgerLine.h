#pragma once
// One line of a ledger file, the handles of the files this launch wrote, and the file format:
// ledger file names, encoding a list of lines into a file's bytes and decoding them back.
//
// A ledger file is UTF-8 JSON lines, each ended by a line feed, keys sorted, nothing escaped
// that need not be. An entry file holds one entry line; a job file a header line followed by
// appended reservation lines; the file of an ended job one line naming its backups' entry files.

#include "FileKitCore/Paths/EntryIdentity.h"
#include "FileKitCore/Uuid.h"
#include "FileOps/Leftovers/LeftoverEntry.h"
#include "FileOps/Leftovers/VolumeKey.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::fileops {

struct LedgerLine {
    // Covers the temporary names of one job on one volume, or the probes of one planning pass.
    struct JobHeader {
        std::string token;  // 16 lower-case hex digits
        VolumeKey volume;   // the volume's root
        std::vector<std::string> folders;  // relative to the volume root (absolute for a plain key)
        filekitcore::Uuid owner;

        bool operator==(const JobHeader&) const = default;
    };
    // One probe entry that planning created under a target name.
    struct Reservation {
        VolumeKey location;
        filekitcore::EntryIdentity identity;

        bool operator==(const Reservation&) const = default;
    };

    // Every line written has exactly one member; a line read may have none.
    std::optional<LeftoverEntry> entry;
    std::optional<JobHeader> job;
    std::optional<Reservation> reservation;
    // The names of the entry files (in the same folder) of the backups that jobs which have
    // ended kept for undo: no job of the launch is at work on them any more.
    std::optional<std::vector<std::string>> endedBackups;

    nlohmann::json encode() const;
    // None when a present member does not decode; a missing or null key is an absent member.
    static std::optional<LedgerLine> decode(const nlohmann::json& json);

    bool operator==(const LedgerLine&) const = default;
};

// The token as 16 lower-case hexadecimal digits, zero-padded.
std::string tokenText(std::uint64_t token);

// The bytes of a file holding these lines, each ended by a line feed; none when a line cannot be
// encoded (a text that is not UTF-8). No lines give no bytes.
std::optional<std::string> encodeLedgerLines(std::span<const LedgerLine> lines);
// The lines of a file's content: split at line feeds, empty pieces dropped, pieces that do not
// decode skipped.
std::vector<LedgerLine> decodeLedgerLines(std::string_view content);

inline constexpr std::string_view kLedgerFileSuffix = ".leftover";
inline constexpr std::string_view kRewriteFileSuffix = ".rewrite";

// "<OWNER>-<UNIQUE>.leftover" (or ".rewrite"), both UUIDs in canonical upper case.
std::string ledgerFileName(const filekitcore::Uuid& owner, const filekitcore::Uuid& unique, bool rewrite);

// What a name in the ledger folder tells; none when the name is no ledger file's.
struct LedgerFileName {
    filekitcore::Uuid owner;
    bool isRewrite = false;
    bool operator==(const LedgerFileName&) const = default;
};
std::optional<LedgerFileName> parseLedgerFileName(std::string_view name);

// The caller's handle to one entry file of its own.
struct EntryRecord {
    std::filesystem::path file;
    bool operator==(const EntryRecord&) const = default;
};

// The handle to one job file, with the values written into its header.
struct JobRecord {
    std::filesystem::path file;
    std::uint64_t token = 0;
    VolumeKey volume;
    std::vector<std::string> folders;
    bool operator==(const JobRecord&) const = default;
};

}  // namespace zorvik::fileops

template <>
struct std::hash<zorvik::fileops::EntryRecord> {
    std::size_t operator()(const zorvik::fileops::EntryRecord& record) const noexcept;
};
template <>
struct std::hash<zorvik::fileops::JobRecord> {
    std::size_t operator()(const zorvik::fileops::JobRecord& record) const noexcept;
};
