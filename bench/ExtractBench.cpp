// Copying out of an archive through the job path (the copy-out plan with its budget and
// refusals, planning over the archive file system, the job's extraction with skip rows and
// stream order, the queue and the archive rows, standard durability) into a fresh folder,
// against `bsdtar -xf` into another folder on the same file system.
//
//   ExtractBench [--no] [ARCHIVE [TARGET]]
//
// Without an archive it makes a tar.gz and a zip of about 1000 files of mixed sizes (about
// 1 GiB in all) and measures both. Every question (the ratio question, going beyond an
// estimate) is answered yes, or no with --no. It prints one line per row (state and finding),
// the number of times the archive was opened, and two ratios to bsdtar: copying out of an
// archive a pane already shows (its index built), and opening, indexing and copying out at once.

#include "Platform/HeapPolicy.h"
#include "ArchiveFS/Backend/ArchiveFileSystem.h"
#include "ArchiveFS/Index/ArchiveIndexBuilder.h"
#include "ArchiveFS/Library/ArchivePassReader.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "BenchSupport.h"
#include "FileKitCore/RoutingFileSystem.h"
#include "FileOps/Engine/ArchiveRowHooks.h"
#include "FileOps/Extraction/ArchiveExtraction.h"
#include "FileOps/Extraction/ArchiveTransferPlan.h"
#include "FileOps/Planning/ConflictLedger.h"
#include "FileOps/Planning/Planner.h"
#include "FileOps/Queue/FileOperationQueue.h"
#include "LocalFS/LocalFS.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace zorvik;
using namespace zorvik::fileops;
using filekitcore::FSEndpoint;
using filekitcore::FSPath;
namespace fs = std::filesystem;

namespace {

bool yes = true;


// Forwards the rows to the extraction and reads the reader's open count before the queue closes it.
class CountingRows final : public ArchiveRowExecutor {
public:
    CountingRows(std::shared_ptr<ArchiveExtraction> ex, filekitcore::ArchiveID id) : ex_(std::move(ex)), id_(id) {}
    filekitcore::JournalEntry executeFromArchive(const PlannedEntry& entry, filekitcore::FileSystem& fs, UndoPolicy undo,
                                                 const filekitcore::ProgressCallback& progress,
                                                 const VolumeAttribution& attributor,
                                                 filekitcore::Durability durability) override {
        return ex_->executeFromArchive(entry, fs, undo, progress, attributor, durability);
    }
    void close() override {
        if (const auto* source = ex_->source(id_)) {
            auto reader = ex_->checkout(*source);
            opens = reader->openCount();
            ex_->checkin(std::move(reader), id_);
        }
        ex_->close();
    }
    int opens = 0;

private:
    std::shared_ptr<ArchiveExtraction> ex_;
    filekitcore::ArchiveID id_;
};

std::string stateText(const filekitcore::JournalEntry& row) {
    using Kind = filekitcore::EntryState::Kind;
    switch (row.state.kind()) {
        case Kind::done: return "done";
        case Kind::skipped: return "skipped";
        case Kind::failed: return "failed";
        case Kind::cancelled: return "cancelled";
        default: return "other";
    }
}

struct Timing {
    double open = -1;  // registering and indexing: what showing the archive in a pane costs
    double copy = -1;  // F5 on the shown archive: plan, queue, rows
};

// Opens the archive as a pane would, then copies its top level out into `target`.
Timing extract(const fs::path& archive, const fs::path& target, bool printRows) {
    auto local = std::make_shared<localfs::LocalFS>(nullptr);
    auto registry = std::make_shared<archivefs::ArchiveRegistry>();
    auto archiveFS = std::make_shared<archivefs::ArchiveFileSystem>(
        registry, local, archivefs::ArchiveIndexBuilder::PartialPolicy::standard(), std::chrono::seconds(1),
        std::chrono::milliseconds(250));
    auto routing = std::make_shared<filekitcore::RoutingFileSystem>(local, nullptr, archiveFS);
    auto queue = FileOperationQueue::make({});
    fs::create_directories(target);
    std::shared_ptr<CountingRows> counting;  // outlives the job, which lets go of its rows at the end
    std::optional<JobID> job;
    Timing timing;
    std::optional<filekitcore::ArchiveID> id;
    bool shown = false;
    timing.open = bench::secondsOf([&] {
        auto registered = registry->registerArchive(FSPath::local(archive.string()), archive, std::nullopt);
        if (!registered) return;
        id = *registered;
        shown = registry->index(*id, archivefs::ArchiveIndexBuilder::PartialPolicy::standard()).has_value();
    });
    if (!shown) return {};
    timing.copy = bench::secondsOf([&] {
        auto index = registry->index(*id, archivefs::ArchiveIndexBuilder::PartialPolicy::standard());
        auto info = registry->info(*id);
        if (!index || !info) return;
        std::vector<FSPath> sources;
        for (const auto* e : (*index)->entriesIn({})) sources.push_back(FSPath(FSEndpoint::archive(*id), "/" + e->name));
        std::vector<std::vector<std::string>> selection;
        for (const auto& s : sources) selection.push_back(s.components());
        auto transfer = ArchiveTransferPlan::make(**index, selection, info->format, registry->effectiveLimits(*id),
                                                  info->sizeAtOpen, true);
        if (!transfer) return;
        if (transfer->budget().ratioWarning && !yes) return;
        std::unordered_set<ArchiveSourceKey> excluded;
        for (const auto& s : transfer->skipped())
            excluded.insert({FSEndpoint::archive(*id), ArchiveSourceKey::bytesOf(s.path)});
        auto plan = Planner::plan(sources, FSPath::local(target.string()), OperationKind::copy, *routing, "",
                                  ConflictLedger(), {}, excluded, {});
        if (!plan) return;
        auto ex = ArchiveExtraction::make(*registry, {{*id, *info, *index}}, transfer->budget().reserveBytes(), false,
                                          [](const std::string&, std::int64_t) { return yes; });
        if (!ex) return;
        std::vector<std::pair<filekitcore::ArchiveID, ArchiveTransferPlan::Skipped>> skipped;
        for (const auto& s : transfer->skipped()) skipped.emplace_back(*id, s);
        auto ordered = (*ex)->ordered((*ex)->addingSkipRows(*plan, skipped, {}, sources, FSPath::local(target.string())));
        counting = std::make_shared<CountingRows>(*ex, *id);
        job = queue->submit(std::move(ordered), routing, {}, UndoPolicy::none(), false, counting);
        queue->awaitCompletion(*job);
    });
    if (!job) return {timing.open, -1};
    if (printRows) {
        if (auto journal = queue->journal(*job)) {
            for (const auto& result : journal->results) {
                if (!result) continue;
                std::string finding = result->failureCause ? " finding" : "";
                if (result->rawErrno) finding += " errno " + std::to_string(*result->rawErrno);
                std::printf("  %-9s %s%s\n", stateText(*result).c_str(), result->target.posix().c_str(), finding.c_str());
            }
        }
    }
    std::printf("archive opens: %d\n", counting ? counting->opens : -1);
    return timing;
}

void measure(const fs::path& archive, const fs::path& targets, bool printRows) {
    const fs::path ours = targets / "ours";
    const fs::path theirs = targets / "bsdtar";
    fs::remove_all(ours);
    fs::remove_all(theirs);
    ::sync();
    const Timing timing = extract(archive, ours, printRows);
    fs::create_directories(theirs);
    ::sync();
    const double bsdtar = bench::secondsOfCommand("cd '" + theirs.string() + "' && bsdtar -xf '" + archive.string() + "'");
    const std::string name = archive.filename().string();
    std::printf("open and index %s: %.3f s\n", name.c_str(), timing.open);
    bench::reportRatio(("copy out of shown " + name).c_str(), timing.copy, "bsdtar -xf", bsdtar);
    bench::reportRatio(("open, index and copy out " + name).c_str(),
                       timing.copy < 0 ? -1 : timing.open + timing.copy, "bsdtar -xf", bsdtar);
    fs::remove_all(ours);
    fs::remove_all(theirs);
}

}  // namespace

int main(int argc, char** argv) {
    platform::applyHeapPolicy();  // as the application runs
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args.front() == "--no") {
        yes = false;
        args.erase(args.begin());
    }
    const fs::path work = fs::temp_directory_path() / ("zorvik-extractbench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    if (!args.empty()) {
        const fs::path targets = args.size() > 1 ? fs::path(args[1]) / work.filename() : work;
        measure(fs::absolute(args[0]), targets, true);
        fs::remove_all(work);
        if (args.size() > 1) fs::remove_all(targets);
        return 0;
    }
    std::printf("making about 1000 files of mixed sizes (1 GiB in all) as tar.gz and zip ...\n");
    const fs::path tree = work / "tree";
    for (int i = 0; i < 1000; ++i) {
        const fs::path folder = tree / "data" / ("d" + std::to_string(i / 100));
        fs::create_directories(folder);
        // Mostly small files, every 50th a large one: about 1 GiB in all.
        const std::size_t size = i % 50 == 0 ? (std::size_t{50} << 20) : (std::size_t{1} << (8 + i % 12));
        bench::writeRandomFile(folder / ("f" + std::to_string(i)), size, static_cast<std::uint64_t>(i));
    }
    const fs::path tgz = work / "mixed.tar.gz";
    const fs::path zip = work / "mixed.zip";
    std::system(("cd '" + tree.string() + "' && bsdtar -czf '" + tgz.string() + "' data").c_str());
    std::system(("cd '" + tree.string() + "' && bsdtar --format zip -cf '" + zip.string() + "' data").c_str());
    fs::remove_all(tree);
    measure(tgz, work / "out", false);
    measure(zip, work / "out", false);
    fs::remove_all(work);
    return 0;
}
