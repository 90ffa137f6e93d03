#pragma once
// The two places an archive entry's bytes come from: the job's pass reader standing at the
// entry's data, and a stash file that an earlier row wrote while the reader passed the entry.

#include "FileOps/Extraction/ArchiveExtractTypes.h"

#include <filesystem>

namespace zorvik::archivefs {
class ArchivePassReader;
}

namespace zorvik::fileops {

class PassReaderSource final : public ArchiveContentSource {
public:
    explicit PassReaderSource(archivefs::ArchivePassReader& reader) : reader_(reader) {}
    std::expected<std::size_t, filekitcore::AnyError> read(std::span<std::uint8_t> buffer) override;
    std::expected<void, filekitcore::AnyError> verifyUnchanged() override;

private:
    archivefs::ArchivePassReader& reader_;
};

// Reads a stash file; the archive it came from answers the change check.
class StashedContent final : public ArchiveContentSource {
public:
    // Takes the open descriptor; closes it when released.
    StashedContent(int descriptor, ArchiveContentSource& archive) : descriptor_(descriptor), archive_(archive) {}
    ~StashedContent() override;
    StashedContent(const StashedContent&) = delete;
    StashedContent& operator=(const StashedContent&) = delete;

    // Opens the stash file read-only; the errno on failure.
    static std::expected<int, filekitcore::AnyError> open(const std::filesystem::path& file);

    std::expected<std::size_t, filekitcore::AnyError> read(std::span<std::uint8_t> buffer) override;
    std::expected<void, filekitcore::AnyError> verifyUnchanged() override { return archive_.verifyUnchanged(); }

private:
    int descriptor_;
    ArchiveContentSource& archive_;
};

}  // namespace zorvik::fileops
