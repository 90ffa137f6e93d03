#include "AppShell/Settings/Import/LegacyImport.h"

#include "AppShell/Settings/Import/ImportNotice.h"
#include "Commands/DialogRequests.h"
#include "Commands/Localization.h"
#include "FileKitCore/AppSupportFolder.h"
#include "FileKitCore/Text/EntryNameRules.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "FileKitCore/Uuid.h"
#include "LocalFS/XattrCopy.h"
#include "Platform/Log.h"
#include "Platform/UserDefaults.h"
#include "RemoteFS/Connections/ConnectionProfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

namespace zorvik::appshell {

namespace fs = std::filesystem;

static_assert(LegacyImport::tempPrefix.starts_with(filekitcore::EntryNameRules::internalPrefix));

namespace {

const platform::Log& importLog() {
    static const platform::Log log("quintaris.zorvik.app", "legacy-import");
    return log;
}

std::error_code errnoCode(int code) { return {code != 0 ? code : EIO, std::generic_category()}; }

// The path as the system calls take it: no trailing "/" unless it is the root.
std::string plain(const fs::path& path) {
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// The standardised components of a path, without the empty name a trailing "/" leaves.
std::vector<std::string> components(const fs::path& path) {
    std::vector<std::string> out;
    for (const auto& part : path.lexically_normal()) {
        if (!part.empty()) out.push_back(part.string());
    }
    return out;
}

struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    int release() {
        const int f = fd;
        fd = -1;
        return f;
    }
};

// The names in a folder, byte-exact, in ascending byte order.
std::expected<std::vector<std::string>, std::error_code> listNames(const fs::path& folder) {
    struct Closer {
        void operator()(DIR* d) const { ::closedir(d); }
    };
    std::unique_ptr<DIR, Closer> dir(::opendir(plain(folder).c_str()));
    if (!dir) return std::unexpected(errnoCode(errno));
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) return std::unexpected(errnoCode(errno));
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    std::ranges::sort(names);
    return names;
}

std::expected<std::string, std::error_code> readLink(const fs::path& path) {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(plain(path).c_str(), buffer.data(), buffer.size());
        if (n < 0) return std::unexpected(errnoCode(errno));
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        if (buffer.size() >= 65536) return std::unexpected(errnoCode(ENAMETOOLONG));
        buffer.resize(buffer.size() * 2);
    }
}

std::expected<void, std::error_code> makeLink(const std::string& destination, const fs::path& at) {
    if (::symlink(destination.c_str(), plain(at).c_str()) != 0) return std::unexpected(errnoCode(errno));
    return {};
}

std::expected<struct stat, std::error_code> statusOf(const fs::path& path) {
    struct stat st {};
    if (::lstat(plain(path).c_str(), &st) != 0) return std::unexpected(errnoCode(errno));
    return st;
}

// Clears immutable and append-only; links are never opened, failures are passed over.
void clearFlags(const fs::path& path, bool folder) {
    Descriptor fd(::open(plain(path).c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : 0)));
    if (fd.fd < 0) return;
    int flags = 0;
    if (::ioctl(fd.fd, FS_IOC_GETFLAGS, &flags) != 0) return;
    constexpr int sealing = FS_IMMUTABLE_FL | FS_APPEND_FL;
    if ((flags & sealing) == 0) return;
    flags &= ~sealing;
    (void)::ioctl(fd.fd, FS_IOC_SETFLAGS, &flags);
}

bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
    return filekitcore::unicode::caseFolded(a) == filekitcore::unicode::caseFolded(b);
}

// What importItem does once the checks have passed.
struct LinkPlan {
    std::string destination;
};
struct FilePlan {};
struct TreePlan {
    mode_t mode;
};
using Plan = std::variant<LinkPlan, FilePlan, TreePlan>;

}  // namespace

// ---- outcomes and reports ----

std::string LegacyImport::Outcome::word() const {
    switch (kind) {
    case Kind::failed: return "failed:" + reason;
    case Kind::copied: return "copied";
    case Kind::targetExists: return "targetExists";
    case Kind::sourceMissing: return "sourceMissing";
    }
    return {};
}

platform::DefaultsDictionary LegacyImport::Report::dictionary() const {
    return {
        {"keymap", keymap.word()},
        {"grammars", grammars.word()},
        {"profiles", profiles.word()},
        {"skipped", skippedEntries},
    };
}

std::optional<commands::PresentedError> LegacyImport::Report::failureNotice() const {
    using commands::localized;
    using commands::LocalizationValue;
    std::vector<std::string> names;
    if (keymap.isFailed()) names.push_back(localized("Tastenbelegung"));
    if (grammars.isFailed()) names.push_back(localized("eigene Grammatiken"));
    if (profiles.isFailed()) names.push_back(localized("gespeicherte Server"));
    if (names.empty()) return std::nullopt;
    commands::PresentedError notice;
    notice.title = localized("Die Übernahme aus der alten Version ist nicht ganz gelungen.");
    notice.hint = localized(LocalizationValue(
        "Nicht übernommen: %@. Zorvik versucht es nicht noch einmal. Kopieren Sie sie bei Bedarf von Hand; "
        "die Hilfe (Erste Schritte, Abschnitt Umstieg) sagt, wie.",
        {importnotice::andList(names)}));
    return notice;
}

LegacyImport::ProfileSource LegacyImport::ProfileSource::preferencesDomain(std::string domain, platform::EnvLookup env) {
    return {Kind::preferencesDomain, std::move(domain), {}, std::move(env)};
}

LegacyImport::ProfileSource LegacyImport::ProfileSource::storeFile(fs::path file) {
    return {Kind::storeFile, {}, std::move(file), {}};
}

// ---- errors ----

std::string LegacyImport::errnoName(int code) {
    switch (code) {
    case EPERM: return "EPERM";
    case ENOENT: return "ENOENT";
    case EIO: return "EIO";
    case EACCES: return "EACCES";
    case EEXIST: return "EEXIST";
    case EXDEV: return "EXDEV";
    case ENOTDIR: return "ENOTDIR";
    case EISDIR: return "EISDIR";
    case EINVAL: return "EINVAL";
    case ENOSPC: return "ENOSPC";
    case EROFS: return "EROFS";
    case ELOOP: return "ELOOP";
    case ENAMETOOLONG: return "ENAMETOOLONG";
    case ENOTEMPTY: return "ENOTEMPTY";
    case EDQUOT: return "EDQUOT";
    default: return "errno" + std::to_string(code);
    }
}

std::string LegacyImport::reason(const std::error_code& error) {
    const bool carriesErrno =
        error.category() == std::generic_category() || error.category() == std::system_category();
    if (!carriesErrno || error.value() == 0) return "EIO";
    return errnoName(error.value());
}

// ---- entries ----

LegacyImport::EntryKind LegacyImport::kind(const fs::path& path) {
    struct stat st {};
    if (::lstat(plain(path).c_str(), &st) != 0) {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR) return {EntryKind::Kind::missing, 0};
        return {EntryKind::Kind::unreadable, e != 0 ? e : EIO};
    }
    if (S_ISREG(st.st_mode)) return {EntryKind::Kind::file, 0};
    if (S_ISDIR(st.st_mode)) return {EntryKind::Kind::directory, 0};
    if (S_ISLNK(st.st_mode)) return {EntryKind::Kind::symbolicLink, 0};
    return {EntryKind::Kind::other, 0};
}

int LegacyImport::exclusiveRename(const fs::path& temp, const fs::path& target) {
    if (::renameat2(AT_FDCWD, plain(temp).c_str(), AT_FDCWD, plain(target).c_str(), RENAME_NOREPLACE) == 0) return 0;
    return errno != 0 ? errno : EIO;
}

std::expected<void, std::error_code> LegacyImport::defaultCopyFile(const fs::path& from, const fs::path& to) {
    // Non-blocking and without following a link, so that whatever took the file's place cannot hang
    // the copy; only a regular file is read.
    Descriptor in(::open(plain(from).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.fd < 0) return std::unexpected(errnoCode(errno));
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) return std::unexpected(errnoCode(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(errnoCode(EINVAL));
    Descriptor out(::open(plain(to).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0) return std::unexpected(errnoCode(errno));

    if (::ioctl(out.fd, FICLONE, in.fd) != 0) {
        bool ranged = true;
        for (;;) {
            const ssize_t n = ::copy_file_range(in.fd, nullptr, out.fd, nullptr, 1 << 30, 0);
            if (n > 0) continue;
            if (n == 0) break;
            const int e = errno;
            if (e == EINTR) continue;
            // A file system or kernel that cannot copy ranges between these two files.
            if (e == EXDEV || e == EINVAL || e == ENOSYS || e == EOPNOTSUPP || e == EBADF) {
                ranged = false;
                break;
            }
            return std::unexpected(errnoCode(e));
        }
        if (!ranged) {
            if (::lseek(in.fd, 0, SEEK_SET) < 0 || ::ftruncate(out.fd, 0) != 0 || ::lseek(out.fd, 0, SEEK_SET) < 0)
                return std::unexpected(errnoCode(errno));
            std::vector<char> block(1 << 20);
            for (;;) {
                const ssize_t n = ::read(in.fd, block.data(), block.size());
                if (n < 0) {
                    if (errno == EINTR) continue;
                    return std::unexpected(errnoCode(errno));
                }
                if (n == 0) break;
                for (ssize_t done = 0; done < n;) {
                    const ssize_t w = ::write(out.fd, block.data() + done, static_cast<std::size_t>(n - done));
                    if (w < 0) {
                        if (errno == EINTR) continue;
                        return std::unexpected(errnoCode(errno));
                    }
                    done += w;
                }
            }
        }
    }
    // Attributes before the mode: a read-only mode would refuse them to an unprivileged owner.
    const int attributes =
        localfs::copyAttributes(in.fd, out.fd, localfs::copyAccessControlList | localfs::copyExtendedAttributes);
    if (attributes != 0 && attributes != ENOTSUP) return std::unexpected(errnoCode(attributes));
    if (::fchmod(out.fd, st.st_mode & 07777) != 0) return std::unexpected(errnoCode(errno));
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.fd, times) != 0) return std::unexpected(errnoCode(errno));
    if (::close(out.release()) != 0) return std::unexpected(errnoCode(errno));
    return {};
}

// ---- temporary names ----

std::expected<fs::path, std::error_code> LegacyImport::Run::makeTemp() {
    std::error_code error;
    fs::create_directories(plain(folder_), error);
    if (error) return std::unexpected(error);
    std::string hex = filekitcore::Uuid::random().text();
    std::erase(hex, '-');
    fs::path temp = fs::path(plain(folder_)) / (std::string(tempPrefix) + hex.substr(0, 16) + ".tmp");
    temps_.push_back(temp);
    return temp;
}

bool LegacyImport::Run::discardTemp(const fs::path& temp) {
    const auto parts = components(temp);
    const bool recorded = std::ranges::any_of(temps_, [&](const fs::path& t) { return components(t) == parts; });
    const auto parent = parts.empty() ? parts : std::vector<std::string>(parts.begin(), parts.end() - 1);
    const std::string name = parts.empty() ? std::string() : parts.back();
    if (!recorded || parent != components(folder_) || !name.starts_with(tempPrefix) || !name.ends_with(".tmp")) {
        importLog().error("legacy import: refused to discard {}", platform::Private(temp.string()));
        return false;
    }
    struct stat st {};
    if (::lstat(plain(temp).c_str(), &st) != 0 && errno == ENOENT) return true;
    makeRemovable(temp);
    std::error_code error;
    fs::remove_all(plain(temp), error);
    if (error) {
        importLog().error("legacy import: temp left behind {}", platform::Private(temp.string()));
        return false;
    }
    return true;
}

void LegacyImport::Run::makeRemovable(const fs::path& path) {
    std::vector<fs::path> stack{path};
    while (!stack.empty()) {
        const fs::path entry = std::move(stack.back());
        stack.pop_back();
        struct stat st {};
        if (::lstat(plain(entry).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            clearFlags(entry, true);
            (void)::chmod(plain(entry).c_str(), 0700);
            auto names = listNames(entry);
            if (!names) continue;
            for (const auto& name : *names) stack.push_back(entry / name);
        } else if (S_ISREG(st.st_mode)) {
            clearFlags(entry, false);
            if ((st.st_mode & S_IWUSR) == 0) (void)::chmod(plain(entry).c_str(), (st.st_mode & 07777) | S_IWUSR);
        }
    }
}

// ---- links ----

std::vector<std::string> LegacyImport::normalized(std::vector<std::string> base, std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start) base.emplace_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    std::vector<std::string> out;
    for (auto& name : base) {
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (out.empty() || out.back() == "..")
                out.push_back(std::move(name));
            else
                out.pop_back();
            continue;
        }
        out.push_back(std::move(name));
    }
    return out;
}

bool LegacyImport::pointsIntoTheOldFolderOutsideTheTree(std::string_view destination,
                                                        const std::vector<std::string>& from) {
    if (destination.starts_with('/')) return false;
    const auto resolved = normalized(from, destination);
    if (resolved.empty()) return true;
    if (resolved.front() == ".." || resolved.front() == "Grammatiken") return false;
    return true;
}

bool LegacyImport::reachesTheOldFolder(std::string_view destination, const std::vector<std::string>& from,
                                       const fs::path& legacy) {
    const auto old = normalized({}, legacy.string());
    std::vector<std::string> base;
    if (!destination.starts_with('/')) {
        if (!old.empty()) base.assign(old.begin(), old.end() - 1);
        base.insert(base.end(), from.begin(), from.end());
    }
    const auto resolved = normalized(std::move(base), destination);
    if (resolved.size() < old.size()) return false;
    for (std::size_t i = 0; i < old.size(); ++i) {
        if (!sameNameIgnoringCase(resolved[i], old[i])) return false;
    }
    return true;
}

// ---- copying ----

std::expected<std::int64_t, LegacyImport::TreeError> LegacyImport::copyTree(
    const fs::path& from, mode_t mode, const fs::path& to, const fs::path& legacy, std::string_view targetName,
    const Limits& limits, const CopyFile& copyFile) {
    struct Work {
        fs::path source;
        std::vector<std::string> relative;
        mode_t mode;
    };
    struct Created {
        fs::path folder;
        mode_t mode;
    };
    const auto fail = [](std::error_code e) { return std::unexpected(TreeError(e)); };
    const auto limit = [] { return std::unexpected(TreeError(TreeFailure{"limit"})); };

    std::vector<Work> stack{{from, {}, mode}};
    std::vector<Created> created;
    std::int64_t seen = 0;
    std::int64_t bytes = 0;
    std::int64_t skipped = 0;
    while (!stack.empty()) {
        Work item = std::move(stack.back());
        stack.pop_back();
        if (static_cast<std::int64_t>(item.relative.size()) > limits.maxDepth) return limit();
        fs::path folder = to;
        for (const auto& name : item.relative) folder /= name;
        if (::mkdir(plain(folder).c_str(), 0700) != 0) return fail(errnoCode(errno));
        created.push_back({folder, item.mode});

        auto names = listNames(item.source);
        if (!names) return fail(names.error());
        for (const auto& name : *names) {
            if (++seen > limits.maxEntries) return limit();
            const fs::path entry = item.source / name;
            const fs::path destination = folder / name;
            auto st = statusOf(entry);
            if (!st) return fail(st.error());
            if (S_ISDIR(st->st_mode)) {
                auto relative = item.relative;
                relative.push_back(name);
                stack.push_back({entry, std::move(relative), st->st_mode});
            } else if (S_ISREG(st->st_mode)) {
                bytes += st->st_size;
                if (bytes > limits.maxBytes) return limit();
                if (auto copied = copyFile(entry, destination); !copied) return fail(copied.error());
            } else if (S_ISLNK(st->st_mode)) {
                auto text = readLink(entry);
                if (!text) return fail(text.error());
                std::vector<std::string> inTree{"Grammatiken"};
                inTree.insert(inTree.end(), item.relative.begin(), item.relative.end());
                std::vector<std::string> atNewPlace{std::string(targetName)};
                atNewPlace.insert(atNewPlace.end(), inTree.begin(), inTree.end());
                if (pointsIntoTheOldFolderOutsideTheTree(*text, inTree) ||
                    reachesTheOldFolder(*text, atNewPlace, legacy)) {
                    ++skipped;
                } else if (auto made = makeLink(*text, destination); !made) {
                    return fail(made.error());
                }
            } else {
                // FIFOs, sockets and devices are never opened.
                ++skipped;
            }
        }
    }
    for (auto it = created.rbegin(); it != created.rend(); ++it) {
        if (::chmod(plain(it->folder).c_str(), it->mode & 07777) != 0) return fail(errnoCode(errno));
    }
    return skipped;
}

LegacyImport::ItemResult LegacyImport::importItem(std::string_view name, const fs::path& from, Run& run,
                                                  const Limits& limits, const CopyFile& copyFile,
                                                  const BeforeExclusiveRename& beforeExclusiveRename) {
    const auto failed = [](std::string reason) { return ItemResult{Outcome::failed(std::move(reason)), 0}; };
    const fs::path source = fs::path(plain(from)) / std::string(name);
    const fs::path target = fs::path(plain(run.folder())) / std::string(name);

    const auto sourceKind = kind(source);
    if (sourceKind.kind == EntryKind::Kind::unreadable) return failed(errnoName(sourceKind.error));
    if (sourceKind.kind == EntryKind::Kind::missing) return {Outcome::sourceMissing(), 0};
    const auto targetKind = kind(target);
    if (targetKind.kind == EntryKind::Kind::unreadable) return failed(errnoName(targetKind.error));
    if (targetKind.kind != EntryKind::Kind::missing) return {Outcome::targetExists(), 0};

    const std::string targetName = fs::path(plain(run.folder())).filename().string();
    Plan plan;
    switch (sourceKind.kind) {
    case EntryKind::Kind::directory: {
        if (name != "Grammatiken") return failed("type");
        auto st = statusOf(source);
        plan = TreePlan{st ? st->st_mode : mode_t(0755)};
        break;
    }
    case EntryKind::Kind::file:
        if (name != "keymap.json") return failed("type");
        plan = FilePlan{};
        break;
    case EntryKind::Kind::symbolicLink: {
        auto destination = readLink(source);
        if (!destination) return failed("EIO");
        if (!destination->starts_with('/')) {
            const auto resolved = normalized({}, *destination);
            // Copied unchanged, such a link would resolve inside the application's own folder.
            if (resolved.empty() || resolved.front() != "..") return failed("relativeLink");
        }
        if (reachesTheOldFolder(*destination, {targetName}, from)) return failed("legacyTarget");
        plan = LinkPlan{std::move(*destination)};
        break;
    }
    default: return failed("type");
    }

    auto temp = run.makeTemp();
    if (!temp) return failed(reason(temp.error()));

    std::int64_t skipped = 0;
    std::optional<TreeError> error;
    if (const auto* link = std::get_if<LinkPlan>(&plan)) {
        if (auto made = makeLink(link->destination, *temp); !made) error = made.error();
    } else if (std::holds_alternative<FilePlan>(plan)) {
        if (auto copied = copyFile(source, *temp); !copied) error = copied.error();
    } else {
        auto copied = copyTree(source, std::get<TreePlan>(plan).mode, *temp, from, targetName, limits, copyFile);
        if (copied)
            skipped = *copied;
        else
            error = copied.error();
    }
    if (error) {
        run.discardTemp(*temp);
        if (const auto* tree = std::get_if<TreeFailure>(&*error)) return failed(tree->reason);
        return failed(reason(std::get<std::error_code>(*error)));
    }

    if (beforeExclusiveRename) beforeExclusiveRename(*temp);
    const int renamed = exclusiveRename(*temp, target);
    if (renamed == 0) return {Outcome::copied(), skipped};
    run.discardTemp(*temp);
    if (renamed == EEXIST) return {Outcome::targetExists(), 0};
    return failed(errnoName(renamed));
}

// ---- profiles ----

LegacyImport::Outcome LegacyImport::importProfiles(const ProfileSource& source, platform::UserDefaults& defaults) {
    using platform::DefaultsError;
    const std::string key(remotefs::ConnectionStore::defaultKey);
    if (defaults.get(key)) return Outcome::targetExists();

    const auto failedFor = [](const DefaultsError& error) {
        if (error.kind == DefaultsError::Kind::system) return Outcome::failed(errnoName(error.code != 0 ? error.code : EIO));
        if (error.kind == DefaultsError::Kind::notRegularFile || error.kind == DefaultsError::Kind::invalidValue)
            return Outcome::failed("type");
        return Outcome::failed("EIO");
    };

    fs::path file = source.file;
    if (source.kind == ProfileSource::Kind::preferencesDomain) {
        auto domainFile = platform::UserDefaults::domainFile(
            source.domain, source.env ? source.env : platform::systemEnvironment());
        // Without a home folder there is no former store to read.
        if (!domainFile && domainFile.error().kind == DefaultsError::Kind::noHomeFolder) return Outcome::sourceMissing();
        if (!domainFile) return failedFor(domainFile.error());
        file = std::move(*domainFile);
    }
    auto contents = platform::UserDefaults::readContents(file);
    if (!contents) {
        const auto& error = contents.error();
        if (error.kind == DefaultsError::Kind::system && error.code == ENOENT) return Outcome::sourceMissing();
        return failedFor(error);
    }
    const auto found = contents->find(key);
    if (found == contents->end()) return Outcome::sourceMissing();
    if (found->second.as<platform::DefaultsData>() == nullptr) return Outcome::failed("type");
    if (auto stored = defaults.set(key, found->second); !stored) return failedFor(stored.error());
    return Outcome::copied();
}

// ---- the run ----

std::optional<LegacyImport::Report> LegacyImport::runOnce(const fs::path& applicationSupport,
                                                          const ProfileSource& legacyProfiles,
                                                          platform::UserDefaults& defaults) {
    return runOnce(applicationSupport, legacyProfiles, defaults, Limits{}, &defaultCopyFile, {});
}

std::optional<LegacyImport::Report> LegacyImport::runOnce(const fs::path& applicationSupport,
                                                          const ProfileSource& legacyProfiles,
                                                          platform::UserDefaults& defaults, const Limits& limits,
                                                          const CopyFile& copyFile,
                                                          const BeforeExclusiveRename& beforeExclusiveRename) {
    if (defaults.boolValue(doneKey) == true) return std::nullopt;
    const fs::path legacy = plain(filekitcore::AppSupportFolder::legacyURL(applicationSupport));
    const fs::path target = plain(filekitcore::AppSupportFolder::url(applicationSupport));
    Run run(target);

    Report report;
    if (kind(legacy).kind == EntryKind::Kind::symbolicLink) {
        report.keymap = report.grammars = Outcome::failed("legacyLink");
    } else if (kind(target).kind == EntryKind::Kind::symbolicLink) {
        report.keymap = report.grammars = Outcome::failed("targetLink");
    } else {
        const auto keymap = importItem("keymap.json", legacy, run, limits, copyFile, beforeExclusiveRename);
        const auto grammars = importItem("Grammatiken", legacy, run, limits, copyFile, beforeExclusiveRename);
        report.keymap = keymap.outcome;
        report.grammars = grammars.outcome;
        report.skippedEntries = keymap.skipped + grammars.skipped;
    }
    report.profiles = importProfiles(legacyProfiles, defaults);

    importLog().notice("legacy import: keymap {}, grammars {}, profiles {}, skipped {}",
                       platform::Public(report.keymap.word()), platform::Public(report.grammars.word()),
                       platform::Public(report.profiles.word()), platform::Public(report.skippedEntries));

    // Written whatever the outcomes were: the import never runs a second time.
    if (auto stored = defaults.set(reportKey, report.dictionary()); !stored)
        importLog().error("legacy import: report not stored: {}", platform::Private(stored.error().describe()));
    if (auto stored = defaults.set(doneKey, true); !stored)
        importLog().error("legacy import: done flag not stored: {}", platform::Private(stored.error().describe()));
    return report;
}

}  // namespace zorvik::appshell
