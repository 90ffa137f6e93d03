#include "LocalFS/Trash.h"

#include "LocalFS/WriteSupport.h"
#include "Platform/XdgFolders.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>

namespace zorvik::localfs {

namespace {

constexpr std::size_t maxNameBytes = 255;
const std::string infoSuffix = ".trashinfo";

std::string formatLocalTime(std::chrono::system_clock::time_point when) {
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    ::localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// "\040" and the like in /proc/self/mountinfo stand for the octal byte.
std::string unescapeMountField(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            int value = 0;
            bool octal = true;
            for (std::size_t k = 1; k <= 3; ++k) {
                char c = field[i + k];
                if (c < '0' || c > '7') octal = false;
                value = value * 8 + (c - '0');
            }
            if (octal) {
                out.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

bool isBelowOrEqual(const std::string& path, const std::string& folder) {
    if (folder == "/") return true;
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The device of a path, or of its nearest existing ancestor.
std::optional<dev_t> deviceOfNearest(std::string path) {
    for (;;) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) return st.st_dev;
        if (errno != ENOENT || path == "/" || path.empty()) return std::nullopt;
        auto slash = path.find_last_of('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

// Creates the folder (mode 0700) when missing; answers 0 or the errno. What is there must be a
// real folder.
int ensurePrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// Whether the entry is a real folder (not a link) of `uid` that neither its group nor others may write.
bool isPrivatelyOwned(const std::string& path, uid_t uid) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// mkdir -p with mode 0700 for the parts that are missing.
int ensureFolders(const std::string& path) {
    if (path.empty() || path == "/") return 0;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        if (int err = ensureFolders(path.substr(0, slash))) return err;
    }
    return ensurePrivateFolder(path);
}

struct TrashFolder {
    std::string path;  // the trash itself, holding "files" and "info"
    std::string base;  // what a relative Path= is relative to; empty: absolute paths
};

// The name tried the `attempt`-th time: the name itself, then "name.2", "name.3", … shortened at a
// character boundary so that the info file's name still fits.
std::string candidateName(const std::string& name, int attempt) {
    std::string suffix = attempt == 1 ? std::string() : "." + std::to_string(attempt);
    std::string base = name;
    while (!base.empty() && base.size() + suffix.size() + infoSuffix.size() > maxNameBytes) {
        base.pop_back();
        while (!base.empty() && (static_cast<unsigned char>(base.back()) & 0xC0) == 0x80) base.pop_back();
        if (!base.empty() && (static_cast<unsigned char>(base.back()) & 0x80)) base.pop_back();
    }
    return base + suffix;
}

enum class MoveOutcome { moved, otherDevice, failed };

}  // namespace

TrashEnvironment TrashEnvironment::system() {
    return TrashEnvironment{platform::systemEnvironment(), ::geteuid(), [] { return std::chrono::system_clock::now(); },
                            &Trash::mountPointOf};
}

Trash::Trash(TrashEnvironment environment) : environment_(std::move(environment)) {
    if (!environment_.environment) environment_.environment = platform::systemEnvironment();
    if (!environment_.now) environment_.now = [] { return std::chrono::system_clock::now(); };
    if (!environment_.topFolder) environment_.topFolder = &Trash::mountPointOf;
}

std::expected<std::string, int> Trash::mountPointOf(const std::string& folder) {
    std::ifstream table("/proc/self/mountinfo");
    if (!table) return std::unexpected(ENOENT);
    std::string line;
    std::string best;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        if (!(fields >> id >> parent >> device >> root >> mountPoint)) continue;
        mountPoint = unescapeMountField(mountPoint);
        if (isBelowOrEqual(folder, mountPoint) && mountPoint.size() >= best.size()) best = mountPoint;
    }
    if (best.empty()) return std::unexpected(ENOENT);
    return best;
}

std::string Trash::encodePath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == '.' || c == '~' || c == '/';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

std::expected<std::string, int> Trash::trash(const std::string& parent, const std::string& name,
                                             const std::string& recordedName) const {
    const std::string& shownName = recordedName.empty() ? name : recordedName;
    auto folder = openFolder(parent);
    if (!folder) return std::unexpected(folder.error());
    auto item = statAt(folder->get(), name);
    if (!item) return std::unexpected(item.error());
    char* resolved = ::realpath(parent.c_str(), nullptr);
    if (!resolved) return std::unexpected(errno);
    const std::string realParent = resolved;
    std::free(resolved);
    const std::string original = joined(realParent, shownName);

    // Moves the entry into one trash folder, trying free names; answers the new path.
    auto moveInto = [&](const TrashFolder& trash, MoveOutcome& outcome) -> std::expected<std::string, int> {
        outcome = MoveOutcome::failed;
        const std::string files = trash.path + "/files";
        const std::string info = trash.path + "/info";
        if (int err = ensurePrivateFolder(files)) return std::unexpected(err);
        if (int err = ensurePrivateFolder(info)) return std::unexpected(err);
        auto filesFD = openFolder(files);
        if (!filesFD) return std::unexpected(filesFD.error());
        auto infoFD = openFolder(info);
        if (!infoFD) return std::unexpected(infoFD.error());

        std::string recorded = original;
        if (!trash.base.empty()) recorded = trash.base == "/" ? original.substr(1) : original.substr(trash.base.size() + 1);
        const std::string content = "[Trash Info]\nPath=" + encodePath(recorded) +
                                    "\nDeletionDate=" + formatLocalTime(environment_.now()) + "\n";

        for (int attempt = 1; attempt < 10'000; ++attempt) {
            const std::string candidate = candidateName(shownName, attempt);
            const std::string infoName = candidate + infoSuffix;
            int fd = ::openat(infoFD->get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                return std::unexpected(errno);
            }
            auto infoFile = HeldEntry::adopt(UniqueFD(fd));
            if (!infoFile) {
                ::unlinkat(infoFD->get(), infoName.c_str(), 0);
                return std::unexpected(infoFile.error());
            }
            auto dropInfo = [&] { removeIfStillOurs(infoFD->get(), infoName, *infoFile); };
            std::size_t written = 0;
            while (written < content.size()) {
                ssize_t n = ::write(infoFile->fd(), content.data() + written, content.size() - written);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    int err = n < 0 ? errno : EIO;
                    dropInfo();
                    return std::unexpected(err);
                }
                written += static_cast<std::size_t>(n);
            }

            int err = renameNoReplace(folder->get(), name, filesFD->get(), candidate);
            if (lacksRenameFlag(err)) {
                err = statAt(filesFD->get(), candidate) ? EEXIST : renamePlain(folder->get(), name, filesFD->get(), candidate);
            }
            if (err == 0) {
                outcome = MoveOutcome::moved;
                return joined(files, candidate);
            }
            dropInfo();
            if (err == EEXIST || err == ENOTEMPTY) continue;  // a leftover without info: next name
            outcome = err == EXDEV ? MoveOutcome::otherDevice : MoveOutcome::failed;
            return std::unexpected(err);
        }
        return std::unexpected(EEXIST);
    };

    MoveOutcome outcome = MoveOutcome::failed;
    // The home trash, when the entry lies on its device.
    auto folders = platform::XdgFolders::fromEnvironment(environment_.environment);
    if (folders) {
        const std::string homeTrash = (folders->dataHome / "Trash").string();
        auto device = deviceOfNearest(homeTrash);
        if (device && *device == item->st_dev && !isBelowOrEqual(homeTrash, original)) {
            if (int err = ensureFolders(homeTrash)) return std::unexpected(err);
            auto moved = moveInto(TrashFolder{homeTrash, {}}, outcome);
            if (moved || outcome != MoveOutcome::otherDevice) return moved;
        }
    }

    // The trash at the top of the entry's own volume.
    auto top = environment_.topFolder(realParent);
    if (!top) return std::unexpected(top.error());
    const std::string uid = std::to_string(environment_.uid);
    const std::string shared = joined(*top, ".Trash");
    struct stat st {};
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const std::string mine = shared + "/" + uid;
        // Anyone may create folders in the shared trash: ours only counts when nobody else can
        // read into it or change it.
        if (ensurePrivateFolder(mine) == 0 && isPrivatelyOwned(mine, environment_.uid)) {
            auto moved = moveInto(TrashFolder{mine, *top}, outcome);
            if (moved) return moved;  // else the user's own trash folder below
        }
    }
    const std::string own = joined(*top, ".Trash-" + uid);
    if (int err = ensurePrivateFolder(own)) return std::unexpected(err);
    if (::lstat(own.c_str(), &st) != 0) return std::unexpected(errno);
    if (st.st_uid != environment_.uid) return std::unexpected(EACCES);
    return moveInto(TrashFolder{own, *top}, outcome);
}

std::expected<std::string, int> Trash::directoryFor(const std::string& path) const {
    if (path.empty() || path.front() != '/' || path == "/") return std::unexpected(EINVAL);
    const auto slash = path.find_last_of('/');
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    char* resolved = ::realpath(parent.c_str(), nullptr);
    if (!resolved) return std::unexpected(errno);
    const std::string realParent = resolved;
    std::free(resolved);
    const std::string original = joined(realParent, path.substr(slash + 1));
    struct stat st {};
    std::optional<dev_t> device;
    if (::lstat(original.c_str(), &st) == 0) device = st.st_dev;
    else device = deviceOfNearest(realParent);
    if (!device) return std::unexpected(ENOENT);

    auto folders = platform::XdgFolders::fromEnvironment(environment_.environment);
    if (folders) {
        const std::string homeTrash = (folders->dataHome / "Trash").string();
        auto homeDevice = deviceOfNearest(homeTrash);
        if (homeDevice && *homeDevice == *device && !isBelowOrEqual(homeTrash, original)) {
            if (int err = ensureFolders(homeTrash)) return std::unexpected(err);
            return homeTrash;
        }
    }
    auto top = environment_.topFolder(realParent);
    if (!top) return std::unexpected(top.error());
    const std::string uid = std::to_string(environment_.uid);
    const std::string shared = joined(*top, ".Trash");
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const std::string mine = shared + "/" + uid;
        if (ensurePrivateFolder(mine) == 0 && isPrivatelyOwned(mine, environment_.uid)) return mine;
    }
    const std::string own = joined(*top, ".Trash-" + uid);
    if (int err = ensurePrivateFolder(own)) return std::unexpected(err);
    if (::lstat(own.c_str(), &st) != 0) return std::unexpected(errno);
    if (st.st_uid != environment_.uid) return std::unexpected(EACCES);
    return own;
}

void Trash::forgetInfo(const std::string& parent, const std::string& name) {
    auto lastOf = [](std::string_view path) {
        const auto slash = path.rfind('/');
        return slash == std::string_view::npos ? path : path.substr(slash + 1);
    };
    auto parentOf = [](std::string_view path) {
        const auto slash = path.rfind('/');
        return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    };
    if (name.empty() || lastOf(parent) != "files") return;
    const std::string_view trash = parentOf(parent);
    const std::string_view trashName = lastOf(trash);
    const bool isTrash = trashName == "Trash" || trashName.starts_with(".Trash-") ||
                         (lastOf(parentOf(trash)) == ".Trash" && !trashName.empty() &&
                          trashName.find_first_not_of("0123456789") == std::string_view::npos);
    if (!isTrash) return;
    const std::string info = std::string(trash) + "/info/" + name + infoSuffix;
    struct stat st {};
    if (::fstatat(AT_FDCWD, info.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return;
    ::unlinkat(AT_FDCWD, info.c_str(), 0);
}

}  // namespace zorvik::localfs
