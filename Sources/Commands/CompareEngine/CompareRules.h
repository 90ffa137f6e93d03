#pragma once
// The pure decisions of a comparison: the state of a pair of entries, whether a row may carry a
// sync direction, the direction a new row proposes, and whether a folder name is a bundle.
// A sync never writes into an archive, so no direction is proposed toward an archive side.
// Any thread.

#include "Commands/Compare/CompareModel.h"
#include "FileKitCore/TimestampRule.h"

#include <optional>
#include <set>
#include <string_view>

namespace zorvik::filekitcore {
class FileSystem;
class FSPath;
}  // namespace zorvik::filekitcore

namespace zorvik::commands {

class ContentTypeService;

// Links and special files compared as what they are, not by size and time: a link by the bytes
// of its target (a loop and a link to a missing name alike), a FIFO, socket or device by its
// type and, for a device, its device numbers. Blocking; any thread.
struct CompareSpecialEntries {
    CompareSpecialEntries() = delete;

    // Whether the two entries are alike; none when they are not both links or both special
    // files, or when either cannot be read.
    static std::optional<bool> equal(filekitcore::FileSystem& fs, const filekitcore::FileItem& left,
                                     const filekitcore::FileItem& right, const filekitcore::FSPath& leftPath,
                                     const filekitcore::FSPath& rightPath);
};

struct CompareRules {
    CompareRules() = delete;

    // The sides whose roots lie inside an archive.
    using ArchiveSides = std::set<CompareSide>;

    // `contentEqual`: none when the contents were not compared, else whether they were equal (for
    // links and special files, what CompareSpecialEntries found).
    static CompareState state(const std::optional<filekitcore::FileItem>& left,
                              const std::optional<filekitcore::FileItem>& right, const filekitcore::TimestampRule& rule,
                              std::optional<bool> contentEqual);

    static bool mayHaveDirection(const CompareRow& row);
    static bool mayHaveDirection(const CompareRow& row, const ArchiveSides& archiveSides);
    static bool writesIntoArchive(CompareDirection direction, const ArchiveSides& archiveSides);

    static std::optional<CompareDirection> defaultDirection(const CompareRow& row, const filekitcore::TimestampRule& rule,
                                                            CompareDirectionMode mode);
    static std::optional<CompareDirection> defaultDirection(const CompareRow& row, const filekitcore::TimestampRule& rule,
                                                            CompareDirectionMode mode, const ArchiveSides& archiveSides);

    // Whether a folder of that name is a bundle, as the system's content types tell by its
    // extension. On Linux no folder type is a package, so the system's answer is always false.
    static bool isBundleName(std::string_view name);
    static bool isBundleName(std::string_view name, const ContentTypeService& types);
};

}  // namespace zorvik::commands
