#pragma once
// Many entries of one folder examined by name in parts on the general pool.

#include "FileKitCore/EntryBatches.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileItem.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::fileops {

// The items of many names in one folder, read in parts at once: each examination is the kernel's
// work alone, and the parts share nothing but the folder. Every part goes to the general pool when
// the examination starts, so that the calling thread can do other work meanwhile; `finish` then
// takes every part no helper has started, so the caller never waits for a busy pool. A part the
// folder could not be read for leaves its names without items, as a single call does.
class PartedExamination {
public:
    static constexpr std::size_t kNamesPerPart = 1024;
    static constexpr std::size_t kMostParts = 4;

    PartedExamination(filekitcore::EntryBatches& batches, filekitcore::FSPath folder, std::vector<std::string> names);
    PartedExamination(PartedExamination&&) noexcept = default;
    PartedExamination& operator=(PartedExamination&&) = delete;
    // The helpers use the file system: they are waited for whatever happens.
    ~PartedExamination() {
        if (shared_) finish();
    }

    // The items in the order of the names.
    std::vector<std::optional<filekitcore::FileItem>> finish();

private:
    struct State;
    std::shared_ptr<State> shared_;
};

}  // namespace zorvik::fileops
