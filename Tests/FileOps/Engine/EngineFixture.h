#pragma once
// A temporary folder on disk with the real local backend (and its volume topology), a faulty
// decorator over it, and helpers that build planned rows from what is on disk.

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Uuid.h"
#include "FileOps/Leftovers/FakeLeftoverVolumes.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/LeftoverScope.h"
#include "FileOps/Planning/OperationPlan.h"
#include "LocalFS/LocalFS.h"
#include "Platform/TempFolder.h"
#include "FileOps/Support/FaultyFileSystem.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

namespace zorvik::fileops::testing {

using namespace filekitcore;

struct EngineFixture {
    platform::testing::TempFolder temp;
    localfs::LocalFS local{std::make_shared<volumetopology::VolumeTopologyCache>()};
    testsupport::FaultyFileSystem fs{local};

    FSPath at(const std::string& relative) const { return FSPath::local((temp.path() / relative).string()); }
    std::filesystem::path disk(const std::string& relative) const { return temp.path() / relative; }
    void write(const std::string& relative, const std::string& bytes) const {
        std::filesystem::create_directories(disk(relative).parent_path());
        std::ofstream(disk(relative), std::ios::binary | std::ios::trunc) << bytes;
    }
    void append(const std::string& relative, const std::string& bytes) const {
        std::ofstream(disk(relative), std::ios::binary | std::ios::app) << bytes;
    }
    std::string read(const std::string& relative) const {
        std::ifstream in(disk(relative), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    bool exists(const std::string& relative) const { return std::filesystem::exists(std::filesystem::symlink_status(disk(relative))); }
    // The names in a folder (the fixture's root by default), hidden ones included.
    std::set<std::string> names(const std::string& relative = "") const {
        std::set<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(temp.path() / relative))
            out.insert(entry.path().filename().string());
        return out;
    }
    // The engine's own hidden names in a folder.
    std::set<std::string> hiddenNames(const std::string& relative = "") const {
        std::set<std::string> out;
        for (const auto& name : names(relative))
            if (name.starts_with(".zorv-") || name.starts_with("._")) out.insert(name);
        return out;
    }
    // A row for the entry at `source` as it is on disk now.
    PlannedEntry row(PlannedAction action, const FSPath& source, const FSPath& target) {
        WalkedEntry walked;
        walked.path = source;
        if (auto item = local.stat(source)) walked.item = *item;
        return PlannedEntry{walked, target, std::move(action), std::nullopt};
    }
    PlannedEntry row(PlannedAction action, const std::string& source, const std::string& target) {
        return row(std::move(action), at(source), at(target));
    }
};

// An armed leftover ledger in a folder of its own, bound as the calling thread's leftover scope
// while the object lives. Every local path has a volume key.
struct LedgerScope {
    platform::testing::TempFolder root;
    std::shared_ptr<FakeLeftoverVolumes> volumes = [] {
        auto v = std::make_shared<FakeLeftoverVolumes>();
        v->mounts["/"] = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
        return v;
    }();
    std::shared_ptr<LeftoverLedger> ledger = std::make_shared<LeftoverLedger>(
        root.path(), Uuid::random(), volumes, [](int, LeftoverLedger::DurableSync) { return 0; });
    TaskContext::Scope scope{[this] {
        ledger->arm();
        return TaskContext::current().withValue(LeftoverScope{ledger, nullptr, JobID{1}});
    }()};

    std::size_t files() const { return ledger->storedFiles().size(); }
};

inline bool runningAsRoot() { return ::geteuid() == 0; }

}  // namespace zorvik::fileops::testing
