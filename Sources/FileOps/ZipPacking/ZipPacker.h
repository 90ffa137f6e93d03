#pragma once
// Packs marked entries (local, on a server or inside opened archives) into one new ZIP archive.
// The survey turns the selection into a manifest and refuses names that would clash; the body
// writer fills an output file its caller created under a hidden temporary name, one entry after
// the other, through the packers of single files; `pack` and `write` do the whole round trip.
// Everything here blocks on the file system and runs on worker threads. No state of its own.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Block.h"
#include "FileKitCore/Concurrency/Stream.h"
#include "FileOps/ZipPacking/ZipPackTypes.h"
#include "FileOps/ZipPacking/ZipTempLedger.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::archivefs {
class ArchiveWriter;
struct ZipProtection;
}  // namespace zorvik::archivefs

namespace zorvik::filekitcore {
class FileSystem;
}

namespace zorvik::fileops {

class ArchiveExtraction;

class ZipPacker {
public:
    template <class T>
    using Result = std::expected<T, filekitcore::AnyError>;
    using CaseTwins = ZipCaseTwins;
    // Counts bytes that were stored; fails to stop the packing.
    using Advance = std::function<Result<void>(std::int64_t)>;
    // The running byte total; false stops the work.
    using Progress = std::function<bool(std::int64_t)>;
    // unlink(2) in another form: 0 or nonzero.
    using Unlink = std::function<int(const std::string&)>;

    static constexpr std::size_t blockSize = 262'144;
    static constexpr std::string_view tempNamePrefix = ".zorv-zip-";
    static constexpr std::string_view tempNamePattern = "^\\.zorv-zip-[0-9a-f]{16}\\.tmp$";

    // MARK: Survey

    // Walks every source (each strictly below `base`) into a manifest; `via` reads server sources,
    // `archives` holds one selection per open archive that sources lie in.
    static std::expected<ZipPackManifest, ZipPackError> survey(const std::vector<filekitcore::FSPath>& sources,
                                                               const filekitcore::FSPath& base,
                                                               filekitcore::FileSystem* via,
                                                               const std::vector<ZipArchiveSelection>& archives,
                                                               std::stop_token stop = {});
    // Names that occur twice (not both folders) or that are files used as folders.
    static std::vector<std::string> collisions(const std::vector<ZipPackItem>& items);
    static std::vector<CaseTwins> caseTwins(const std::vector<ZipPackItem>& items);
    // Each component in NFC (bad bytes as U+FFFD), joined by "/"; a folder's name ends with "/".
    static std::string zipName(const std::vector<std::string>& components, bool isDirectory);
    // The file-type bits are neither a regular file, a folder nor a link.
    static bool isSkippedKind(std::uint16_t mode);
    // ".DS_Store", "._…" and "__MACOSX" are left out without a trace.
    static bool isSkippedName(std::string_view leaf);

    // MARK: Temporary names and spool files

    static std::string makeTempName();
    static bool isOwnTempName(std::string_view name);

    struct SpoolPlace {
        std::filesystem::path folder;
        std::optional<ZipTempLedger> ledger;  // none: no record
        Unlink unlink;                        // none: the system's unlink
    };

    // A scratch file whose name is removed right after it is created; `discard()` (also run by the
    // destructor) closes it and removes whatever is left.
    class Spool {
    public:
        static Result<std::unique_ptr<Spool>> open(const SpoolPlace& place);
        ~Spool();
        Spool(const Spool&) = delete;
        Spool& operator=(const Spool&) = delete;

        void discard();
        int fd() const { return fd_; }
        const std::string& path() const { return path_; }
        bool linked() const { return linked_; }
        const std::optional<ZipTempLedger::Record>& record() const { return record_; }

    private:
        Spool(int fd, std::string path, std::optional<ZipTempLedger> ledger)
            : fd_(fd), path_(std::move(path)), ledger_(std::move(ledger)) {}
        int fd_;
        std::string path_;
        bool linked_ = true;
        std::optional<ZipTempLedger> ledger_;
        std::optional<ZipTempLedger::Record> record_;
    };

    // MARK: Packing single files

    struct SpaceGuard {
        std::int64_t reserveBytes = 1'073'741'824;
        std::function<std::optional<std::int64_t>(const std::filesystem::path&)> freeSpace;
        std::int64_t checkEvery = 67'108'864;
    };

    struct Hooks {
        Unlink spoolUnlink;
        std::function<std::optional<filekitcore::AnyError>()> writeFault;  // asked once before finishing
    };

    // A local regular file, read by descriptor; returns its origin mark.
    static Result<std::optional<ZipQuarantine>> packLocalFile(const ZipPackItem& item,
                                                              archivefs::ArchiveWriter& writer,
                                                              const Advance& advance);
    // A server file from the chunks its file system delivers.
    static Result<void> packStreamed(const ZipPackItem& item, filekitcore::Stream<filekitcore::Block> chunks,
                                     archivefs::ArchiveWriter& writer, const Advance& advance,
                                     std::stop_token stop = {});
    // An entry of an opened archive through a pass reader of the job's extraction; an entry of
    // unknown size goes through a spool file first.
    static Result<void> packFromArchive(const ZipPackItem& item, const filekitcore::ArchiveID& id,
                                        std::int64_t position, const std::string& rawPath, bool encrypted,
                                        ArchiveExtraction* archive, archivefs::ArchiveWriter& writer,
                                        const SpoolPlace& spool, const Advance& advance, const Advance& reserve);

    static Result<std::optional<ZipQuarantine>> quarantineOfLink(const ZipPackItem& item);
    static Result<std::optional<ZipQuarantine>> quarantineOfDescriptor(int fd, const ZipPackItem& item);
    // Closes the current streamed entry; too little data is `changed`.
    static Result<void> finish(const ZipPackItem& item, archivefs::ArchiveWriter& writer);

    static std::optional<std::int64_t> estimate(const filekitcore::ArchiveID& id, std::int64_t position,
                                                const ArchiveExtraction* archive);
    // The manifest's bytes with the estimates of archive entries of unknown size; saturating.
    static std::int64_t estimatedBytes(const ZipPackManifest& manifest, const ArchiveExtraction* archive);
    static std::int32_t writeErrno(const filekitcore::AnyError& error);

    // MARK: Writing an archive

    struct BodyOptions {
        std::vector<std::filesystem::path> excluding;  // further files that must not be packed
        filekitcore::FileSystem* via = nullptr;
        ArchiveExtraction* archive = nullptr;
        std::optional<SpaceGuard> space;
        std::optional<ZipTempLedger> ledger;
        Hooks hooks;
        const archivefs::ZipProtection* protection = nullptr;
        Progress progress;
        std::stop_token stop;
    };

    // Fills `output`, a fresh empty file open for writing at `outputURL`; never closes it.
    static Result<ZipPackSummary> writeBody(const ZipPackManifest& manifest, int output,
                                            const std::filesystem::path& outputURL, const BodyOptions& options);

    // Survey and write in one call; sources inside opened archives fail in the survey.
    static Result<ZipPackSummary> pack(const std::vector<filekitcore::FSPath>& sources,
                                       const filekitcore::FSPath& base, const std::filesystem::path& to,
                                       const std::vector<std::filesystem::path>& excluding,
                                       filekitcore::FileSystem* via, const archivefs::ZipProtection* protection,
                                       const Progress& progress, std::stop_token stop = {});
    // Creates `to` (whose name must be a packer temporary name) exclusively, fills it and closes it;
    // removes it again on failure. The finished file stays under its temporary name.
    static Result<ZipPackSummary> write(const ZipPackManifest& manifest, const std::filesystem::path& to,
                                        const std::vector<std::filesystem::path>& excluding,
                                        filekitcore::FileSystem* via, ArchiveExtraction* archive,
                                        std::optional<SpaceGuard> space, const archivefs::ZipProtection* protection,
                                        const Progress& progress, std::stop_token stop = {});
};

}  // namespace zorvik::fileops
