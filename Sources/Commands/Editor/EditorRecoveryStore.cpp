// The crash-copy folder and its file format.

#include "Commands/Editor/EditorRecoveryStore.h"

#include "Commands/Editor/RecoveryJSON.h"

#include "FileKitCore/AppSupportFolder.h"
#include "FileKitCore/JSONFields.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "FileKitCore/Uuid.h"
#include "Platform/Base64.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>

namespace zorvik::commands {

namespace fs = std::filesystem;
using filekitcore::DecodingError;
using filekitcore::Uuid;
namespace fields = filekitcore::json_fields;

namespace {

// The errno itself when the system knows it by name, else EIO.
std::int32_t knownErrno(int code) {
    if (code <= 0 || ::strerrorname_np(code) == nullptr) return EIO;
    return code;
}

EditorRecoveryError failure(EditorRecoveryError::Operation op, int code, const fs::path& at) {
    return EditorRecoveryError(op, knownErrno(code), at.string());
}

constexpr std::string_view hexDigits = "0123456789abcdef";

// YYYY-MM-DDThh:mm:ssZ of the whole second the time lies in.
std::string isoDate(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto seconds = floor<std::chrono::seconds>(time);
    const auto day = floor<days>(seconds);
    const year_month_day date(day);
    const hh_mm_ss clock(seconds - day);
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}Z", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                       clock.minutes().count(), clock.seconds().count());
}

std::optional<std::chrono::system_clock::time_point> parseIsoDate(std::string_view text) {
    using namespace std::chrono;
    // 0123456789012345678 9
    // YYYY-MM-DDThh:mm:ssZ
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    auto number = [&](std::size_t at, std::size_t length) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    auto y = number(0, 4), mo = number(5, 2), d = number(8, 2), h = number(11, 2), mi = number(14, 2),
         s = number(17, 2);
    if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
    const year_month_day date{year(*y), month(static_cast<unsigned>(*mo)), day(static_cast<unsigned>(*d))};
    if (!date.ok()) return std::nullopt;
    return system_clock::time_point(sys_days(date)) + hours(*h) + minutes(*mi) + seconds(*s);
}

DecodingError within(std::string_view key, DecodingError error) {
    error.codingPath = fields::joinPath(key, error.codingPath);
    return error;
}

// A value that may be missing or null: none then.
const nlohmann::json* optionalMember(const nlohmann::json& object, const std::string& key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::expected<std::optional<std::string>, DecodingError> optionalString(const nlohmann::json& object,
                                                                        const std::string& key) {
    const nlohmann::json* value = optionalMember(object, key);
    if (!value) return std::optional<std::string>();
    if (!value->is_string()) return DecodingError::failure(DecodingError::Kind::typeMismatch, key, "expected a string");
    return std::optional(value->get<std::string>());
}

template <class T>
std::expected<std::optional<T>, DecodingError> optionalInteger(const nlohmann::json& object, const std::string& key,
                                                               std::string_view path) {
    const nlohmann::json* value = optionalMember(object, key);
    if (!value) return std::optional<T>();
    auto number = fields::integer<T>(*value, fields::joinPath(path, key));
    if (!number) return std::unexpected(number.error());
    return std::optional(*number);
}

nlohmann::json encodeBase(const FileIdentity& identity) {
    const auto& o = identity.ownership;
    nlohmann::json base{{"uid", o.uid},
                        {"gid", o.gid},
                        {"permissions", o.permissions},
                        {"linkCount", o.linkCount},
                        {"size", o.size},
                        {"modifiedSeconds", o.modified.seconds},
                        {"modifiedNanoseconds", o.modified.nanoseconds},
                        {"contentHash", platform::base64Encode(identity.contentHash)}};
    if (o.inode) base["inode"] = *o.inode;
    if (o.device) base["device"] = *o.device;
    return base;
}

std::expected<FileIdentity, DecodingError> decodeBase(const nlohmann::json& json) {
    constexpr std::string_view path = "base";
    if (!json.is_object()) return DecodingError::failure(DecodingError::Kind::typeMismatch, "base", "expected an object");
    auto uid = fields::integerMember<std::uint32_t>(json, path, "uid");
    if (!uid) return std::unexpected(uid.error());
    auto gid = fields::integerMember<std::uint32_t>(json, path, "gid");
    if (!gid) return std::unexpected(gid.error());
    auto permissions = fields::integerMember<std::uint16_t>(json, path, "permissions");
    if (!permissions) return std::unexpected(permissions.error());
    auto links = fields::integerMember<std::int64_t>(json, path, "linkCount");
    if (!links) return std::unexpected(links.error());
    auto inode = optionalInteger<std::uint64_t>(json, "inode", path);
    if (!inode) return std::unexpected(inode.error());
    auto device = optionalInteger<std::uint64_t>(json, "device", path);
    if (!device) return std::unexpected(device.error());
    auto size = fields::integerMember<std::int64_t>(json, path, "size");
    if (!size) return std::unexpected(size.error());
    auto seconds = fields::integerMember<std::int64_t>(json, path, "modifiedSeconds");
    if (!seconds) return std::unexpected(seconds.error());
    auto nanoseconds = fields::integerMember<std::int32_t>(json, path, "modifiedNanoseconds");
    if (!nanoseconds) return std::unexpected(nanoseconds.error());
    auto hashText = fields::stringMember(json, path, "contentHash");
    if (!hashText) return std::unexpected(hashText.error());
    auto hash = platform::base64Decode(*hashText);
    FileIdentity identity{filekitcore::FileOwnership(*uid, *gid, *permissions, *links, *inode, *device, *size,
                                                     filekitcore::FileTimestamp{*seconds, *nanoseconds}, std::nullopt,
                                                     std::nullopt),
                          {}};
    // The identity holds a SHA-256 digest: other lengths cannot be one.
    if (!hash || hash->size() != identity.contentHash.size())
        return DecodingError::failure(DecodingError::Kind::dataCorrupted, "base.contentHash",
                                      "expected the Base64 text of a SHA-256 digest");
    std::copy(hash->begin(), hash->end(), identity.contentHash.begin());
    return identity;
}

// A stored snapshot is four levels deep; a deeper document is refused while it is read, before
// it is built.
constexpr std::size_t maximumDepth = 16;

// The UUID of a snapshot file name "<UUID>.json" (either letter case); none for other names.
std::optional<Uuid> snapshotName(std::string_view name) {
    constexpr std::string_view suffix = ".json";
    if (name.starts_with('.') || !name.ends_with(suffix)) return std::nullopt;
    return Uuid::parse(name.substr(0, name.size() - suffix.size()));
}

// The whole file into `bytes` (whose storage is reused from file to file), or the errno of the
// failure. A name that is no regular file (a FIFO, a device) is refused without blocking.
std::expected<void, int> readWhole(int folderFD, const std::string& name, std::string& bytes) {
    const int fd = ::openat(folderFD, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::unexpected(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int code = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(fd);
        return std::unexpected(code);
    }
    // Room for one byte more than the size, so that the read which finds the end needs no growth;
    // read() fills what counts, so nothing is zeroed first.
    std::size_t used = 0;
    std::size_t room = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)) + 1;
    int failed = 0;
    bytes.clear();
    while (failed == 0) {
        bool ended = false;
        bytes.resize_and_overwrite(room, [&](char* data, std::size_t) {
            while (used < room) {
                const ssize_t n = ::read(fd, data + used, room - used);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    failed = errno;
                    break;
                }
                if (n == 0) {
                    ended = true;
                    break;
                }
                used += static_cast<std::size_t>(n);
            }
            return used;
        });
        if (ended) break;
        room *= 2;  // the file grew meanwhile
    }
    ::close(fd);
    if (failed != 0) return std::unexpected(failed);
    return {};
}

struct Candidate {
    Uuid id;
    std::string name;
};

struct Listing {
    int fd = -1;  // the open folder
    std::vector<Candidate> candidates;
    ~Listing() {
        if (fd >= 0) ::close(fd);
    }
};

// The snapshot names in the folder; nothing without a folder.
EditorRecoveryResult<std::unique_ptr<Listing>> list(const fs::path& folder) {
    auto listing = std::make_unique<Listing>();
    listing->fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing->fd < 0) {
        if (errno == ENOENT) return listing;
        return std::unexpected(failure(EditorRecoveryError::Operation::list, errno, folder));
    }
    const int walker = ::dup(listing->fd);
    DIR* dir = walker >= 0 ? ::fdopendir(walker) : nullptr;
    if (!dir) {
        const int code = errno;
        if (walker >= 0) ::close(walker);
        return std::unexpected(failure(EditorRecoveryError::Operation::list, code, folder));
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            const int code = errno;
            ::closedir(dir);
            if (code != 0) return std::unexpected(failure(EditorRecoveryError::Operation::list, code, folder));
            break;
        }
        if (auto id = snapshotName(entry->d_name)) listing->candidates.push_back({*id, entry->d_name});
    }
    return listing;
}

std::optional<EditorRecoverySnapshot> decodeFile(std::string_view bytes) {
    auto json = recoveryjson::parse(bytes, maximumDepth);
    if (!json) return std::nullopt;
    // The text, which may be large, is moved out and back instead of copied.
    std::optional<std::string> text;
    if (json->is_object()) {
        if (auto it = json->find("text"); it != json->end() && it->is_string()) {
            text = std::move(it->get_ref<std::string&>());
            *it = std::string();
        }
    }
    auto snapshot = EditorRecoverySnapshot::decode(*json);
    if (!snapshot) return std::nullopt;
    if (text) snapshot->text = std::move(*text);
    return std::move(*snapshot);
}

// The snapshot of a file without its text, for exactly the files that decodeFile() takes.
std::optional<EditorRecoverySnapshot> decodeHead(std::string_view bytes) {
    auto json = recoveryjson::parseWithout(bytes, maximumDepth, "text");
    if (!json) return std::nullopt;
    auto snapshot = EditorRecoverySnapshot::decode(*json);
    if (!snapshot) return std::nullopt;
    return std::move(*snapshot);
}

class TemporaryFile {
public:
    TemporaryFile(int folderFD, std::string name) : folderFD_(folderFD), name_(std::move(name)) {}
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!kept_) ::unlinkat(folderFD_, name_.c_str(), 0);
    }
    int& fd() { return fd_; }
    void keep() { kept_ = true; }

private:
    int folderFD_;
    std::string name_;
    int fd_ = -1;
    bool kept_ = false;
};

// mkdir with mode 0700 for the folder and every missing parent; an existing folder is left as is.
EditorRecoveryResult<void> makeFolders(const fs::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return std::unexpected(failure(EditorRecoveryError::Operation::prepareFolder, ENOTDIR, folder));
    }
    if (errno != ENOENT) return std::unexpected(failure(EditorRecoveryError::Operation::prepareFolder, errno, folder));
    const fs::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder) {
        if (auto made = makeFolders(parent); !made) return made;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(failure(EditorRecoveryError::Operation::prepareFolder, errno, folder));
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::unexpected(failure(EditorRecoveryError::Operation::prepareFolder, ENOTDIR, folder));
    return {};
}

}  // namespace

// --- The error -----------------------------------------------------------------------------------

EditorRecoveryError::EditorRecoveryError(Operation op, std::int32_t errnoValue_, std::string at, std::string text)
    : operation(op), code(errnoValue_), path(std::move(at)), message(std::move(text)) {}

std::optional<std::int32_t> EditorRecoveryError::errnoValue() const {
    if (operation == Operation::encode || operation == Operation::decode) return std::nullopt;
    return code;
}

std::string EditorRecoveryError::describe() const {
    static constexpr std::array<const char*, 11> names = {
        "prepare folder", "set folder mode", "encode", "create", "write", "flush",
        "rename",         "list",            "remove", "read",   "decode"};
    const char* what = names[static_cast<std::size_t>(operation)];
    if (operation == Operation::encode) return fmt::format("crash copy: {}: {}", what, message);
    if (operation == Operation::decode) return fmt::format("crash copy: {} {}: {}", what, path, message);
    return fmt::format("crash copy: {} {}: {}", what, path, std::strerror(code));
}

// --- The record ----------------------------------------------------------------------------------

const std::set<SaveRefusalAction>& SaveRefusalActions::everything() {
    static const std::set<SaveRefusalAction> all{SaveRefusalAction::retry, SaveRefusalAction::saveCopy,
                                                 SaveRefusalAction::reconnectAndSave};
    return all;
}

std::string EditorRecoverySnapshot::digest(std::string_view account) {
    const auto hash = FileIdentity::hash(
        std::span(reinterpret_cast<const std::uint8_t*>(account.data()), account.size()));
    std::string out;
    out.reserve(hash.size() * 2);
    for (std::uint8_t byte : hash) {
        out.push_back(hexDigits[byte >> 4]);
        out.push_back(hexDigits[byte & 0xF]);
    }
    return out;
}

nlohmann::json EditorRecoverySnapshot::encode() const {
    nlohmann::json json{{"id", id.upperText()}, {"text", text}, {"format", format.encode()}, {"written", isoDate(written)}};
    if (filekitcore::unicode::isValidUTF8(path)) {
        json["path"] = path;
    } else {
        json["path"] = filekitcore::unicode::withReplacementCharacters(path);
        json["pathBytes"] =
            platform::base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(path.data()), path.size()));
    }
    if (connectionName) json["connectionName"] = *connectionName;
    if (base) json["base"] = encodeBase(*base);
    if (accountDigest) json["accountDigest"] = *accountDigest;
    return json;
}

std::expected<EditorRecoverySnapshot, DecodingError> EditorRecoverySnapshot::decode(const nlohmann::json& json) {
    if (!json.is_object()) return DecodingError::failure(DecodingError::Kind::typeMismatch, "", "expected an object");
    EditorRecoverySnapshot snapshot;
    auto idText = fields::stringMember(json, "", "id");
    if (!idText) return std::unexpected(idText.error());
    auto parsed = Uuid::parse(*idText);
    if (!parsed) return DecodingError::failure(DecodingError::Kind::dataCorrupted, "id", "expected a UUID");
    snapshot.id = *parsed;

    auto shownPath = fields::stringMember(json, "", "path");
    if (!shownPath) return std::unexpected(shownPath.error());
    snapshot.path = std::move(*shownPath);
    auto exactPath = optionalString(json, "pathBytes");
    if (!exactPath) return std::unexpected(exactPath.error());
    if (*exactPath) {
        auto bytes = platform::base64Decode(**exactPath);
        if (!bytes) return DecodingError::failure(DecodingError::Kind::dataCorrupted, "pathBytes", "expected Base64");
        snapshot.path.assign(bytes->begin(), bytes->end());
    }

    auto connection = optionalString(json, "connectionName");
    if (!connection) return std::unexpected(connection.error());
    snapshot.connectionName = std::move(*connection);
    auto text = fields::stringMember(json, "", "text");
    if (!text) return std::unexpected(text.error());
    snapshot.text = std::move(*text);

    auto formatJSON = fields::member(json, "", "format");
    if (!formatJSON) return std::unexpected(formatJSON.error());
    auto format = EditorTextFormat::decode(**formatJSON);
    if (!format) return std::unexpected(within("format", format.error()));
    snapshot.format = *format;

    if (const nlohmann::json* base = optionalMember(json, "base")) {
        auto identity = decodeBase(*base);
        if (!identity) return std::unexpected(identity.error());
        snapshot.base = *identity;
    }

    auto writtenText = fields::stringMember(json, "", "written");
    if (!writtenText) return std::unexpected(writtenText.error());
    auto written = parseIsoDate(*writtenText);
    if (!written)
        return DecodingError::failure(DecodingError::Kind::dataCorrupted, "written", "expected YYYY-MM-DDThh:mm:ssZ");
    snapshot.written = *written;

    auto digestText = optionalString(json, "accountDigest");
    if (!digestText) return std::unexpected(digestText.error());
    snapshot.accountDigest = std::move(*digestText);
    return snapshot;
}

// --- The store -----------------------------------------------------------------------------------

fs::path EditorRecoveryStore::folderIn(const fs::path& base) {
    return filekitcore::AppSupportFolder::url(base) / folderName;
}

fs::path EditorRecoveryStore::folderIn(const fs::path& base, std::span<const std::string> arguments) {
    return filekitcore::AppSupportFolder::url(base) / (isProtectedLaunch(arguments) ? probeFolderName : folderName);
}

bool EditorRecoveryStore::isProtectedLaunch(std::span<const std::string> arguments) {
    return std::ranges::any_of(arguments, [](const std::string& argument) {
        return argument == "-workspaceSnapshot" || argument == "-onboardingShown" || argument == "-legacyImportDone";
    });
}

fs::path EditorRecoveryStore::fileOf(const Uuid& id) const { return folder_ / (id.upperText() + ".json"); }

namespace {

// The bytes of a snapshot's file, handed to `put` whenever about `pieceSize` of them are ready:
// a large text is escaped and written slice by slice instead of into one buffer of its whole size.
// `put` takes the bytes (it may keep or clear the string) and returns false to stop. The reason
// when the snapshot cannot be encoded; none when all went out or `put` stopped.
std::optional<std::string> encodeInPieces(const EditorRecoverySnapshot& snapshot, std::size_t pieceSize,
                                          const std::function<bool(std::string&)>& put) {
    // The members of encode() in the same order and form, with the long strings escaped a word at
    // a time; the small objects go through the JSON library.
    const std::string_view whole = snapshot.text;
    std::string out;
    out.reserve(std::min(whole.size(), pieceSize) + std::min(whole.size(), pieceSize) / 8 + 512);
    bool utf8 = true;
    auto key = [&](std::string_view name) {
        out += out.empty() ? "{\"" : ",\"";
        out += name;
        out += "\":";
    };
    auto text = [&](std::string_view name, std::string_view value) {
        key(name);
        utf8 = recoveryjson::appendString(out, value) && utf8;
    };
    const std::string notUTF8 = "a text of the snapshot is not UTF-8";
    try {
        if (snapshot.accountDigest) text("accountDigest", *snapshot.accountDigest);
        if (snapshot.base) {
            key("base");
            out += encodeBase(*snapshot.base).dump();
        }
        if (snapshot.connectionName) text("connectionName", *snapshot.connectionName);
        key("format");
        out += snapshot.format.encode().dump();
        text("id", snapshot.id.upperText());
        if (filekitcore::unicode::isValidUTF8(snapshot.path)) {
            text("path", snapshot.path);
        } else {
            text("path", filekitcore::unicode::withReplacementCharacters(snapshot.path));
            text("pathBytes", platform::base64Encode(std::span(
                                  reinterpret_cast<const std::uint8_t*>(snapshot.path.data()), snapshot.path.size())));
        }
        if (!utf8) return notUTF8;
        key("text");
        out.push_back('"');
        for (std::string_view rest = whole; !rest.empty();) {
            // A slice ends where a character begins, so that each holds whole sequences (a
            // sequence has at most three bytes after its first).
            std::size_t n = std::min(rest.size(), pieceSize);
            for (int back = 0; back < 3 && n > 1 && n < rest.size() && (static_cast<unsigned char>(rest[n]) & 0xC0) == 0x80;
                 ++back)
                --n;
            if (!recoveryjson::appendEscaped(out, rest.substr(0, n))) return notUTF8;
            rest.remove_prefix(n);
            if (out.size() >= pieceSize && !rest.empty()) {
                if (!put(out)) return std::nullopt;
                out.clear();
            }
        }
        out.push_back('"');
        text("written", isoDate(snapshot.written));
    } catch (const nlohmann::json::exception& e) {
        return std::string(e.what());
    }
    if (!utf8) return notUTF8;
    out.push_back('}');
    (void)put(out);
    return std::nullopt;
}

// How much of a copy's file is escaped before it goes to the file: small enough to stay in the
// processor's caches, large enough that the writes are few.
constexpr std::size_t writePiece = 1 << 20;

}  // namespace

std::expected<std::string, std::string> EditorRecoveryStore::serialize(const EditorRecoverySnapshot& snapshot) {
    std::string bytes;
    auto failed = encodeInPieces(snapshot, std::numeric_limits<std::size_t>::max(), [&](std::string& piece) {
        bytes = std::move(piece);
        return true;
    });
    if (failed) return std::unexpected(std::move(*failed));
    return bytes;
}

EditorRecoveryResult<void> EditorRecoveryStore::write(const EditorRecoverySnapshot& snapshot) const {
    using Op = EditorRecoveryError::Operation;
    if (auto made = makeFolders(folder_); !made) return made;
    if (::chmod(folder_.c_str(), 0700) != 0) return std::unexpected(failure(Op::setFolderMode, errno, folder_));
    // Linux has no marking that keeps a folder or file out of backups: nothing is marked.

    const int folderFD = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFD < 0) return std::unexpected(failure(Op::create, errno, folder_));
    struct FolderCloser {
        int fd;
        ~FolderCloser() { ::close(fd); }
    } folderCloser{folderFD};

    const std::string finalName = snapshot.id.upperText() + ".json";
    const std::string temporaryName = "." + snapshot.id.upperText() + "." + Uuid::random().upperText() + ".tmp";
    const fs::path temporaryPath = folder_ / temporaryName;
    const int fd = ::openat(folderFD, temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(failure(Op::create, errno, temporaryPath));
    TemporaryFile temporary(folderFD, temporaryName);
    temporary.fd() = fd;

    // The bytes go out as they are escaped; the disk starts on each piece at once, so that the
    // flush below finds most of the file written already.
    int writeFailure = 0;
    off_t offset = 0;
    auto failed = encodeInPieces(snapshot, writePiece, [&](std::string& piece) {
        std::string_view rest = piece;
        while (!rest.empty()) {
            const ssize_t n = ::write(fd, rest.data(), rest.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                writeFailure = n < 0 ? errno : EIO;
                return false;
            }
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        (void)::sync_file_range(fd, offset, static_cast<off_t>(piece.size()), SYNC_FILE_RANGE_WRITE);
        offset += static_cast<off_t>(piece.size());
        return true;
    });
    if (failed) return std::unexpected(EditorRecoveryError(Op::encode, EIO, fileOf(snapshot.id).string(), *failed));
    if (writeFailure != 0) return std::unexpected(failure(Op::write, writeFailure, temporaryPath));
    if (::fsync(fd) != 0) return std::unexpected(failure(Op::flush, errno, temporaryPath));
    const int closed = ::close(std::exchange(temporary.fd(), -1));
    if (closed != 0 && errno != EINTR) return std::unexpected(failure(Op::flush, errno, temporaryPath));
    if (::renameat(folderFD, temporaryName.c_str(), folderFD, finalName.c_str()) != 0)
        return std::unexpected(failure(Op::rename, errno, temporaryPath));
    temporary.keep();
    // The new name reaches the disk with the folder. The snapshot is in place already; a failure
    // here leaves it as durable as the file system makes renames on its own.
    (void)::fsync(folderFD);
    return {};
}

namespace {

// How long one crash copy takes at most from making its temporary to renaming it.
constexpr auto staleTemporaryAge = std::chrono::minutes(1);

// "." + a UUID in capitals + "." + a UUID in capitals + ".tmp": the temporary of a crash copy.
bool isCopyTemporary(std::string_view name) {
    if (name.size() != 1 + 36 + 1 + 36 + 4 || name.front() != '.' || !name.ends_with(".tmp") || name[37] != '.')
        return false;
    const auto first = Uuid::parse(name.substr(1, 36));
    const auto second = Uuid::parse(name.substr(38, 36));
    return first && second && first->upperText() == name.substr(1, 36) && second->upperText() == name.substr(38, 36);
}

// Removes the temporaries of crash copies whose writer was killed: regular files with the
// temporaries' names, last written longer ago than a write takes.
void removeStaleTemporaries(const fs::path& folder) {
    std::error_code ec;
    const auto now = std::chrono::system_clock::now();
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!isCopyTemporary(it->path().filename().string())) continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (now - std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec)) < staleTemporaryAge)
            continue;
        (void)::unlink(it->path().c_str());
    }
}

}  // namespace

EditorRecoveryResult<std::vector<PendingRecovery>> EditorRecoveryStore::pending() const {
    removeStaleTemporaries(folder_);
    auto listing = list(folder_);
    if (!listing) return std::unexpected(listing.error());
    std::vector<PendingRecovery> out;
    std::string bytes;
    for (auto& candidate : (*listing)->candidates) {
        if (!readWhole((*listing)->fd, candidate.name, bytes)) continue;
        if (auto head = decodeHead(bytes)) out.push_back({std::move(*head), std::move(candidate.name)});
    }
    std::ranges::sort(out, [](const PendingRecovery& a, const PendingRecovery& b) {
        // Byte order of a UUID is the order of its text in capitals.
        return std::tie(a.head.written, a.head.id) < std::tie(b.head.written, b.head.id);
    });
    return out;
}

EditorRecoveryResult<EditorRecoverySnapshot> EditorRecoveryStore::load(const PendingRecovery& copy) const {
    using Op = EditorRecoveryError::Operation;
    const fs::path file = folder_ / copy.fileName;
    const int folderFD = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFD < 0) return std::unexpected(failure(Op::read, errno, file));
    std::string bytes;
    auto read = readWhole(folderFD, copy.fileName, bytes);
    ::close(folderFD);
    if (!read) return std::unexpected(failure(Op::read, read.error(), file));
    auto snapshot = decodeFile(bytes);
    if (!snapshot) return std::unexpected(EditorRecoveryError(Op::decode, EIO, file.string(), "the file does not decode"));
    if (snapshot->id != copy.head.id)
        return std::unexpected(EditorRecoveryError(Op::decode, EIO, file.string(), "the file holds another copy"));
    return std::move(*snapshot);
}

EditorRecoveryResult<std::vector<DamagedRecovery>> EditorRecoveryStore::damaged() const {
    auto listing = list(folder_);
    if (!listing) return std::unexpected(listing.error());
    std::vector<DamagedRecovery> out;
    std::string bytes;
    for (const auto& candidate : (*listing)->candidates) {
        if (readWhole((*listing)->fd, candidate.name, bytes) && decodeHead(bytes)) continue;
        DamagedRecovery damaged{candidate.id, std::nullopt};
        struct stat st {};
        if (::fstatat((*listing)->fd, candidate.name.c_str(), &st, 0) == 0) {
            damaged.modified = std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        }
        out.push_back(damaged);
    }
    std::ranges::sort(out, [](const DamagedRecovery& a, const DamagedRecovery& b) {
        if (a.modified != b.modified) return !a.modified || (b.modified && *a.modified < *b.modified);
        return a.id < b.id;
    });
    return out;
}

EditorRecoveryResult<void> EditorRecoveryStore::remove(const Uuid& id) const {
    const fs::path file = fileOf(id);
    if (::unlink(file.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(failure(EditorRecoveryError::Operation::remove, errno, file));
    return {};
}

}  // namespace zorvik::commands
