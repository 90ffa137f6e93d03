// What the hook scripts cost a local shell: the time from start to the first prompt, and 200
// prompt round trips (":" and Return until the next prompt; then once more with a line of 100
// characters, whose text the hooks pass on), for zsh and bash started with the
// session's wrappers against the same shell started plainly under the same pseudo-terminal with
// a marker prompt. Aim: both within 1.5x of the plain shell.
// Usage: ShellHooksBench [zsh|bash]   (temp homes in /tmp, removed afterwards)

#include "BenchSupport.h"

#include "Support/PtyShell.h"
#include "Terminal/Launch/ShellWrapper.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using zorvik::terminal::IntegrationEvent;
using zorvik::terminal::SessionMark;
using zorvik::terminal::ShellKind;
using zorvik::terminal::test::PtyShell;
namespace ShellIntegration = zorvik::terminal::ShellIntegration;
namespace fs = std::filesystem;

constexpr int starts = 10;
constexpr int roundTrips = 200;
constexpr int runs = 5;
constexpr std::string_view marker = "@@BENCH@@";
const SessionMark mark{"0f1e2d3c4b5a69788796a5b4c3d2e1f0"};

struct Timing {
    double start = 0;  // seconds per start, to the first prompt
    double trips = 0;  // seconds for all round trips
    double longTrips = 0;  // the same with the long line
    bool ok = true;
};

fs::path freshFolder(const char* name) {
    const fs::path folder = fs::temp_directory_path() / (std::string("zorvik-hooks-bench-") + name + "-" +
                                                         std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "home");
    fs::create_directories(folder / "session");
    return folder;
}

// Counts prompts the way each variant shows them, going on from where it stopped, so that the
// count after each wake-up costs the same on the two hundredth trip as on the first.
struct PromptCounter {
    bool integrated;
    std::size_t scanned = 0, prompts = 0;
    std::size_t count(const PtyShell& shell) {
        if (integrated) {
            const auto& events = shell.events();
            for (; scanned < events.size(); ++scanned) prompts += events[scanned].is<IntegrationEvent::PromptMarked>();
            return prompts;
        }
        const std::string& output = shell.output();
        for (std::size_t at = output.find(marker, scanned); at != std::string::npos; at = output.find(marker, scanned)) {
            ++prompts;
            scanned = at + marker.size();
        }
        // A marker split at the end of what came so far is found on the next call.
        if (output.size() >= marker.size()) scanned = std::max(scanned, output.size() - marker.size() + 1);
        return prompts;
    }
};

const std::string longLine = ": " + std::string(98, 'x') + "\r";

Timing measure(const std::function<PtyShell()>& launch, bool integrated) {
    Timing timing;
    for (int i = 0; i < starts && timing.ok; ++i) {
        PromptCounter prompts{integrated};
        std::optional<PtyShell> shell;
        timing.start += zorvik::bench::secondsOf([&] {
            shell.emplace(launch());
            timing.ok = shell->waitUntil([&] { return prompts.count(*shell) >= 1; });
        });
        if (i + 1 < starts || !timing.ok) continue;
        const auto trips = [&](std::string_view line) {
            return zorvik::bench::secondsOf([&] {
                for (int trip = 0; trip < roundTrips && timing.ok; ++trip) {
                    const std::size_t before = prompts.count(*shell);
                    shell->type(line);
                    timing.ok = shell->waitUntil([&] { return prompts.count(*shell) > before; });
                }
            });
        };
        timing.trips = trips(":\r");
        timing.longTrips = trips(longLine);
    }
    timing.start /= starts;
    return timing;
}

std::map<std::string, std::string> baseEnvironment(const fs::path& home) {
    return {{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}, {"HOME", home.native()}, {"TERM", "xterm-256color"}};
}

void compare(const char* name, const char* path, const ShellKind& kind) {
    const fs::path folder = freshFolder(name);
    const fs::path home = folder / "home";
    auto spec = ShellIntegration::makeWrapper(kind, folder / "session",
                                              {.shellPath = path,
                                               .appVersion = "bench",
                                               .helpersDirectory = std::nullopt,
                                               .home = home,
                                               .inherited = baseEnvironment(home),
                                               .mark = mark,
                                               .paneNameHint = "@@NAME@@: kein lokaler Ordner",
                                               .resources = ZORVIK_TERMINAL_RESOURCES});
    if (!spec) {
        std::printf("%s: no wrapper (%s)\n", name, spec.error().describe().c_str());
        fs::remove_all(folder);
        return;
    }
    // Best of a few alternating runs: the machine may be busy with other work.
    const auto best = [](const Timing& a, const Timing& b) {
        return Timing{std::min(a.start, b.start), std::min(a.trips, b.trips), std::min(a.longTrips, b.longTrips),
                      a.ok && b.ok};
    };
    Timing hooked{1e9, 1e9, 1e9, true}, plain{1e9, 1e9, 1e9, true};
    const fs::path plainHome = folder / "plain";
    fs::create_directories(plainHome);
    const bool isZsh = kind == ShellKind::zsh();
    std::ofstream(plainHome / (isZsh ? ".zshrc" : "rc")) << "PS1='" << marker << " '\n";
    for (int run = 0; run < runs; ++run) {
    hooked = best(hooked, measure(
        [&] {
            return PtyShell::start({.program = spec->executable, .argv0 = spec->execName, .args = spec->args,
                                    .environment = spec->environment, .directory = home.native(), .mark = mark});
        },
        true));
    // The plain shell: its usual start files, of which only the one that sets the marker prompt.
    plain = best(plain, measure(
        [&] {
            auto env = baseEnvironment(plainHome);
            return isZsh ? PtyShell::start({.program = path, .argv0 = "-zsh", .args = {"-l"}, .environment = env,
                                            .directory = plainHome.native()})
                         : PtyShell::start({.program = path, .argv0 = "bash",
                                            .args = {"--rcfile", (plainHome / "rc").native(), "-i"},
                                            .environment = env, .directory = plainHome.native()});
        },
        false));
    }
    fs::remove_all(folder);
    if (!hooked.ok || !plain.ok) {
        std::printf("%s: a prompt did not come (hooked %d, plain %d)\n", name, hooked.ok, plain.ok);
        return;
    }
    const std::string startLine = std::string(name) + " start to first prompt";
    const std::string tripLine = std::string(name) + " 200 prompt round trips";
    zorvik::bench::reportRatio(startLine.c_str(), hooked.start, "plain", plain.start);
    zorvik::bench::reportRatio(tripLine.c_str(), hooked.trips, "plain", plain.trips);
    const std::string longName = std::string(name) + " 200 trips, 100-char line";
    zorvik::bench::reportRatio(longName.c_str(), hooked.longTrips, "plain", plain.longTrips);
}

}  // namespace

int main(int argc, char** argv) {
    // An argument names the one shell to measure.
    const std::string_view only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "zsh") compare("zsh", "/usr/bin/zsh", ShellKind::zsh());
    if (only.empty() || only == "bash") compare("bash", "/usr/bin/bash", ShellKind::bash());
    return 0;
}
