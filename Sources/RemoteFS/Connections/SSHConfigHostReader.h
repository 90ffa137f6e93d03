#pragma once
// Lists the concrete host aliases of the user's ssh configuration and of every file it includes,
// in the order they appear, each once. Only Host, Match and Include lines are read; the reading
// is bounded in bytes, files, include depth and aliases, and it never fails: truncation and
// unreadable files are reported in the result.

#include "RemoteFS/Connections/ConnectionTarget.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zorvik::remotefs {

struct SSHConfigHost {
    std::string alias;
    std::optional<ConnectionTarget> resolved;  // never filled by the reader
    bool operator==(const SSHConfigHost&) const = default;
};

struct SSHConfigHostList {
    std::vector<SSHConfigHost> hosts;
    bool truncated = false;  // a limit stopped the reading or a file was too large
    std::vector<std::string> unreadableFiles;  // files that exist but could not be read, in order met
    bool operator==(const SSHConfigHostList&) const = default;
};

class SSHConfigHostReader {
public:
    // The outcome of reading one file.
    struct FileRead {
        struct Contents {
            std::string bytes;
            bool operator==(const Contents&) const = default;
        };
        struct Unreadable {
            std::int32_t error = 0;
            bool operator==(const Unreadable&) const = default;
        };
        struct Missing {
            bool operator==(const Missing&) const = default;
        };
        struct TooLarge {
            bool operator==(const TooLarge&) const = default;
        };
        std::variant<Contents, Unreadable, Missing, TooLarge> value;
        bool operator==(const FileRead&) const = default;
    };

    // The file operations, replaceable in tests.
    struct Files {
        std::function<FileRead(const std::string& path, std::int64_t maxBytes)> read;
        std::function<std::vector<std::string>(const std::string& pattern)> glob;
        std::function<std::string()> homeDirectory;

        // readFile, expandGlob and the home folder from the password database.
        static Files system();
    };

    explicit SSHConfigHostReader(Files files = Files::system());

    // Blocking: reads the files on the calling thread.
    SSHConfigHostList hosts(const std::string& configPath) const;
    // Blocking for the caller; the files are read on the reader's serial worker ("zorvik.sshconf"),
    // one reading at a time.
    SSHConfigHostList hostsOffMain(const std::string& configPath) const;

    // Never hangs on a FIFO or device: opened non-blocking, anything but a regular file is
    // unreadable (EISDIR); read in 16 KiB chunks.
    static FileRead readFile(const std::string& path, std::int64_t maxBytes);
    // glob(3) without flags; no match or an error gives nothing.
    static std::vector<std::string> expandGlob(const std::string& pattern);
    // The keyword and the words of one line, as ssh splits them.
    static std::vector<std::string> tokens(std::string_view line);

private:
    Files files_;
};

}  // namespace zorvik::remotefs
