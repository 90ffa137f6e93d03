#include "FileOps/Leftovers/LeftoverServerSweep.h"

#include "FileKitCore/FileSystem.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/SweepSupport.h"

#include <algorithm>

namespace zorvik::fileops {

using filekitcore::EntryIdentity;
using filekitcore::FileKind;
using filekitcore::FSEndpoint;
using filekitcore::FSPath;
using filekitcore::Uuid;
using sweep::FolderNames;

LeftoverServerSweep::LeftoverServerSweep(std::shared_ptr<LeftoverLedger> ledger, std::shared_ptr<filekitcore::FileSystem> fileSystem,
                                         filekitcore::SFTPConnectionID connection, LeftoverServer server)
    : ledger_(std::move(ledger)), fileSystem_(std::move(fileSystem)), connection_(connection), server_(std::move(server)) {}

std::int64_t LeftoverServerSweep::run(const std::unordered_set<Uuid>& liveOwners) const { return sweep(&liveOwners); }

std::int64_t LeftoverServerSweep::runOwnParked() const { return sweep(nullptr); }

std::int64_t LeftoverServerSweep::sweep(const std::unordered_set<Uuid>* liveOwners) const {
    if (!ledger_->isArmed()) return 0;
    std::int64_t removed = 0;
    for (const auto& file : ledger_->storedFiles()) {
        if (file.isRewrite) continue;
        const bool own = file.owner == ledger_->owner();
        const bool deadOwner = !own && liveOwners != nullptr && !liveOwners->contains(file.owner);
        if (!own && !deadOwner) continue;  // never open a file of a live owner
        const auto lines = LeftoverLedger::lines(file.url);
        if (!lines || lines->empty()) continue;
        const LedgerLine& first = lines->front();

        if (first.entry) {
            const auto& entry = *first.entry;
            if (entry.kind != LeftoverKind::probe || entry.location.source != server_.source || !entry.identity ||
                !sharesHostKey(entry.location))
                continue;
            switch (sweepEmptyFile(entry.location.absolutePath, *entry.identity)) {
                case EmptyFile::removed:
                    ++removed;
                    ledger_->discardJobFile(file.url);
                    break;
                case EmptyFile::gone:
                    ledger_->discardJobFile(file.url);
                    break;
                case EmptyFile::kept:
                    break;
            }
        } else if (first.job) {
            // A job file of this launch only once its job has ended and parked it.
            if (own && !ledger_->isParked(file.url)) continue;
            if (sweepJob(first, removed)) ledger_->discardJobFile(file.url);
        }
    }
    return removed;
}

bool LeftoverServerSweep::sweepJob(const LedgerLine& header, std::int64_t& removed) const {
    const auto& job = *header.job;
    const auto token = sweep::readToken(job.token);
    // The host keys decide before anything is removed: a matching source alone is not enough.
    if (job.volume.source != server_.source || !token || !sharesHostKey(job.volume)) return false;

    bool keep = false;
    for (const auto& folderText : job.folders) {
        // A server key is used as it stands, never located through mount roots.
        const FSPath folder = serverPath(job.volume.sibling(folderText).absolutePath);
        const FolderNames found = sweep::tokenTemps(*fileSystem_, folder, *token, /*withoutSidecarPrefix=*/false);
        switch (found.kind) {
            case FolderNames::Kind::folderGone:
                break;
            case FolderNames::Kind::unreadable:
                keep = true;
                break;
            case FolderNames::Kind::names:
                for (const auto& name : found.names) {
                    const auto done = fileSystem_->removeFile(folder.appending(name));
                    if (done)
                        ++removed;
                    else if (!sweep::isGone(done.error()))
                        keep = true;
                }
                break;
        }
    }
    return !keep;
}

LeftoverServerSweep::EmptyFile LeftoverServerSweep::sweepEmptyFile(const std::string& absolutePath, const EntryIdentity& identity) const {
    const FSPath path = serverPath(absolutePath);
    const auto item = fileSystem_->stat(path);
    if (!item) return sweep::isGone(item.error()) ? EmptyFile::gone : EmptyFile::kept;
    const bool stillTheProbe =
        item->kind == FileKind::file && item->logicalSize == 0 && identity.size == 0 && item->modified == identity.modified;
    if (!stillTheProbe) return EmptyFile::gone;  // someone wrote to it or replaced it: it stays, the record goes
    const auto done = fileSystem_->removeFile(path);
    if (done) return EmptyFile::removed;
    return sweep::isGone(done.error()) ? EmptyFile::gone : EmptyFile::kept;
}

bool LeftoverServerSweep::sharesHostKey(const VolumeKey& key) const {
    if (!key.hostKeys) return false;
    return std::ranges::any_of(*key.hostKeys, [&](const std::string& hostKey) { return server_.hostKeys.contains(hostKey); });
}

FSPath LeftoverServerSweep::serverPath(const std::string& absolutePath) const {
    return FSPath(FSEndpoint::sftp(connection_), absolutePath);
}

}  // namespace zorvik::fileops
