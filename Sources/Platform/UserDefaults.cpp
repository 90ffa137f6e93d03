#include "Platform/UserDefaults.h"

#include "Platform/Base64.h"
#include "Platform/Log.h"
#include "Platform/WholeFile.h"
#include "Platform/XdgFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace zorvik::platform {

namespace {

using json = nlohmann::json;
using Store = std::map<std::string, DefaultsValue, std::less<>>;

const Log& defaultsLog() {
    static const Log log("quintaris.zorvik.platform", "defaults");
    return log;
}

DefaultsError systemError(int code, const std::filesystem::path& path) {
    return DefaultsError{DefaultsError::Kind::system, code, path.string()};
}

// ---- JSON form ----
// Booleans, integers, finite doubles, strings, arrays and dictionaries are plain JSON. Bytes are
// {"$data": "<base64>"}; doubles JSON cannot hold are {"$double": "nan" | "inf" | "-inf"}. So that no
// dictionary reads as one of these, dictionary keys that begin with "$" are written with one more "$".

json encode(const DefaultsValue& value) {
    return std::visit(
        [](const auto& v) -> json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, DefaultsData>) {
                return json::object({{"$data", base64Encode(v)}});
            } else if constexpr (std::is_same_v<T, double>) {
                if (std::isnan(v)) return json::object({{"$double", "nan"}});
                if (std::isinf(v)) return json::object({{"$double", v > 0 ? "inf" : "-inf"}});
                return json(v);
            } else if constexpr (std::is_same_v<T, DefaultsArray>) {
                json out = json::array();
                for (const auto& e : v) out.push_back(encode(e));
                return out;
            } else if constexpr (std::is_same_v<T, DefaultsDictionary>) {
                json out = json::object();
                for (const auto& [k, e] : v) out[k.starts_with('$') ? "$" + k : k] = encode(e);
                return out;
            } else {
                return json(v);
            }
        },
        value.storage);
}

std::optional<DefaultsValue> decode(const json& j) {
    switch (j.type()) {
    case json::value_t::boolean: return DefaultsValue(j.get<bool>());
    case json::value_t::number_integer: return DefaultsValue(j.get<std::int64_t>());
    case json::value_t::number_unsigned: {
        const auto u = j.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return DefaultsValue(static_cast<std::int64_t>(u));
    }
    case json::value_t::number_float: return DefaultsValue(j.get<double>());
    case json::value_t::string: return DefaultsValue(j.get<std::string>());
    case json::value_t::array: {
        DefaultsArray out;
        out.reserve(j.size());
        for (const auto& e : j) {
            auto v = decode(e);
            if (!v) return std::nullopt;
            out.push_back(std::move(*v));
        }
        return DefaultsValue(std::move(out));
    }
    case json::value_t::object: {
        if (j.size() == 1 && j.begin().value().is_string()) {
            const auto& text = j.begin().value().get_ref<const std::string&>();
            if (j.begin().key() == "$data") {
                auto bytes = base64Decode(text);
                if (!bytes) return std::nullopt;
                return DefaultsValue(std::move(*bytes));
            }
            if (j.begin().key() == "$double") {
                if (text == "nan") return DefaultsValue(std::numeric_limits<double>::quiet_NaN());
                if (text == "inf") return DefaultsValue(std::numeric_limits<double>::infinity());
                if (text == "-inf") return DefaultsValue(-std::numeric_limits<double>::infinity());
                return std::nullopt;
            }
        }
        DefaultsDictionary out;
        for (const auto& [k, e] : j.items()) {
            if (k.starts_with('$') && !k.starts_with("$$")) return std::nullopt;
            auto v = decode(e);
            if (!v) return std::nullopt;
            out.emplace(k.starts_with('$') ? k.substr(1) : k, std::move(*v));
        }
        return DefaultsValue(std::move(out));
    }
    default: return std::nullopt;
    }
}

std::optional<Store> decodeStore(const std::string& text) {
    json root = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!root.is_object()) return std::nullopt;
    Store store;
    for (const auto& [k, e] : root.items()) {
        auto v = decode(e);
        if (!v) return std::nullopt;
        store.emplace(k, std::move(*v));
    }
    return store;
}

// ---- files ----

std::expected<void, DefaultsError> fsyncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(systemError(errno, folder));
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0) return std::unexpected(systemError(err, folder));
    return {};
}

// Where a write of `file` lands: the file itself, or where its symbolic links lead (a dotfile
// repository links the settings into place, and the link must keep leading to them).
std::filesystem::path writtenThrough(const std::filesystem::path& file) {
    std::filesystem::path at = file;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(at, ec)) return at;
        auto target = std::filesystem::read_symlink(at, ec);
        if (ec) return at;
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    return at;
}

// Gives the new file `fd` the permissions and extended attributes of the file it replaces, as far
// as the volume keeps them; a new file keeps its private mode.
void keepMetadataOf(const std::filesystem::path& previous, int fd) {
    const int old = ::open(previous.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (old < 0) return;
    struct stat st {};
    if (::fstat(old, &st) == 0 && S_ISREG(st.st_mode)) {
        (void)::fchmod(fd, st.st_mode & 07777);
        std::vector<char> names(4096);
        ssize_t length = ::flistxattr(old, names.data(), names.size());
        if (length < 0 && errno == ERANGE) {
            const ssize_t needed = ::flistxattr(old, nullptr, 0);
            if (needed > 0) {
                names.resize(static_cast<std::size_t>(needed));
                length = ::flistxattr(old, names.data(), names.size());
            }
        }
        for (ssize_t at = 0; length > 0 && at < length;) {
            const char* name = names.data() + at;
            at += static_cast<ssize_t>(std::strlen(name)) + 1;
            const ssize_t size = ::fgetxattr(old, name, nullptr, 0);
            if (size < 0) continue;
            std::vector<char> value(static_cast<std::size_t>(size));
            const ssize_t got = ::fgetxattr(old, name, value.data(), value.size());
            if (got >= 0) (void)::fsetxattr(fd, name, value.data(), static_cast<std::size_t>(got), 0);
        }
    }
    ::close(old);
}

// How long a write takes at most from making its temporary to renaming it: a temporary of the
// store that is older was left by a writer that was killed.
constexpr auto staleTemporaryAge = std::chrono::minutes(1);

// Removes the temporaries that killed writes of `file` left beside it: regular files named as
// this store names its temporaries (".zorv-" + file name + "." + six mkostemp characters) and
// last written longer ago than any write takes.
void removeStaleTemporaries(const std::filesystem::path& file) {
    const auto folder = file.parent_path();
    const std::string head = ".zorv-" + file.filename().string() + ".";
    std::error_code ec;
    const auto now = std::chrono::system_clock::now();
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(head) || name.size() != head.size() + 6) continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const auto written = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec));
        if (now - written < staleTemporaryAge) continue;
        if (::unlink(it->path().c_str()) == 0)
            defaultsLog().notice("Liegengebliebene Zwischendatei der Einstellungen entfernt: {}", Private(name));
    }
}

// The file's bytes; none when it does not exist.
std::expected<std::optional<std::string>, DefaultsError> readFile(const std::filesystem::path& file) {
    auto bytes = readWholeRegularFile(file);
    if (bytes) return std::move(*bytes);
    if (bytes.error().kind == WholeFileError::Kind::notRegularFile)
        return std::unexpected(DefaultsError{DefaultsError::Kind::notRegularFile, 0, file.string()});
    return std::unexpected(systemError(bytes.error().code, file));
}

// Renames the unreadable file to a name of its own beside it, never replacing anything.
std::expected<std::filesystem::path, DefaultsError> moveAside(const std::filesystem::path& file) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const std::string base = file.string() + ".corrupt-" + stamp;
    for (int n = 1; n < 10000; ++n) {
        const std::filesystem::path target = n == 1 ? base : fmt::format("{}-{}", base, n);
        int rc = ::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && errno == EINVAL) {  // the file system lacks the flag
            struct stat st {};
            if (::lstat(target.c_str(), &st) == 0) continue;
            rc = ::rename(file.c_str(), target.c_str());
        }
        if (rc == 0) {
            (void)fsyncFolder(file.parent_path());
            return target;
        }
        if (errno != EEXIST) return std::unexpected(systemError(errno, file));
    }
    return std::unexpected(systemError(EEXIST, file));
}

std::expected<void, DefaultsError> writeAll(int fd, const std::string& text, const std::filesystem::path& path) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(systemError(errno, path));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

std::string DefaultsError::describe() const {
    switch (kind) {
    case Kind::system: return fmt::format("{}: {}", path, std::strerror(code));
    case Kind::notRegularFile: return fmt::format("not a regular file: {}", path);
    case Kind::invalidValue: return "value is not valid UTF-8";
    case Kind::noHomeFolder: return "no home folder";
    case Kind::aborted: return "write aborted";
    }
    return "defaults error";
}

struct UserDefaults::State {
    std::filesystem::path file;
    std::optional<std::filesystem::path> corruptMovedTo;
    mutable std::mutex mutex;
    Store values;
    BeforeCommitHook beforeCommit;

    // Deferred writes: values set but not yet on disk, the writer thread that puts them there
    // (started with the first deferred value) and when it last wrote.
    bool pending = false;
    bool stopping = false;
    // Held writes: how many holds live, and whether a change waits for the outermost one.
    int holds = 0;
    bool held = false;
    std::condition_variable wake;
    std::thread writer;
    std::chrono::steady_clock::time_point lastDeferredWrite{};

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (writer.joinable()) writer.join();
        std::lock_guard lock(mutex);
        if (pending) writePending();
    }

    // Caller holds the mutex.
    std::expected<void, DefaultsError> writePending() {
        pending = false;
        lastDeferredWrite = std::chrono::steady_clock::now();
        auto outcome = writeLocked();
        if (!outcome.committed) pending = true;
        return outcome.result;
    }

    void runWriter() {
        std::unique_lock lock(mutex);
        while (true) {
            wake.wait(lock, [&] { return pending || stopping; });
            if (stopping) return;
            // Paced: what arrives meanwhile goes with the same write.
            wake.wait_until(lock, lastDeferredWrite + deferredWriteInterval, [&] { return stopping; });
            if (stopping) return;
            if (!pending) continue;
            if (auto written = writePending(); !written) {
                // Kept in memory; tried again with the next value or at the flush, not in a loop.
                pending = false;
                defaultsLog().error("Einstellung nicht geschrieben: {}", Public(written.error().describe()));
            }
        }
    }

    struct WriteOutcome {
        std::expected<void, DefaultsError> result;
        bool committed = false;
    };

    // Caller holds the mutex.
    WriteOutcome writeLocked() {
        json root = json::object();
        for (const auto& [k, v] : values) root[k] = encode(v);
        std::string text;
        try {
            text = root.dump(2) + "\n";
        } catch (const json::exception&) {  // a string that is not UTF-8
            return {std::unexpected(DefaultsError{DefaultsError::Kind::invalidValue, 0, {}}), false};
        }

        if (file.empty()) {  // kept in memory only
            wroteWholeStore();
            return {{}, true};
        }

        const auto destination = writtenThrough(file);
        const auto folder = destination.parent_path();
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) return {std::unexpected(systemError(ec.value(), folder)), false};

        std::string tempName = (folder / (".zorv-" + destination.filename().string() + ".XXXXXX")).string();
        const int fd = ::mkostemp(tempName.data(), O_CLOEXEC);
        if (fd < 0) return {std::unexpected(systemError(errno, folder)), false};
        const std::filesystem::path temp = tempName;
        auto fail = [&](DefaultsError e) -> WriteOutcome {
            ::unlink(temp.c_str());
            return {std::unexpected(std::move(e)), false};
        };

        auto written = writeAll(fd, text, temp);
        if (written) keepMetadataOf(destination, fd);
        if (written && ::fsync(fd) != 0) written = std::unexpected(systemError(errno, temp));
        if (::close(fd) != 0 && written) written = std::unexpected(systemError(errno, temp));
        if (!written) return fail(written.error());
        if (beforeCommit) {
            if (auto go = beforeCommit(temp); !go) return fail(go.error());
        }
        if (::rename(temp.c_str(), destination.c_str()) != 0) return fail(systemError(errno, file));
        wroteWholeStore();
        return {fsyncFolder(folder), true};
    }

    // The whole store went to disk: the deferred and the held values with it.
    void wroteWholeStore() {
        pending = false;
        held = false;
    }

    // Whether the value under the key can be written: keys and strings must be UTF-8.
    static bool encodes(std::string_view key, const DefaultsValue& value) {
        try {
            json one = json::object();
            one[std::string(key)] = encode(value);
            (void)one.dump();
            return true;
        } catch (const json::exception&) {
            return false;
        }
    }

    template <class T>
    std::optional<T> typed(std::string_view key) const {
        std::lock_guard lock(mutex);
        auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        if (const T* v = it->second.as<T>()) return *v;
        return std::nullopt;
    }
};

UserDefaults::UserDefaults(std::unique_ptr<State> state) : state_(std::move(state)) {}
UserDefaults::UserDefaults(UserDefaults&&) noexcept = default;
UserDefaults& UserDefaults::operator=(UserDefaults&&) noexcept = default;
UserDefaults::~UserDefaults() = default;

std::expected<UserDefaults, DefaultsError> UserDefaults::open(std::filesystem::path file) {
    auto state = std::make_unique<State>();
    state->file = std::move(file);
    removeStaleTemporaries(writtenThrough(state->file));
    auto text = readFile(state->file);
    if (!text) return std::unexpected(text.error());
    if (*text) {
        if (auto store = decodeStore(**text)) {
            state->values = std::move(*store);
        } else {
            auto moved = moveAside(state->file);
            if (!moved) {
                defaultsLog().fault("Einstellungsdatei {} ist unlesbar und lässt sich nicht beiseitelegen (errno {})",
                                    Private(state->file.string()), Public(moved.error().code));
                return std::unexpected(moved.error());
            }
            defaultsLog().error("Einstellungsdatei {} war unlesbar, beiseitegelegt als {}; es gilt ein leerer Stand",
                                Private(state->file.string()), Private(moved->filename().string()));
            state->corruptMovedTo = std::move(*moved);
        }
    }
    return UserDefaults(std::move(state));
}

UserDefaults UserDefaults::inMemory() { return UserDefaults(std::make_unique<State>()); }

std::expected<DefaultsDictionary, DefaultsError> UserDefaults::readContents(const std::filesystem::path& file) {
    auto text = readFile(file);
    if (!text) return std::unexpected(text.error());
    if (!*text) return DefaultsDictionary{};
    auto store = decodeStore(**text);
    if (!store) return std::unexpected(DefaultsError{DefaultsError::Kind::invalidValue, 0, file.string()});
    return DefaultsDictionary(std::make_move_iterator(store->begin()), std::make_move_iterator(store->end()));
}

std::expected<std::filesystem::path, DefaultsError> UserDefaults::standardFile(const EnvLookup& env) {
    auto folders = XdgFolders::fromEnvironment(env);
    if (!folders) return std::unexpected(DefaultsError{DefaultsError::Kind::noHomeFolder, 0, {}});
    return folders->configHome / "zorvik" / "defaults.json";
}

std::expected<std::filesystem::path, DefaultsError> UserDefaults::domainFile(std::string_view domain,
                                                                            const EnvLookup& env) {
    constexpr std::string_view vendor = "quintaris.";
    if (domain == "quintaris.zorvik") return standardFile(env);
    const std::string_view name = domain.starts_with(vendor) ? domain.substr(vendor.size()) : std::string_view{};
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return std::unexpected(DefaultsError{DefaultsError::Kind::invalidValue, 0, std::string(domain)});
    auto folders = XdgFolders::fromEnvironment(env);
    if (!folders) return std::unexpected(DefaultsError{DefaultsError::Kind::noHomeFolder, 0, {}});
    return folders->configHome / std::string(name) / "defaults.json";
}

std::expected<UserDefaults, DefaultsError> UserDefaults::openStandard(const EnvLookup& env) {
    auto file = standardFile(env);
    if (!file) return std::unexpected(file.error());
    return open(std::move(*file));
}

const std::filesystem::path& UserDefaults::file() const { return state_->file; }

const std::optional<std::filesystem::path>& UserDefaults::corruptFileMovedTo() const { return state_->corruptMovedTo; }

std::optional<DefaultsValue> UserDefaults::get(std::string_view key) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->values.find(key);
    if (it == state_->values.end()) return std::nullopt;
    return it->second;
}

std::optional<bool> UserDefaults::boolValue(std::string_view key) const { return state_->typed<bool>(key); }
std::optional<std::int64_t> UserDefaults::integer(std::string_view key) const { return state_->typed<std::int64_t>(key); }
std::optional<std::string> UserDefaults::string(std::string_view key) const { return state_->typed<std::string>(key); }
std::optional<DefaultsData> UserDefaults::data(std::string_view key) const { return state_->typed<DefaultsData>(key); }
std::optional<DefaultsArray> UserDefaults::array(std::string_view key) const { return state_->typed<DefaultsArray>(key); }
std::optional<DefaultsDictionary> UserDefaults::dictionary(std::string_view key) const {
    return state_->typed<DefaultsDictionary>(key);
}

std::optional<double> UserDefaults::doubleValue(std::string_view key) const {
    if (auto d = state_->typed<double>(key)) return d;
    if (auto i = state_->typed<std::int64_t>(key)) return static_cast<double>(*i);
    return std::nullopt;
}

std::expected<void, DefaultsError> UserDefaults::set(std::string_view key, DefaultsValue value) {
    std::lock_guard lock(state_->mutex);
    auto& values = state_->values;
    std::optional<DefaultsValue> previous;
    auto it = values.find(key);
    if (it != values.end()) {
        previous = std::move(it->second);
        it->second = std::move(value);
    } else {
        it = values.emplace(std::string(key), std::move(value)).first;
    }
    if (state_->holds > 0) {
        // Checked as a write would check it; written with the hold's commit.
        if (!State::encodes(key, it->second)) {
            if (previous) it->second = std::move(*previous);
            else values.erase(it);
            return std::unexpected(DefaultsError{DefaultsError::Kind::invalidValue, 0, {}});
        }
        state_->held = true;
        return {};
    }
    auto outcome = state_->writeLocked();
    if (!outcome.committed) {
        if (previous) it->second = std::move(*previous);
        else values.erase(it);
    }
    return outcome.result;
}

void UserDefaults::setDeferred(std::string_view key, DefaultsValue value) {
    auto& state = *state_;
    std::lock_guard lock(state.mutex);
    auto it = state.values.find(key);
    if (it != state.values.end())
        it->second = std::move(value);
    else
        state.values.emplace(std::string(key), std::move(value));
    state.pending = true;
    if (!state.writer.joinable()) state.writer = std::thread([&state] { state.runWriter(); });
    state.wake.notify_all();
}

std::expected<void, DefaultsError> UserDefaults::flush() {
    std::lock_guard lock(state_->mutex);
    if (!state_->pending) return {};
    return state_->writePending();
}

std::expected<void, DefaultsError> UserDefaults::remove(std::string_view key) {
    std::lock_guard lock(state_->mutex);
    auto it = state_->values.find(key);
    if (it == state_->values.end()) return {};
    auto node = state_->values.extract(it);
    if (state_->holds > 0) {
        state_->held = true;
        return {};
    }
    auto outcome = state_->writeLocked();
    if (!outcome.committed) state_->values.insert(std::move(node));
    return outcome.result;
}

UserDefaults::WriteHold UserDefaults::holdWrites() {
    std::lock_guard lock(state_->mutex);
    ++state_->holds;
    return WriteHold(state_.get());
}

std::expected<void, DefaultsError> UserDefaults::WriteHold::commit() {
    State* state = std::exchange(store_, nullptr);
    if (!state) return {};
    std::lock_guard lock(state->mutex);
    if (--state->holds > 0 || !state->held) return {};
    auto outcome = state->writeLocked();
    if (!outcome.committed) {
        // Kept for this run: the next write, the flush or the end of the store tries again.
        state->held = false;
        state->pending = true;
    }
    return outcome.result;
}

UserDefaults::WriteHold::~WriteHold() {
    if (!store_) return;
    if (auto written = commit(); !written)
        defaultsLog().error("Einstellungen nicht geschrieben: {}", Public(written.error().describe()));
}

void UserDefaults::setBeforeCommitHookForTesting(BeforeCommitHook hook) {
    std::lock_guard lock(state_->mutex);
    state_->beforeCommit = std::move(hook);
}

}  // namespace zorvik::platform
