// The terminal's folder probe as the typing preview runs it (the mount table read anew, the path
// resolved link by link, the existence check) over 1,000 local paths, each reached through a
// chain of eight symbolic links, against realpath(3) plus stat on the same paths. A second line
// probes with the mount table read once, to show what the table costs.
// Usage: TerminalProbeBench   (the folders are made in /tmp and removed afterwards)

#include "BenchSupport.h"

#include "Terminal/Probe/TerminalTargetProbe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace Probe = zorvik::terminal::TerminalTargetProbe;
using zorvik::filekitcore::FSPath;
namespace fs = std::filesystem;

constexpr int pathCount = 1000;
constexpr int chainLength = 8;
constexpr int rounds = 5;

}  // namespace

int main() {
    char pattern[] = "/tmp/zorvik-probe-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const fs::path base = fs::canonical(pattern);
    std::vector<std::string> paths;
    for (int i = 0; i < pathCount; ++i) {
        const fs::path folder = base / ("d" + std::to_string(i));
        fs::create_directories(folder / "sub");
        // l<i>_0 -> l<i>_1 -> ... -> l<i>_7 -> the folder; half the links relative, half absolute.
        for (int k = chainLength - 1; k >= 0; --k) {
            const fs::path link = base / ("l" + std::to_string(i) + "_" + std::to_string(k));
            const std::string next = k == chainLength - 1 ? folder.string()
                                                          : "l" + std::to_string(i) + "_" + std::to_string(k + 1);
            const std::string destination = k % 2 == 0 ? next : (next.starts_with("/") ? next : (base / next).string());
            if (::symlink(destination.c_str(), link.c_str()) != 0) return 1;
        }
        paths.push_back((base / ("l" + std::to_string(i) + "_0") / "sub").string());
    }
    std::vector<FSPath> fsPaths;
    for (const auto& p : paths) fsPaths.push_back(FSPath::local(p));

    int found = 0;
    const double probeSeconds = zorvik::bench::secondsOf([&] {
        for (int r = 0; r < rounds; ++r) {
            for (const auto& p : fsPaths) {
                const auto kind = Probe::probe(p, Probe::currentMounts(), Probe::networkDeadline, Probe::diskExistence);
                found += kind == zorvik::terminal::TargetKind::directory;
            }
        }
    });
    const auto mounts = Probe::currentMounts();
    const double probeOnceSeconds = zorvik::bench::secondsOf([&] {
        for (int r = 0; r < rounds; ++r) {
            for (const auto& p : fsPaths) {
                const auto kind = Probe::probe(p, mounts, Probe::networkDeadline, Probe::diskExistence);
                found += kind == zorvik::terminal::TargetKind::directory;
            }
        }
    });
    int reference = 0;
    const double realpathSeconds = zorvik::bench::secondsOf([&] {
        for (int r = 0; r < rounds; ++r) {
            for (const auto& p : paths) {
                char resolved[PATH_MAX];
                struct stat st {};
                if (::realpath(p.c_str(), resolved) && ::stat(resolved, &st) == 0 && S_ISDIR(st.st_mode)) ++reference;
            }
        }
    });
    fs::remove_all(base);
    if (found != 2 * rounds * pathCount || reference != rounds * pathCount) {
        std::printf("wrong answers: probe %d, realpath %d\n", found, reference);
        return 1;
    }
    std::printf("%d paths x %d rounds, each through %d links\n", pathCount, rounds, chainLength);
    zorvik::bench::reportRatio("probe, mount table read per probe", probeSeconds, "realpath+stat", realpathSeconds);
    zorvik::bench::reportRatio("probe, mount table read once", probeOnceSeconds, "realpath+stat", realpathSeconds);
    return 0;
}
