#pragma once
// The application's user defaults: a key-value store kept in one JSON file and written through on every
// change (a temporary ".zorv-" file in the same folder, flushed, renamed over the old file, folder flushed).
// Thread-safe. One process owns a file; two processes writing the same file overwrite each other.
//
// A file that cannot be read as a store is moved aside ("<name>.corrupt-<UTC time>[-n]") at open and the
// store starts empty; it is never overwritten.

#include "Platform/DefaultsValue.h"
#include "Platform/Environment.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zorvik::platform {

struct DefaultsError {
    enum class Kind {
        system,          // a system call failed (code, path)
        notRegularFile,  // the store's path names a folder, pipe, device …
        invalidValue,    // a string or key that is not valid UTF-8
        noHomeFolder,    // the standard file cannot be placed
        aborted,         // a test hook stopped the write
    };
    Kind kind = Kind::system;
    int code = 0;
    std::string path;
    bool operator==(const DefaultsError&) const = default;
    std::string describe() const;
};

class UserDefaults {
    struct State;

public:
    // Called with the complete, flushed temporary file just before it is renamed over the store's file.
    // An error aborts the write as a crash at that point would (the temporary file is removed).
    using BeforeCommitHook = std::function<std::expected<void, DefaultsError>(const std::filesystem::path& tempFile)>;

    // Reads the file; a missing file gives an empty store (the file and its folder appear on the first write).
    static std::expected<UserDefaults, DefaultsError> open(std::filesystem::path file);
    // $XDG_CONFIG_HOME/zorvik/defaults.json (~/.config when the variable is unset).
    static std::expected<std::filesystem::path, DefaultsError> standardFile(const EnvLookup& env = systemEnvironment());
    static std::expected<UserDefaults, DefaultsError> openStandard(const EnvLookup& env = systemEnvironment());
    // The store file of a preferences domain: "quintaris.zorvik" is the standard file, any other
    // "quintaris.<name>" is $XDG_CONFIG_HOME/<name>/defaults.json. Another form, or a name that is
    // not one plain folder name, fails with invalidValue.
    static std::expected<std::filesystem::path, DefaultsError> domainFile(std::string_view domain,
                                                                          const EnvLookup& env = systemEnvironment());
    // A store without a file: changes live as long as the store. The last resort when no settings
    // file can be opened, so that the application still starts.
    static UserDefaults inMemory();
    // The whole contents of a store file, read only (another program's store): a missing file gives
    // an empty dictionary, a file that cannot be read as a store fails (invalidValue) and stays as it is.
    static std::expected<DefaultsDictionary, DefaultsError> readContents(const std::filesystem::path& file);

    UserDefaults(UserDefaults&&) noexcept;
    UserDefaults& operator=(UserDefaults&&) noexcept;
    ~UserDefaults();

    // Empty for a store kept in memory.
    const std::filesystem::path& file() const;
    // Where an unreadable file found at open was moved, if one was.
    const std::optional<std::filesystem::path>& corruptFileMovedTo() const;
    bool recoveredFromCorruptFile() const { return corruptFileMovedTo().has_value(); }

    std::optional<DefaultsValue> get(std::string_view key) const;
    // Typed reads: none when the key is missing or holds another kind (doubleValue also takes an integer).
    std::optional<bool> boolValue(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<double> doubleValue(std::string_view key) const;
    std::optional<std::string> string(std::string_view key) const;
    std::optional<DefaultsData> data(std::string_view key) const;
    std::optional<DefaultsArray> array(std::string_view key) const;
    std::optional<DefaultsDictionary> dictionary(std::string_view key) const;

    // Each change is on disk when it returns success. On failure the store keeps its previous value,
    // except after the rename succeeded and only flushing the folder failed.
    std::expected<void, DefaultsError> set(std::string_view key, DefaultsValue value);
    std::expected<void, DefaultsError> remove(std::string_view key);
    // For a value assigned many times a second (a dragged divider): visible to every read at once,
    // written by the store's own writer thread, at most every `deferredWriteInterval` while values
    // keep coming. A failed write keeps the value for this run and is logged; the next write tries
    // again. A crash loses at most the last interval.
    static constexpr std::chrono::milliseconds deferredWriteInterval{100};
    void setDeferred(std::string_view key, DefaultsValue value);
    // Writes what setDeferred left unwritten, now, on the calling thread; nothing when all is on
    // disk. The destructor does the same.
    std::expected<void, DefaultsError> flush();

    // Holds back the writes of set() and remove() for a run of changes made together (the first
    // start's): while a hold lives, each change is visible to every read at once and is checked as
    // set() checks it, but goes to disk only with commit(), all in one write, with the same
    // temporary file, flushes and rename, so that the file on disk is always a whole one. A
    // commit that fails keeps the values for this run, as a deferred value is kept; the next
    // write, flush() or the destructor tries again. Holds may nest; the outermost one writes.
    class WriteHold {
    public:
        WriteHold(WriteHold&& other) noexcept : store_(std::exchange(other.store_, nullptr)) {}
        WriteHold& operator=(WriteHold&&) = delete;
        // Commits when commit() was not called, logging a failure.
        ~WriteHold();
        // Writes what was held, now, on the calling thread; nothing when nothing changed.
        std::expected<void, DefaultsError> commit();

    private:
        friend class UserDefaults;
        explicit WriteHold(State* store) : store_(store) {}
        State* store_;
    };
    // The hold must end before the store does.
    [[nodiscard]] WriteHold holdWrites();

    void setBeforeCommitHookForTesting(BeforeCommitHook hook);

private:
    explicit UserDefaults(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace zorvik::platform
