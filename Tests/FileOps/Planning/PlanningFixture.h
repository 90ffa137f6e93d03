#pragma once
// A local target folder on disk with a planning context over the real backend, for the tests of
// naming, probes and preflight.

#include "FileKitCore/FileSystem.h"
#include "FileOps/Planning/Accumulator.h"
#include "FileOps/Planning/PlanningContext.h"
#include "LocalFS/LocalFS.h"
#include "Platform/TempFolder.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace zorvik::fileops::testing {

using namespace filekitcore;

struct LocalTarget {
    platform::testing::TempFolder temp;
    localfs::LocalFS fs{nullptr};
    Planner::Context context{fs, "ext4", OperationKind::copy, {}, {}, false, ProbeMode::reserveByCreate, false, nullptr};
    Planner::Accumulator accumulator;

    FSPath folder() const { return FSPath::local(temp.path().string()); }
    FSPath at(const std::string& name) const { return folder().appending(name); }
    void write(const std::string& name, const std::string& bytes = "") const {
        std::ofstream(temp.path() / name) << bytes;
    }
    // The names in the target folder.
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
            out.insert(entry.path().filename().string());
        return out;
    }
    // A walked source entry as the walk reports a file.
    WalkedEntry source(const std::string& posix) {
        auto item = fs.stat(FSPath::local(posix));
        return WalkedEntry{*item, FSPath::local(posix), {}, 0};
    }
};

inline WalkedEntry sourceEntry(FSPath path, FileKind kind = FileKind::file) {
    WalkedEntry entry;
    entry.item.name = path.lastComponent().value_or("");
    entry.item.kind = kind;
    entry.path = std::move(path);
    return entry;
}

}  // namespace zorvik::fileops::testing
