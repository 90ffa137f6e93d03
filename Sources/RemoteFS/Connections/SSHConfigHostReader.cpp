#include "RemoteFS/Connections/SSHConfigHostReader.h"

#include "FileKitCore/Concurrency/OneShot.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "Platform/Environment.h"
#include "Platform/WholeFile.h"
#include "RemoteFS/Connections/SSHFileText.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/Transport/SSHInvocation.h"

#include <glob.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unordered_set>

namespace zorvik::remotefs {

namespace {

constexpr std::size_t kReadChunkBytes = 16384;

bool isAliasCandidate(const std::string& word) {
    return word.find_first_of("*?!") == std::string::npos && word.find("\xEF\xBF\xBD") == std::string::npos &&
           SSHInvocation::isValidHost(word);
}

struct Walk {
    const SSHConfigHostReader::Files& files;
    std::string base;
    std::string home;
    std::vector<SSHConfigHost> hosts;
    std::unordered_set<std::string> seen;
    std::int64_t visited = 0;
    bool truncated = false;
    std::vector<std::string> unreadable;

    std::string patternPath(const std::string& pattern) const {
        if (pattern == "~") return home;
        if (pattern.starts_with("~/")) return home + pattern.substr(1);
        if (pattern.starts_with("/")) return pattern;
        return base + "/" + pattern;
    }

    void addHosts(const std::vector<std::string>& words) {
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (!isAliasCandidate(words[i])) continue;
            if (static_cast<std::int64_t>(hosts.size()) >= RemoteFSLimits::maxConfigHosts) {
                truncated = true;  // even a repeated alias marks a full list
                return;
            }
            if (!seen.insert(words[i]).second) continue;
            hosts.push_back(SSHConfigHost{words[i], std::nullopt});
        }
    }

    void include(const std::vector<std::string>& words, std::int64_t level) {
        if (level + 1 > RemoteFSLimits::maxIncludeDepth) {
            truncated = true;
            return;
        }
        for (std::size_t i = 1; i < words.size(); ++i) {
            const std::string& pattern = words[i];
            if (pattern.find('%') != std::string::npos || pattern.find("${") != std::string::npos) continue;
            auto paths = files.glob(patternPath(pattern));
            std::stable_sort(paths.begin(), paths.end());  // byte order
            for (const auto& path : paths) visit(path, level + 1);
        }
    }

    void visit(const std::string& path, std::int64_t level) {
        if (visited >= RemoteFSLimits::maxSSHConfigFiles) {
            truncated = true;
            return;
        }
        ++visited;
        const auto read = files.read(path, RemoteFSLimits::maxSSHConfigBytes);
        if (std::holds_alternative<SSHConfigHostReader::FileRead::Unreadable>(read.value)) {
            unreadable.push_back(path);
            return;
        }
        if (std::holds_alternative<SSHConfigHostReader::FileRead::TooLarge>(read.value)) {
            truncated = true;
            return;
        }
        const auto* contents = std::get_if<SSHConfigHostReader::FileRead::Contents>(&read.value);
        if (contents == nullptr) return;  // missing: not reported
        const std::string text = filekitcore::unicode::withReplacementCharacters(contents->bytes);
        bool inMatch = false;
        for (const auto line : sshtext::lines(text)) {
            const auto words = SSHConfigHostReader::tokens(line);
            if (words.empty()) continue;
            const std::string keyword = filekitcore::unicode::lowercased(words.front());
            if (keyword == "host") {
                inMatch = false;
                addHosts(words);
            } else if (keyword == "match") {
                inMatch = true;
            } else if (keyword == "include" && !inMatch) {
                include(words, level);
            }
        }
    }
};

}  // namespace

SSHConfigHostReader::Files SSHConfigHostReader::Files::system() {
    return Files{&SSHConfigHostReader::readFile, &SSHConfigHostReader::expandGlob,
                 [] { return platform::realUserHome().value_or(""); }};
}

SSHConfigHostReader::SSHConfigHostReader(Files files) : files_(std::move(files)) {}

SSHConfigHostList SSHConfigHostReader::hosts(const std::string& configPath) const {
    const auto slash = configPath.rfind('/');
    Walk walk{files_, slash == std::string::npos ? std::string() : configPath.substr(0, slash), files_.homeDirectory(),
              {}, {}, 0, false, {}};
    walk.visit(configPath, 0);
    return SSHConfigHostList{std::move(walk.hosts), walk.truncated, std::move(walk.unreadable)};
}

SSHConfigHostList SSHConfigHostReader::hostsOffMain(const std::string& configPath) const {
    static filekitcore::WorkerPool queue("zorvik.sshconf", 1);
    auto result = std::make_shared<filekitcore::OneShot<SSHConfigHostList>>();
    queue.submit(filekitcore::TaskContext::makeRoot(), [this, configPath, result] { result->resume(hosts(configPath)); });
    return result->wait();
}

SSHConfigHostReader::FileRead SSHConfigHostReader::readFile(const std::string& path, std::int64_t maxBytes) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) return {FileRead::Missing{}};
        return {FileRead::Unreadable{errno}};
    }
    if (!S_ISREG(status.st_mode)) return {FileRead::Unreadable{EISDIR}};
    platform::WholeFileLimits limits;
    limits.maxBytes = static_cast<std::uint64_t>(std::max<std::int64_t>(maxBytes, 0));
    limits.chunkBytes = kReadChunkBytes;
    auto read = platform::readWholeRegularFile(path, limits);
    if (!read) {
        switch (read.error().kind) {
            case platform::WholeFileError::Kind::tooLarge: return {FileRead::TooLarge{}};
            case platform::WholeFileError::Kind::notRegularFile: return {FileRead::Unreadable{EISDIR}};
            case platform::WholeFileError::Kind::system: return {FileRead::Unreadable{read.error().code}};
        }
    }
    if (!*read) return {FileRead::Missing{}};
    return {FileRead::Contents{std::move(**read)}};
}

std::vector<std::string> SSHConfigHostReader::expandGlob(const std::string& pattern) {
    glob_t matches{};
    std::vector<std::string> paths;
    if (::glob(pattern.c_str(), 0, nullptr, &matches) == 0) {
        for (std::size_t i = 0; i < matches.gl_pathc; ++i) paths.emplace_back(matches.gl_pathv[i]);
    }
    ::globfree(&matches);
    return paths;
}

std::vector<std::string> SSHConfigHostReader::tokens(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    auto skipBlanks = [&] {
        while (i < line.size() && sshtext::isBlank(line[i])) ++i;
    };
    skipBlanks();
    if (i == line.size() || line[i] == '#') return words;
    const std::size_t keywordEnd = std::min(line.find_first_of(" \t=", i), line.size());
    words.emplace_back(line.substr(i, keywordEnd - i));
    i = keywordEnd;
    skipBlanks();
    if (i < line.size() && line[i] == '=') ++i;
    for (;;) {
        skipBlanks();
        if (i == line.size() || line[i] == '#') return words;
        if (line[i] == '"') {
            const std::size_t close = line.find('"', i + 1);
            const std::size_t end = close == std::string_view::npos ? line.size() : close;
            words.emplace_back(line.substr(i + 1, end - i - 1));
            i = close == std::string_view::npos ? line.size() : close + 1;
        } else {
            const std::size_t end = std::min(line.find_first_of(" \t", i), line.size());
            words.emplace_back(line.substr(i, end - i));
            i = end;
        }
    }
}

}  // namespace zorvik::remotefs
