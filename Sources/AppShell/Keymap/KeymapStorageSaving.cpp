// Writing the key map file: the save with its probe, the replacing of the old file, the empty
// file on request and the reset to the preset.

#include "AppShell/Keymap/KeymapStorage.h"

#include "Commands/Keymap/KeymapFile.h"
#include "FileKitCore/Uuid.h"
#include "LocalFS/CommitPrimitives.h"
#include "LocalFS/Trash.h"
#include "LocalFS/WriteSupport.h"
#include "LocalFS/XattrCopy.h"
#include "Platform/Log.h"
#include "Platform/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <unordered_set>

namespace zorvik::appshell {

using commands::Keymap;
using commands::KeymapFile;
using commands::KeyChord;
using filekitcore::AnyError;

namespace {

using SaveKind = KeymapSaveError::Kind;

KeymapSaveError saveError(SaveKind kind, std::string text) { return KeymapSaveError::make(kind, std::move(text)); }

std::unexpected<KeymapSaveError> fail(SaveKind kind, std::string text) {
    return std::unexpected(saveError(kind, std::move(text)));
}

std::unexpected<AnyError> systemFailure(int code, const std::filesystem::path& path) {
    return std::unexpected(AnyError(KeymapFileError(code, path.string())));
}

void removeTemp(const std::filesystem::path& temporary) { (void)::unlink(temporary.c_str()); }

// "." + name + "." + an upper-case UUID + ".tmp", beside the target.
std::filesystem::path tempURL(const std::filesystem::path& target) {
    return target.parent_path() /
           ("." + target.filename().string() + "." + filekitcore::Uuid::random().upperText() + ".tmp");
}

// Writes `bytes` to a new file that must not exist yet.
std::expected<void, AnyError> writeNewFile(const std::filesystem::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return systemFailure(errno, path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            return systemFailure(error, path);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && errno != EINTR) return systemFailure(errno, path);
    return {};
}

// Permissions, owner (where allowed), ACL and extended attributes of `from` onto `to`.
std::expected<void, AnyError> copyMetadata(const std::filesystem::path& from, const std::filesystem::path& to) {
    const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (source < 0) return systemFailure(errno, from);
    const int target = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
    if (target < 0) {
        const int error = errno;
        ::close(source);
        return systemFailure(error, to);
    }
    auto done = [&](int error, const std::filesystem::path& path) -> std::expected<void, AnyError> {
        ::close(source);
        ::close(target);
        if (error != 0) return systemFailure(error, path);
        return {};
    };
    struct stat st {};
    if (::fstat(source, &st) != 0) return done(errno, from);
    if (::fchmod(target, st.st_mode & 07777) != 0) return done(errno, to);
    if (::fchown(target, st.st_uid, st.st_gid) != 0 && errno != EPERM) return done(errno, to);
    const int rc = localfs::copyAttributes(source, target, localfs::copyAccessControlList | localfs::copyExtendedAttributes);
    if (rc != 0 && rc != ENOTSUP) return done(rc, to);
    return done(0, to);
}

// How long a save takes at most from writing its temporary to placing it: a temporary that is
// older was left by a save that was killed.
constexpr auto staleTemporaryAge = std::chrono::minutes(1);

const platform::Log& keymapSavingLog() {
    static const platform::Log instance("quintaris.zorvik.app", "keymap");
    return instance;
}

// Puts a file that was set aside back under its name, which nothing else holds.
bool putBack(const std::filesystem::path& aside, const std::filesystem::path& target) {
    return static_cast<bool>(KeymapStorage::renameIntoPlace(aside, target, true));
}

std::vector<commands::RawKeymapLine> unknownLinesIn(const KeymapFingerprint& fingerprint) {
    if (fingerprint.kind != KeymapFingerprint::Kind::bytes) return {};
    auto file = KeymapFile::decode(std::string_view(fingerprint.data));
    if (!file) return {};
    auto loaded = Keymap::load(*file, Keymap::builtInPreset());
    if (!loaded) return {};
    return std::move(loaded->unknownLines);
}

// The file that expresses `keymap` over the preset and loads back to exactly it.
std::expected<KeymapFile, KeymapSaveError> probe(const Keymap& keymap) {
    const auto& preset = Keymap::builtInPreset();
    auto file = keymap.overrides(preset);
    if (!file) {
        if (file.error().kind == commands::KeymapError::Kind::notExpressible)
            return fail(SaveKind::probeFailed, file.error().text);
        return fail(SaveKind::probeFailed, KeymapStorage::describe(file.error()));
    }
    auto loaded = Keymap::load(*file, preset);
    if (!loaded) {
        const auto& known = commands::CommandID::known();
        for (const auto& [key, command] : file->bindings)
            if (!KeyChord::parse(key) || !known.contains(commands::CommandID(command)))
                return fail(SaveKind::probeFailed, key);
        return fail(SaveKind::probeFailed, KeymapStorage::describe(loaded.error()));
    }
    std::map<std::string, KeyChord> chords;
    for (const auto& [chord, command] : loaded->keymap.bindings) chords.emplace(chord.text(), chord);
    for (const auto& [chord, command] : keymap.bindings) chords.emplace(chord.text(), chord);
    for (const auto& [text, chord] : chords)
        if (loaded->keymap.command(chord) != keymap.command(chord)) return fail(SaveKind::probeFailed, text);
    return std::move(*file);
}

}  // namespace

std::string KeymapStorage::canonicalBytes(const KeymapFile& file) { return file.encoded(); }

bool KeymapStorage::isCanonical(std::string_view bytes) {
    const auto& preset = Keymap::builtInPreset();
    auto file = KeymapFile::decode(bytes);
    if (!file) return false;
    auto loaded = Keymap::load(*file, preset);
    if (!loaded) return false;
    auto overrides = loaded->keymap.overrides(preset);
    if (!overrides) return false;
    return canonicalBytes(carrying(std::move(*overrides), loaded->unknownLines)) == bytes;
}

KeymapFile KeymapStorage::carrying(KeymapFile file, const std::vector<commands::RawKeymapLine>& lines) {
    std::unordered_set<KeyChord> taken;
    std::unordered_set<std::string> written;
    for (const auto& [key, command] : file.bindings) {
        (void)command;
        written.insert(key);
        if (auto chord = KeyChord::parse(key)) taken.insert(*chord);
    }
    for (const auto& line : lines) {
        if (written.contains(line.chord)) continue;
        if (auto chord = KeyChord::parse(line.chord); chord && taken.contains(*chord)) continue;
        file.bindings.emplace(line.chord, line.command);
    }
    return file;
}

std::expected<void, AnyError> KeymapStorage::placeSettingAside(const Path& temporary, const Path& target,
                                                              const std::function<void()>& placeholderMade) {
    const Path aside = asideURL(temporary);
    // In one step where the volume can: the new file under the old name, the old one set aside.
    if (::rename(temporary.c_str(), aside.c_str()) != 0) return systemFailure(errno, temporary);
    if (::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) return {};
    const int exchangeError = errno;
    if (::rename(aside.c_str(), temporary.c_str()) != 0) return systemFailure(errno, aside);
    if (exchangeError != EINVAL && exchangeError != ENOSYS) return systemFailure(exchangeError, target);
    // A second name keeps the old file while the new one replaces it in one rename.
    if (::link(target.c_str(), aside.c_str()) == 0) {
        if (::rename(temporary.c_str(), target.c_str()) == 0) return {};
        const int error = errno;
        (void)::unlink(aside.c_str());
        return systemFailure(error, target);
    }
    // Neither: the old file steps aside and the new one is placed exclusively; should a kill come
    // between the two, the next load puts the old one back.
    if (::rename(target.c_str(), aside.c_str()) != 0) return systemFailure(errno, target);
    auto placed = renameIntoPlace(temporary, target, true, placeholderMade);
    if (!placed) (void)putBack(aside, target);
    return placed;
}

std::expected<void, AnyError> KeymapStorage::renameIntoPlace(const Path& temporary, const Path& target, bool exclusive,
                                                             const std::function<void()>& placeholderMade) {
    if (!exclusive) {
        if (::rename(temporary.c_str(), target.c_str()) != 0) return systemFailure(errno, target);
        return {};
    }
    // The placing every other writer uses: an exclusive rename, else a hard link, else an empty
    // file that claims the name exclusively and that the new one replaces in one rename. Should a
    // kill come between the last two, the next load finds the empty file beside the temporary and
    // finishes the placing.
    auto temporaryFolder = localfs::openFolder(temporary.parent_path().string());
    if (!temporaryFolder) return systemFailure(temporaryFolder.error(), temporary);
    auto targetFolder = localfs::openFolder(target.parent_path().string());
    if (!targetFolder) return systemFailure(targetFolder.error(), target);
    localfs::CommitRequest request;
    request.tempDir = temporaryFolder->get();
    request.tempName = temporary.filename().string();
    request.targetDir = targetFolder->get();
    request.targetName = target.filename().string();
    request.mode = filekitcore::CommitMode::create;
    request.renames = localfs::RenameSupport{.renameSwap = false, .renameExcl = true};
    request.targetForLog = target.string();
    request.placeholderMade = placeholderMade;
    if (auto placed = localfs::commitAt(request, {}); !placed) return systemFailure(placed.error(), target);
    return {};
}

namespace {

// The name a save's temporary or set-aside file has beside `file`, with its tail (".tmp" or
// ".old"); none for any other name.
std::optional<std::string_view> saveLeftoverTail(const std::string& name, const std::string& head) {
    constexpr std::size_t uuidLength = 36;
    if (!name.starts_with(head) || name.size() != head.size() + uuidLength + 4) return std::nullopt;
    const std::string_view tail = std::string_view(name).substr(head.size() + uuidLength);
    const auto uuid = filekitcore::Uuid::parse(std::string_view(name).substr(head.size(), uuidLength));
    if (!uuid || uuid->upperText() != name.substr(head.size(), uuidLength) || (tail != ".tmp" && tail != ".old"))
        return std::nullopt;
    return tail;
}

// A save killed after an empty file claimed the name: the newest temporary of the new text (it
// was complete and flushed before the claim) takes its place.
void finishClaimedName(const std::filesystem::path& file, const std::string& head) {
    struct stat placed {};
    if (::lstat(file.c_str(), &placed) != 0 || !S_ISREG(placed.st_mode) || placed.st_size != 0) return;
    std::optional<std::filesystem::path> newest;
    struct timespec newestTime {};
    std::error_code ec;
    for (std::filesystem::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (saveLeftoverTail(name, head) != std::optional<std::string_view>(".tmp")) continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) continue;
        const auto& at = st.st_mtim;
        if (!newest || at.tv_sec > newestTime.tv_sec || (at.tv_sec == newestTime.tv_sec && at.tv_nsec > newestTime.tv_nsec)) {
            newest = it->path();
            newestTime = at;
        }
    }
    if (newest && ::rename(newest->c_str(), file.c_str()) == 0)
        keymapSavingLog().notice("Tastenbelegung nach abgebrochenem Sichern an ihren Platz gelegt: {}",
                                 platform::Private(file.string()));
}

}  // namespace

std::expected<std::optional<KeymapStorage::Path>, AnyError> KeymapStorage::systemTrash(const Path& path,
                                                                                      const Path& recordedAs) {
    const localfs::Trash trash;
    const std::string recorded =
        recordedAs.parent_path() == path.parent_path() ? recordedAs.filename().string() : std::string();
    auto landed = trash.trash(path.parent_path().string(), path.filename().string(), recorded);
    if (!landed) return systemFailure(landed.error(), path);
    return std::optional<Path>(*landed);
}

KeymapStorage::Path KeymapStorage::asideURL(const Path& temporary) {
    auto name = temporary.filename().string();
    if (name.ends_with(".tmp")) name.resize(name.size() - 4);
    return temporary.parent_path() / (name + ".old");
}

void KeymapStorage::sweepLeftovers() {
    std::vector<Path> files{fileURL_};
    if (const auto kind = pathKind(fileURL_).kind;
        kind == PathKind::Kind::linkToExisting || kind == PathKind::Kind::danglingLink) {
        std::error_code ec;
        auto target = std::filesystem::weakly_canonical(fileURL_, ec);
        if (!ec && target != fileURL_) files.push_back(std::move(target));
    }
    const auto now = std::chrono::system_clock::now();
    for (const auto& file : files) {
        const std::string head = "." + file.filename().string() + ".";
        finishClaimedName(file, head);
        std::error_code ec;
        for (std::filesystem::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            const auto leftoverTail = saveLeftoverTail(name, head);
            if (!leftoverTail) continue;
            const std::string_view tail = *leftoverTail;
            struct stat st {};
            if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            if (tail == ".tmp") {
                // The new text of a save that never took its place.
                const auto written = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec));
                if (now - written < staleTemporaryAge) continue;
                if (::unlink(it->path().c_str()) == 0)
                    keymapSavingLog().notice("Liegengebliebene Zwischendatei der Tastenbelegung entfernt: {}",
                                             platform::Private(name));
                continue;
            }
            // A file set aside by a save that ended before it went to the Trash; it is never removed.
            struct stat placed {};
            if (::lstat(file.c_str(), &placed) != 0) {
                if (putBack(it->path(), file))
                    keymapSavingLog().notice("Tastenbelegung nach abgebrochenem Sichern zurückgelegt: {}",
                                             platform::Private(file.string()));
                continue;
            }
            if (placed.st_dev == st.st_dev && placed.st_ino == st.st_ino) {
                // Only a second name of the file in place.
                (void)::unlink(it->path().c_str());
                continue;
            }
            if (auto trashed = ops_.trash(it->path(), file); trashed)
                keymapSavingLog().notice("Alte Tastenbelegung nach abgebrochenem Sichern in den Papierkorb gelegt: {}",
                                         platform::Private(name));
        }
    }
}

std::expected<Landing, AnyError> KeymapStorage::replace(const Path& target, const Path& temporary, ReplacePolicy policy,
                                                       const std::optional<std::string>& judgedBytes) {
    Landing landing;
    switch (policy) {
    case ReplacePolicy::createExclusive: break;
    case ReplacePolicy::replaceKeepingMetadata: {
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
            removeTemp(temporary);
            return std::unexpected(AnyError(saveError(SaveKind::notWritable, target.string())));
        }
        if (auto copied = copyMetadata(target, temporary); !copied) {
            removeTemp(temporary);
            return std::unexpected(AnyError(saveError(SaveKind::writeFailed, describe(copied.error()))));
        }
        break;
    }
    case ReplacePolicy::replaceAfterTrash: break;
    }

    ops_.beforePlace();
    auto placed = ops_.place(temporary, target, policy);
    if (placed && policy == ReplacePolicy::replaceAfterTrash) {
        // The new file is in place, the old one waits beside it. Unless it is still the file that
        // was judged, it goes back and the new one goes; so it does when the Trash refuses it.
        const Path aside = asideURL(temporary);
        struct stat st {};
        if (::lstat(aside.c_str(), &st) == 0) {
            auto displaced = platform::readWholeRegularFile(aside);
            const bool same = !judgedBytes || (displaced && *displaced && **displaced == *judgedBytes);
            if (!same) {
                (void)::rename(aside.c_str(), target.c_str());
                return std::unexpected(AnyError(ReplaceConflict(Landing::none())));
            }
            auto trashed = ops_.trash(aside, target);
            if (!trashed) {
                (void)::rename(aside.c_str(), target.c_str());
                return std::unexpected(AnyError(saveError(SaveKind::trashFailed, describe(trashed.error()))));
            }
            landing = Landing::fromTrashResult(*trashed);
        }
        ops_.syncFolder(target.parent_path());
        return landing;
    }
    if (placed) {
        // Swapped in place: the displaced file waits at the temporary name. Unless it is still
        // the file that was judged canonical, it goes back and nothing of it is lost.
        struct stat st {};
        if (policy == ReplacePolicy::replaceKeepingMetadata && ::lstat(temporary.c_str(), &st) == 0) {
            auto displaced = platform::readWholeRegularFile(temporary);
            const bool same = !judgedBytes || (displaced && *displaced && **displaced == *judgedBytes);
            if (!same) {
                // Should even the swap back fail, the other file stays under the temporary name.
                if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0)
                    removeTemp(temporary);
                return std::unexpected(AnyError(ReplaceConflict(Landing::none())));
            }
            removeTemp(temporary);
        }
        ops_.syncFolder(target.parent_path());
        return landing;
    }

    removeTemp(temporary);
    const auto& error = placed.error();
    if (policy != ReplacePolicy::replaceKeepingMetadata && error.errnoValue() == EEXIST)
        return std::unexpected(AnyError(ReplaceConflict(landing)));
    // The old file stayed where it was, or came back there.
    if (policy == ReplacePolicy::replaceAfterTrash) {
        if (error.errnoValue() == ENOENT) return std::unexpected(AnyError(ReplaceConflict(Landing::none())));
        return std::unexpected(AnyError(KeymapSaveError::placeFailed(Landing::none())));
    }
    switch (landing.kind) {
    case Landing::Kind::none:
        return std::unexpected(AnyError(saveError(SaveKind::writeFailed, describe(error))));
    case Landing::Kind::trashedUnknownLocation:
        return std::unexpected(AnyError(KeymapSaveError::placeFailed(landing)));
    case Landing::Kind::trashed:
        if (renameIntoPlace(landing.url, target, true)) {
            localfs::Trash::forgetInfo(landing.url.parent_path().string(), landing.url.filename().string());
            return std::unexpected(AnyError(KeymapSaveError::placeFailed(Landing::none())));
        }
        return std::unexpected(AnyError(KeymapSaveError::placeFailed(landing)));
    }
    return std::unexpected(AnyError(KeymapSaveError::placeFailed(landing)));
}

std::expected<KeymapStorage::SaveOutcome, KeymapSaveError> KeymapStorage::save(const Keymap& keymap,
                                                                                const KeymapFingerprint& expected,
                                                                                bool replaceForeign) {
    auto outcome = [&]() -> std::expected<SaveOutcome, KeymapSaveError> {
        auto file = probe(keymap);
        if (!file) return std::unexpected(std::move(file.error()));

        const auto linkKind = pathKind(fileURL_);
        Path target = fileURL_;
        if (linkKind.kind == PathKind::Kind::danglingLink) return fail(SaveKind::danglingLink, linkKind.linkTarget);
        if (linkKind.kind == PathKind::Kind::linkToExisting) {
            std::error_code ec;
            target = std::filesystem::canonical(fileURL_, ec);
            if (ec) return fail(SaveKind::writeFailed, describe(KeymapFileError(ec.value(), fileURL_.string())));
        }
        if (const auto kind = pathKind(target); kind.kind == PathKind::Kind::other)
            return fail(SaveKind::writeFailed, describe(KeymapFileError(kind.isDirectory ? EISDIR : EINVAL, target.string())));

        auto current = readSnapshot(target);
        if (current.fingerprint != expected && !replaceForeign)
            return SaveOutcome{SaveOutcome::ChangedExternally{std::move(current), Landing::none()}};

        const auto temporary = tempURL(target);
        std::error_code ec;
        std::filesystem::create_directories(target.parent_path(), ec);
        if (ec) return fail(SaveKind::writeFailed, describe(KeymapFileError(ec.value(), target.parent_path().string())));

        std::map<std::string, commands::RawKeymapLine> carried;
        for (auto& line : unknownLinesIn(expected)) carried.insert_or_assign(line.chord, line);
        for (const auto& line : current.unknownLines) carried.insert_or_assign(line.chord, line);
        std::vector<commands::RawKeymapLine> lines;
        for (auto& [chord, line] : carried) lines.push_back(std::move(line));
        const auto bytes = canonicalBytes(carrying(std::move(*file), lines));

        auto written = writeNewFile(temporary, bytes);
        if (written) written = ops_.syncFile(temporary);
        if (!written) {
            // Not ours to remove when the name was already taken.
            if (written.error().errnoValue() != EEXIST) removeTemp(temporary);
            return fail(SaveKind::writeFailed, describe(written.error()));
        }

        ReplacePolicy policy = ReplacePolicy::replaceAfterTrash;
        if (current.fingerprint.kind == KeymapFingerprint::Kind::missing) {
            policy = ReplacePolicy::createExclusive;
        } else if (!replaceForeign && current.valid() && isCanonical(current.fingerprint.data)) {
            policy = ReplacePolicy::replaceKeepingMetadata;
        }
        std::optional<std::string> judged;
        if (current.fingerprint.kind == KeymapFingerprint::Kind::bytes) judged = current.fingerprint.data;

        auto landing = replace(target, temporary, policy, judged);
        if (!landing) {
            if (const auto* conflict = landing.error().as<ReplaceConflict>())
                return SaveOutcome{SaveOutcome::ChangedExternally{readSnapshot(target), conflict->landing}};
            if (const auto* failure = landing.error().as<KeymapSaveError>()) return std::unexpected(*failure);
            return fail(SaveKind::writeFailed, describe(landing.error()));
        }

        auto back = platform::readWholeRegularFile(fileURL_);
        bool verified = back && *back && **back == bytes;
        if (verified) {
            auto decoded = KeymapFile::decode(std::string_view(bytes));
            auto loaded = decoded ? Keymap::load(*decoded, Keymap::builtInPreset())
                                  : std::expected<commands::LoadedKeymap, commands::KeymapError>(
                                        std::unexpected(commands::KeymapError::badChord({})));
            verified = loaded && loaded->keymap == keymap;
        }
        if (!verified) return std::unexpected(KeymapSaveError::readBackFailed(bytes, *landing));
        return SaveOutcome{SaveOutcome::Saved{bytes, *landing}};
    }();
    bumpRevision();
    return outcome;
}

std::expected<void, AnyError> KeymapStorage::ensureFileExists() {
    struct stat st {};
    if (::stat(fileURL_.c_str(), &st) == 0) return {};
    if (const auto kind = pathKind(fileURL_); kind.kind == PathKind::Kind::danglingLink)
        return std::unexpected(AnyError(saveError(SaveKind::danglingLink, kind.linkTarget)));
    std::error_code ec;
    std::filesystem::create_directories(fileURL_.parent_path(), ec);
    if (ec) return systemFailure(ec.value(), fileURL_.parent_path());

    const auto temporary = tempURL(fileURL_);
    auto written = writeNewFile(temporary, canonicalBytes(KeymapFile{}));
    if (written) written = ops_.syncFile(temporary);
    if (!written) {
        if (written.error().errnoValue() != EEXIST) removeTemp(temporary);
        return std::unexpected(written.error());
    }
    auto placed = replace(fileURL_, temporary, ReplacePolicy::createExclusive, std::nullopt);
    if (!placed && !placed.error().is<ReplaceConflict>()) return std::unexpected(placed.error());
    return {};
}

std::expected<Landing, AnyError> KeymapStorage::reset() {
    Landing landing;
    struct stat st {};
    if (::stat(fileURL_.c_str(), &st) == 0) {
        auto trashed = ops_.trash(fileURL_, fileURL_);
        if (!trashed) return std::unexpected(trashed.error());
        landing = Landing::fromTrashResult(*trashed);
    }
    setLoadError(std::nullopt);
    setShadowedNotice(std::nullopt);
    setLastResetLanding(landing);
    bumpRevision();
    return landing;
}

}  // namespace zorvik::appshell
