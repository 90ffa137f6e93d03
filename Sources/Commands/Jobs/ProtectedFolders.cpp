#include "Commands/Jobs/ProtectedFolders.h"

#include "Commands/Undo/UndoRecord.h"
#include "FileKitCore/Concurrency/Deadline.h"
#include "FileKitCore/Operations/UndoStep.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "Platform/FileSystemTypes.h"
#include "VolumeTopology/MountInfo.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <variant>

#ifndef FS_CASEFOLD_FL
#define FS_CASEFOLD_FL 0x40000000
#endif

namespace zorvik::commands {

namespace {

using filekitcore::FSPath;
using volumetopology::MountInfo;
using Mounts = std::optional<std::vector<MountInfo>>;

std::vector<std::string> splitPath(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        if (end > start) parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Whether `prefix` is `text` or one of its ancestors, compared by whole components.
bool isPathPrefix(const std::string& prefix, const std::string& text) {
    if (prefix == "/") return !text.empty() && text.front() == '/';
    if (text.size() < prefix.size() || text.compare(0, prefix.size(), prefix) != 0) return false;
    return text.size() == prefix.size() || text[prefix.size()] == '/';
}

// The mount that holds an absolute path text, by the mount table alone: the deepest mount point
// above it, the later entry where one point holds several mounts.
const MountInfo* mountHolding(const std::string& text, const Mounts& mounts) {
    if (!mounts) return nullptr;
    const MountInfo* best = nullptr;
    std::size_t bestLength = 0;
    for (const MountInfo& mount : *mounts) {
        const std::string point = mount.mountPoint.posix();
        if (!isPathPrefix(point, text)) continue;
        if (best == nullptr || point.size() >= bestLength) {
            best = &mount;
            bestLength = point.size();
        }
    }
    return best;
}

// Only texts on local mounts are examined: a network mount can hang every call that reaches it.
bool mayExamine(const std::string& text, const Mounts& mounts) {
    const MountInfo* mount = mountHolding(text, mounts);
    return mount == nullptr || mount->isLocal;
}

std::string joined(const std::string& head, const std::string& name) {
    return head == "/" ? "/" + name : head + "/" + name;
}

std::string parentText(const std::string& head) {
    const auto slash = head.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return head.substr(0, slash);
}

std::string normalised(std::string_view component, bool fold) {
    std::string text = filekitcore::unicode::nfc(component);
    return fold ? filekitcore::unicode::caseFolded(text) : text;
}

std::vector<std::string> normalisedAll(const std::vector<std::string>& components, bool fold) {
    std::vector<std::string> out;
    out.reserve(components.size());
    for (const auto& c : components) out.push_back(normalised(c, fold));
    return out;
}

void addParent(std::vector<FSPath>& out, const FSPath& path) {
    if (auto parent = path.parent()) out.push_back(std::move(*parent));
}

// What one check learnt about one path; filled by the resolving thread as it goes.
struct Resolved {
    std::optional<ProtectedFolders::Resolution> resolution;
    std::optional<ProtectedFolders::DirectoryID> directory;
};

struct ResolutionBoard {
    std::mutex lock;
    std::vector<std::optional<Resolved>> done;
};

}  // namespace

ProtectedFolders::System ProtectedFolders::System::live() {
    System system;
    system.realPath = [](const std::string& path) -> std::optional<std::string> {
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
        if (!resolved) return std::nullopt;
        return std::string(resolved.get());
    };
    system.readLink = [](const std::string& path) -> std::optional<std::string> {
        char buffer[maxLinkBytes + 1];
        const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
        if (n <= 0 || static_cast<std::size_t>(n) > maxLinkBytes) return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(n));
    };
    system.directoryID = [](const std::string& path) -> std::optional<DirectoryID> {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
        return DirectoryID{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    };
    system.mounts = []() -> Mounts {
        auto mounts = MountInfo::allMounts();
        if (!mounts) return std::nullopt;
        return std::move(*mounts);
    };
    system.folds = &ProtectedFolders::liveFolds;
    return system;
}

bool ProtectedFolders::liveFolds(const std::string& head, const MountInfo* mount) {
    if (mount == nullptr) return true;
    const std::string& type = mount->fsTypeName;
    if (platform::isFatFileSystemType(type) || type == "cifs" || type == "smb3") return true;
    if (type != "ext4" && type != "f2fs") return false;
    const int fd = ::open(head.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return true;
    int flags = 0;
    const int rc = ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
    ::close(fd);
    if (rc != 0) return true;
    return (flags & FS_CASEFOLD_FL) != 0;
}

ProtectedFolders::ProtectedFolders() : ProtectedFolders(System::live()) {}

ProtectedFolders::ProtectedFolders(System system, filekitcore::Clock& clock)
    : system_(std::move(system)), clock_(&clock) {}

const ProtectedFolders& ProtectedFolders::shared() {
    static const ProtectedFolders instance;
    return instance;
}

std::optional<ProtectedFolders::Resolution> ProtectedFolders::resolveLocal(const FSPath& path,
                                                                          const Mounts& mounts) const {
    if (!path.isLocal() || !path.isAbsolute()) return std::nullopt;
    const auto& components = path.components();

    // The deepest ancestor that exists; the names below it wait.
    std::deque<std::string> pending;
    std::size_t depth = components.size();
    std::optional<std::string> head;
    while (true) {
        std::string text = "/";
        for (std::size_t i = 0; i < depth; ++i) text = joined(text, components[i]);
        if (!mayExamine(text, mounts)) return std::nullopt;
        head = system_.realPath(text);
        if (head) break;
        if (depth == 0) return std::nullopt;
        pending.push_front(components[depth - 1]);
        --depth;
    }

    Resolution resolution{std::move(*head), {}, true};
    int linksFollowed = 0;
    while (!pending.empty()) {
        std::string name = std::move(pending.front());
        pending.pop_front();
        if (name == ".") continue;
        if (name == "..") {
            if (!resolution.remainder.empty()) resolution.remainder.pop_back();
            else resolution.head = parentText(resolution.head);
            continue;
        }
        if (!resolution.remainder.empty()) {
            resolution.remainder.push_back(std::move(name));
            continue;
        }
        const std::string candidate = joined(resolution.head, name);
        if (!mayExamine(candidate, mounts)) return std::nullopt;
        if (auto canonical = system_.realPath(candidate)) {
            resolution.head = std::move(*canonical);
            continue;
        }
        auto link = system_.readLink(candidate);
        if (link && !link->empty() && link->size() <= maxLinkBytes && linksFollowed < maxLinks) {
            // Link texts are names as bytes, followed as they are.
            if (link->front() == '/') resolution.head = "/";
            auto parts = splitPath(*link);
            pending.insert(pending.begin(), parts.begin(), parts.end());
            ++linksFollowed;
            continue;
        }
        resolution.remainder.push_back(std::move(name));
    }
    resolution.fold = system_.folds(resolution.head, mountHolding(resolution.head, mounts));
    return resolution;
}

bool ProtectedFolders::hitAnyOf(const std::vector<FSPath>& folders,
                                const std::unordered_set<FSPath>& protectedFolders) const {
    const std::unordered_set<FSPath> paths(folders.begin(), folders.end());
    for (const FSPath& path : paths) {
        if (protectedFolders.contains(path)) return true;
    }
    auto anyLocal = [](const auto& set) {
        for (const FSPath& p : set)
            if (p.isLocal()) return true;
        return false;
    };
    if (!anyLocal(paths) || !anyLocal(protectedFolders)) return false;

    // Everything to resolve: the protected folders first, then the folders asked about.
    std::vector<FSPath> subjects;
    const std::size_t protectedCount = protectedFolders.size();
    subjects.reserve(protectedCount + paths.size());
    subjects.insert(subjects.end(), protectedFolders.begin(), protectedFolders.end());
    subjects.insert(subjects.end(), paths.begin(), paths.end());

    auto board = std::make_shared<ResolutionBoard>();
    board->done.resize(subjects.size());
    withDeadline(
        resolutionDeadline,
        [self = ProtectedFolders(system_, *clock_), subjects, board]() {
            const Mounts mounts = self.system_.mounts();
            for (std::size_t i = 0; i < subjects.size(); ++i) {
                Resolved resolved;
                if (subjects[i].isLocal() && subjects[i].isAbsolute()) {
                    resolved.resolution = self.resolveLocal(subjects[i], mounts);
                    if (resolved.resolution) resolved.directory = self.system_.directoryID(resolved.resolution->head);
                }
                std::lock_guard lock(board->lock);
                board->done[i] = std::move(resolved);
            }
            return true;
        },
        *clock_);
    std::vector<std::optional<Resolved>> done;
    {
        std::lock_guard lock(board->lock);
        done = board->done;
    }

    // A path's comparison key: its resolved, normalised spelling, or the path itself.
    auto keyOf = [&](std::size_t i) -> FSPath {
        const auto& resolved = done[i];
        if (!resolved || !resolved->resolution) return subjects[i];
        const Resolution& r = *resolved->resolution;
        std::vector<std::string> components = normalisedAll(splitPath(r.head), r.fold);
        for (const auto& name : r.remainder) components.push_back(normalised(name, r.fold));
        return FSPath::local(std::move(components), true);
    };
    auto identityOf = [&](std::size_t i) -> std::optional<FolderIdentity> {
        const auto& resolved = done[i];
        if (!resolved || !resolved->resolution || !resolved->directory) return std::nullopt;
        return FolderIdentity{*resolved->directory, normalisedAll(resolved->resolution->remainder, resolved->resolution->fold)};
    };

    std::unordered_set<FSPath> protectedKeys;
    std::vector<FolderIdentity> identities;
    for (std::size_t i = 0; i < protectedCount; ++i) {
        protectedKeys.insert(keyOf(i));
        if (auto identity = identityOf(i)) identities.push_back(std::move(*identity));
    }
    for (std::size_t i = protectedCount; i < subjects.size(); ++i) {
        if (protectedKeys.contains(keyOf(i))) return true;
        if (identities.empty()) continue;
        if (auto identity = identityOf(i)) {
            for (const FolderIdentity& known : identities)
                if (known == *identity) return true;
        }
    }
    return false;
}

std::vector<FSPath> ProtectedFolders::touchedFolders(const filekitcore::UndoStep& step) {
    using filekitcore::UndoStep;
    std::vector<FSPath> folders;
    std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, UndoStep::MoveBack>) {
                addParent(folders, s.from);
                addParent(folders, s.to);
            } else if constexpr (std::is_same_v<S, UndoStep::RestoreFromTrash>) {
                addParent(folders, s.trashURL);
                addParent(folders, s.original);
            } else if constexpr (std::is_same_v<S, UndoStep::RestoreBackup>) {
                addParent(folders, s.backup);
                addParent(folders, s.over);
            } else if constexpr (std::is_same_v<S, UndoStep::RevertHalfMove>) {
                addParent(folders, s.copy);
                addParent(folders, s.source);
                if (s.backup) addParent(folders, *s.backup);
            } else {
                addParent(folders, s.path);  // removeCreated, recreateDirectory
            }
        },
        step.value);
    return folders;
}

bool ProtectedFolders::undoIsRefused(const UndoRecord& record,
                                     const std::unordered_set<FSPath>& protectedFolders) const {
    std::vector<FSPath> touched;
    for (const UndoRow& row : record.rows) {
        if (!row.step) continue;
        auto folders = touchedFolders(*row.step);
        touched.insert(touched.end(), folders.begin(), folders.end());
        if (row.form == fileops::PlannedAction::Form::move) {
            addParent(touched, row.source);
            addParent(touched, row.target);
        }
    }
    if (touched.empty()) return false;
    return hitAnyOf(touched, protectedFolders);
}

}  // namespace zorvik::commands
