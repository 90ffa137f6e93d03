#pragma once
// A row failure described by a cause instead of an errno: a source that was replaced
// after the user confirmed the preview, a finding of the archive extraction, or a change on a
// server whose outcome nobody knows.

#include "FileKitCore/Operations/ArchiveSkipReason.h"
#include "FileKitCore/Paths/FSPath.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::filekitcore {

class ArchiveExtractFinding {
public:
    enum class Kind : std::uint8_t {
        refused,                 // not extracted, by rule, for the carried reason
        tampered,                // the archive is damaged or has been manipulated
        archiveChanged,          // the archive changed while entries were copied out
        belowReserve,            // free space in the target fell below the kept reserve
        estimateDeclined,        // unpacked beyond its estimate; going on was declined
        quarantineNotSet,        // the quarantine mark could not be set; entry not created
        linkInPath,              // a folder on the way is a symbolic link; nothing written
        wrongPassword,           // asked for again at the next access
        wrongPasswordOrDamaged,  // asked for again at the next access
        encryptionNotSupported,  // the entry's encryption method is not supported
        folderRescued,           // a folder in the way was moved aside, to the carried name
    };

    static ArchiveExtractFinding refused(ArchiveSkipReason reason) {
        ArchiveExtractFinding f(Kind::refused);
        f.reason_ = reason;
        return f;
    }
    static ArchiveExtractFinding folderRescued(std::string rescuedName) {
        ArchiveExtractFinding f(Kind::folderRescued);
        f.rescuedName_ = std::move(rescuedName);
        return f;
    }
    static ArchiveExtractFinding tampered() { return ArchiveExtractFinding(Kind::tampered); }
    static ArchiveExtractFinding archiveChanged() { return ArchiveExtractFinding(Kind::archiveChanged); }
    static ArchiveExtractFinding belowReserve() { return ArchiveExtractFinding(Kind::belowReserve); }
    static ArchiveExtractFinding estimateDeclined() { return ArchiveExtractFinding(Kind::estimateDeclined); }
    static ArchiveExtractFinding quarantineNotSet() { return ArchiveExtractFinding(Kind::quarantineNotSet); }
    static ArchiveExtractFinding linkInPath() { return ArchiveExtractFinding(Kind::linkInPath); }
    static ArchiveExtractFinding wrongPassword() { return ArchiveExtractFinding(Kind::wrongPassword); }
    static ArchiveExtractFinding wrongPasswordOrDamaged() { return ArchiveExtractFinding(Kind::wrongPasswordOrDamaged); }
    static ArchiveExtractFinding encryptionNotSupported() { return ArchiveExtractFinding(Kind::encryptionNotSupported); }

    Kind kind() const { return kind_; }
    // The reason of a `refused` finding; none for every other case.
    std::optional<ArchiveSkipReason> reason() const { return reason_; }
    // The name a `folderRescued` folder now lies under; empty for every other case.
    const std::string& rescuedName() const { return rescuedName_; }

    // Payloads are only ever set for their own case: same case and equal payload.
    bool operator==(const ArchiveExtractFinding&) const = default;
    // The case's position, then the payload.
    std::size_t hashValue() const;

private:
    explicit ArchiveExtractFinding(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::optional<ArchiveSkipReason> reason_;
    std::string rescuedName_;
};

class FailureCause {
public:
    enum class Kind : std::uint8_t {
        sourceReplaced,  // the source was replaced between the confirmed preview and the row
        archive,         // a finding of the archive extraction
        outcomeUnknown,  // the server's reply was lost and a look did not tell: the paths to check
    };

    static FailureCause sourceReplaced() { return FailureCause(Kind::sourceReplaced); }
    static FailureCause outcomeUnknown(std::vector<FSPath> paths) {
        FailureCause c(Kind::outcomeUnknown);
        c.paths_ = std::move(paths);
        return c;
    }
    static FailureCause archive(ArchiveExtractFinding finding) {
        FailureCause c(Kind::archive);
        c.finding_ = std::move(finding);
        return c;
    }

    Kind kind() const { return kind_; }
    // The finding of an `archive` cause; none for `sourceReplaced`.
    const std::optional<ArchiveExtractFinding>& finding() const { return finding_; }
    // The entries to check of an `outcomeUnknown` cause; empty for the others.
    const std::vector<FSPath>& paths() const { return paths_; }

    bool operator==(const FailureCause&) const = default;
    std::size_t hashValue() const;

private:
    explicit FailureCause(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::optional<ArchiveExtractFinding> finding_;
    std::vector<FSPath> paths_;
};

}  // namespace zorvik::filekitcore

template <>
struct std::hash<zorvik::filekitcore::ArchiveExtractFinding> {
    std::size_t operator()(const zorvik::filekitcore::ArchiveExtractFinding& f) const noexcept { return f.hashValue(); }
};
template <>
struct std::hash<zorvik::filekitcore::FailureCause> {
    std::size_t operator()(const zorvik::filekitcore::FailureCause& c) const noexcept { return c.hashValue(); }
};
