#pragma once
// Everything zvik needs of the world outside its own logic, as replaceable operations, so that the
// hand-over can be exercised with fakes. live() is what the program uses.

#include "Platform/Environment.h"
#include "Zvik/ZvikCore.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::filekitcore {
class Clock;
}

namespace zorvik::zvik {

struct ZvikEnvironment {
    // Asks the running application to open the URLs and waits for its answer: none when it accepted,
    // else the reason. When nobody listens it starts the application of the prefix that `application`
    // gives (asked only then). No time limit of its own; safe to leave waiting on its own thread.
    using OpenCall = std::function<std::optional<std::string>(const std::vector<std::string>& urls,
                                                              const std::function<std::string()>& application)>;

    std::function<std::optional<std::string>()> executablePath;     // as the system gives it, links unresolved
    std::function<std::optional<std::string>()> pwd;                // $PWD, unexamined
    std::function<std::optional<std::string>()> physicalDirectory;  // getcwd
    SameFileTest sameFile;                                          // same device and inode, links followed
    std::function<std::optional<std::uint32_t>()> stdinMode;        // st_mode of descriptor 0
    std::function<int()> standardInput;                             // the descriptor to read a list from
    std::function<std::optional<std::string>(const std::string& bundleIdentifier)> listsFolder;
    AppInfoReader readAppInfo;
    std::function<std::vector<ZvikInstance>(const std::string& bundleIdentifier)> runningInstances;
    OpenCall open;
    filekitcore::Clock* clock = nullptr;  // the hand-over deadline is measured on it
    std::function<std::optional<std::string>()> preferredLanguage;
    std::function<void(std::string_view)> standardOutput;  // one line; the line feed is appended
    std::function<void(std::string_view)> standardError;

    static ZvikEnvironment live();

    // The live operations that tests exercise on their own.
    static bool liveSameFile(const std::string& a, const std::string& b);
    // The first entry of LANGUAGE, else the first set of LC_ALL, LC_MESSAGES, LANG; "C" and "POSIX" give none.
    static std::optional<std::string> languageFrom(const platform::EnvLookup& env);
    // Writes `text` and one line feed with a single write; errors are dropped.
    static void writeLine(int fd, std::string_view text);
    // <user data folder>/<edition folder>/lists, the folder the application's list inbox reads.
    static std::optional<std::string> liveListsFolder(const std::string& bundleIdentifier);
    static std::optional<nlohmann::json> liveReadAppInfo(const std::string& path);
    // Processes of the effective user running <prefix>/bin/zorvik of an application with that identifier.
    static std::vector<ZvikInstance> liveRunningInstances(const std::string& bundleIdentifier);
};

}  // namespace zorvik::zvik
