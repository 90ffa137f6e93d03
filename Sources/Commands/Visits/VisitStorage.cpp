#include "Commands/Visits/VisitStorage.h"

#include "FileKitCore/AppSupportFolder.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/JSONFields.h"
#include "FileKitCore/Uuid.h"
#include "Platform/WholeFile.h"

#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace zorvik::commands {

using filekitcore::AnyError;
using filekitcore::PosixError;
namespace fs = std::filesystem;
namespace chr = std::chrono;

namespace {

std::string formatDate(chr::system_clock::time_point t) {
    const auto seconds = chr::floor<chr::seconds>(t);
    const auto days = chr::floor<chr::days>(seconds);
    const chr::year_month_day ymd{days};
    const chr::hh_mm_ss hms{seconds - days};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    return buffer;
}

// Reads `count` decimal digits at `pos`.
std::optional<int> digits(std::string_view text, std::size_t& pos, std::size_t count) {
    if (pos + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return value;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

// "YYYY-MM-DDTHH:MM:SS", optional fraction, then "Z" or an offset "+HH:MM" / "+HHMM".
std::optional<chr::system_clock::time_point> parseDate(std::string_view text) {
    std::size_t pos = 0;
    auto year = digits(text, pos, 4);
    if (!year || !expect(text, pos, '-')) return std::nullopt;
    auto month = digits(text, pos, 2);
    if (!month || !expect(text, pos, '-')) return std::nullopt;
    auto day = digits(text, pos, 2);
    if (!day || !expect(text, pos, 'T')) return std::nullopt;
    auto hour = digits(text, pos, 2);
    if (!hour || !expect(text, pos, ':')) return std::nullopt;
    auto minute = digits(text, pos, 2);
    if (!minute || !expect(text, pos, ':')) return std::nullopt;
    auto second = digits(text, pos, 2);
    if (!second) return std::nullopt;
    const chr::year_month_day ymd{chr::year(*year), chr::month(static_cast<unsigned>(*month)),
                                  chr::day(static_cast<unsigned>(*day))};
    if (!ymd.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;

    chr::nanoseconds fraction{0};
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        std::int64_t scale = 100'000'000;
        std::size_t n = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            fraction += chr::nanoseconds((text[pos] - '0') * scale);
            scale /= 10;
            ++pos;
            ++n;
        }
        if (n == 0) return std::nullopt;
    }
    chr::seconds offset{0};
    if (pos < text.size() && text[pos] == 'Z') {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        auto oh = digits(text, pos, 2);
        if (!oh) return std::nullopt;
        if (pos < text.size() && text[pos] == ':') ++pos;
        auto om = digits(text, pos, 2);
        if (!om || *oh > 23 || *om > 59) return std::nullopt;
        offset = chr::seconds(sign * (*oh * 3600 + *om * 60));
    } else {
        return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;
    const auto local = chr::sys_days(ymd) + chr::hours(*hour) + chr::minutes(*minute) + chr::seconds(*second);
    return chr::system_clock::time_point(chr::duration_cast<chr::system_clock::duration>(
        (local - offset).time_since_epoch() + fraction));
}


std::unexpected<AnyError> posixFailure(int code) { return std::unexpected(AnyError(PosixError(code))); }

// Writes every byte; the errno of the first failure other than EINTR.
std::optional<int> writeAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return std::nullopt;
}

std::expected<void, AnyError> ensureOwnerOnly(const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return posixFailure(errno);
    if ((st.st_mode & 0777) == 0600) return {};
    if (::chmod(file.c_str(), 0600) != 0) return posixFailure(errno);
    return {};
}

std::expected<void, AnyError> write(const std::string& bytes, const fs::path& file,
                                    const std::function<void(const fs::path&, const fs::path&)>& beforeRename) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return posixFailure(ec.value());

    const fs::path temp = file.parent_path() / VisitStorage::temporaryName();
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return posixFailure(errno);

    std::optional<int> failure;
    if (::fchmod(fd, 0600) != 0) {
        failure = errno;
    } else {
        failure = writeAll(fd, bytes);
        if (!failure && ::fsync(fd) != 0) failure = errno;
    }
    if (::close(fd) != 0 && !failure) failure = errno;
    if (failure) {
        ::unlink(temp.c_str());
        return posixFailure(*failure);
    }
    beforeRename(temp, file);
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return posixFailure(code);
    }
    return ensureOwnerOnly(file);
}

bool isCanonicalFolderPath(const std::string& text) {
    const auto path = filekitcore::FSPath::local(text);
    if (!path.isAbsolute() || path.posix() != text) return false;
    for (const auto& c : path.components()) {
        if (c == "." || c == "..") return false;
    }
    return true;
}

}  // namespace

VisitStorage::VisitStorage(const fs::path& baseDirectory)
    : fileURL(filekitcore::AppSupportFolder::url(baseDirectory) / std::string(fileName)) {}

std::string VisitStorage::temporaryName() {
    return "." + std::string(fileName) + "." + filekitcore::Uuid::random().upperText() + ".tmp";
}

std::expected<std::string, AnyError> VisitStorage::encode(const std::vector<Visit>& visits) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& v : visits) {
        list.push_back(nlohmann::json{{"path", v.path}, {"count", v.count}, {"last", formatDate(v.last)}});
    }
    const nlohmann::json file{{"version", formatVersion}, {"visits", std::move(list)}};
    try {
        return file.dump(2);
    } catch (const nlohmann::json::exception&) {
        return posixFailure(EILSEQ);  // a text that is not UTF-8
    }
}

std::optional<std::vector<Visit>> VisitStorage::decode(std::string_view bytes) {
    namespace jf = filekitcore::json_fields;
    const auto json = nlohmann::json::parse(bytes, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    auto version = jf::integerMember<std::int64_t>(json, "", "version");
    auto list = jf::member(json, "", "visits");
    if (!version || !list || !(*list)->is_array()) return std::nullopt;

    std::vector<Visit> visits;
    for (const auto& entry : **list) {
        if (!entry.is_object()) return std::nullopt;
        auto path = jf::stringMember(entry, "", "path");
        auto count = jf::integerMember<std::int64_t>(entry, "", "count");
        auto last = jf::stringMember(entry, "", "last");
        if (!path || !count || !last) return std::nullopt;
        auto date = parseDate(*last);
        if (!date) return std::nullopt;
        visits.push_back(Visit{std::move(*path), *count, *date});
    }
    if (*version != formatVersion) return std::nullopt;
    std::vector<std::string_view> seen;
    for (const auto& v : visits) {
        if (v.count < 1 || !isCanonicalFolderPath(v.path)) return std::nullopt;
        for (auto s : seen) {
            if (s == v.path) return std::nullopt;
        }
        seen.push_back(v.path);
    }
    return visits;
}

VisitStorage::ReadResult VisitStorage::read() const {
    removeOwnTemps(fileURL, staleTempAge, std::time(nullptr));
    readProbe();

    // Never hangs on a pipe put in the file's place: anything but a regular file is unreadable.
    auto bytes = platform::readWholeRegularFile(fileURL);
    if (!bytes) {
        const auto& error = bytes.error();
        const bool missing = error.kind == platform::WholeFileError::Kind::system && error.code == ENOTDIR;
        return missing ? ReadResult::missing() : ReadResult::unreadable();
    }
    if (!*bytes) return ReadResult::missing();
    auto visits = decode(**bytes);
    return visits ? ReadResult::of(std::move(*visits)) : ReadResult::broken();
}

std::vector<Visit> VisitStorage::load() const {
    auto result = read();
    return result.kind == ReadResult::Kind::visits ? std::move(result.visits) : std::vector<Visit>{};
}

std::expected<void, AnyError> VisitStorage::save(const std::vector<Visit>& visits) const {
    auto bytes = encode(visits);
    if (!bytes) return std::unexpected(bytes.error());
    return write(*bytes, fileURL, beforeRename);
}

std::expected<void, AnyError> VisitStorage::remove() const {
    removeOwnTemps(fileURL, std::nullopt, std::time(nullptr));
    if (::unlink(fileURL.c_str()) != 0 && errno != ENOENT) return posixFailure(errno);
    return {};
}

void VisitStorage::removeOwnTemps(const fs::path& file, std::optional<std::int64_t> olderThan, std::time_t now) {
    const fs::path folder = file.parent_path();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    const std::string prefix = "." + file.filename().string() + ".";
    constexpr std::string_view suffix = ".tmp";
    std::vector<std::string> doomed;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
            continue;
        if (!filekitcore::Uuid::parse(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size())))
            continue;
        const fs::path entryPath = folder / std::string(name);
        struct stat st {};
        if (::lstat(entryPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (olderThan) {
            const std::int64_t age = std::llabs(static_cast<long long>(now) - static_cast<long long>(st.st_mtime));
            if (age < *olderThan) continue;
        }
        doomed.push_back(entryPath);
    }
    ::closedir(dir);
    for (const auto& path : doomed) ::unlink(path.c_str());
}

}  // namespace zorvik::commands
