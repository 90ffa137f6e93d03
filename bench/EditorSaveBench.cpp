// The editor's load, decode and save of a 20,000,000-byte, 1,000,000-line UTF-8 file against the
// tools a user would reach for: `wc -l` (reading and counting lines), iconv for the UTF-16 form,
// cp + sync + mv for a durable replace, and OpenSSH's sftp putting the same file over the loopback
// sshd of the server benchmarks; and a 100 MB file refused after one metadata request.
// Each figure is the best of several runs, ours and the tools' alike, so that a busy machine
// disturbs the ratios less.
// Usage: EditorSaveBench [runs]   (default 5; its files are made in a temporary folder and removed after)

#include "RemoteBenchSupport.h"

#include "Commands/Editor/EditorSaver.h"
#include "Commands/Editor/EditorTextCodec.h"
#include "Commands/Editor/EditorSaverSupport.h"
#include "LocalFS/LocalFS.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace zorvik::commands;
using namespace zorvik::filekitcore;

namespace {

long peakKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A value in kilobytes from /proc/self/status ("VmRSS", "VmHWM"), or -1.
long statusKilobytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(key + ":")) return std::atol(line.c_str() + key.size() + 1);
    return -1;
}

// Starts the peak resident size anew from the current one; false where the system does not let it.
bool resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}

// The memory that `f` adds at its peak, in kilobytes: measured from a fresh peak where the
// system allows it (the set-up's larger buffers would otherwise hide it), else from the
// process's peak so far.
template <class F>
long addedAtPeak(F&& f) {
    if (resetPeak()) {
        const long resident = statusKilobytes("VmRSS");
        f();
        const long peak = statusKilobytes("VmHWM");
        if (resident >= 0 && peak >= 0) return peak - resident;
        return -1;
    }
    const long before = peakKilobytes();
    f();
    return peakKilobytes() - before;
}

// Counts the metadata and content requests on the way to the local backend.
class CountingFS : public zorvik::commands::testing::HookedFileSystem {
public:
    using HookedFileSystem::HookedFileSystem;
    int ownershipCalls = 0;
    int contentCalls = 0;
    FSResult<FileOwnership> ownership(const FSPath& path) override {
        ++ownershipCalls;
        return HookedFileSystem::ownership(path);
    }
    BlockStream readContents(const FSPath& file) override {
        ++contentCalls;
        return HookedFileSystem::readContents(file);
    }
};

// The shortest of `runs` runs of `f`; a run that answers a negative time (a tool that failed)
// makes the whole figure negative.
template <class F>
double bestOf(int runs, F&& f) {
    double best = 0;
    for (int i = 0; i < runs; ++i) {
        const double seconds = f();
        if (seconds < 0) return -1.0;
        best = i == 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/zorvik-editor-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const fs::path folder = pattern;
    const fs::path text = folder / "text.txt", utf16 = folder / "text16.txt", huge = folder / "huge.txt";

    // 1,000,000 lines of 19 characters and a line feed: 20,000,000 bytes.
    std::string content;
    content.reserve(20'000'000);
    for (int i = 0; i < 1'000'000; ++i) {
        char line[21];
        std::snprintf(line, sizeof line, "Zeile %013d\n", i);
        content.append(line, 20);
    }
    std::ofstream(text, std::ios::binary) << content;
    {
        // The UTF-16 form of the first 499,999 lines: the largest that stays within the editor's limit.
        const auto bytes16 = EditorTextCodec::encode(std::string_view(content).substr(0, 499'999 * 20),
                                                     {EditorEncoding::utf16LE, LineEnding::lf, false});
        std::ofstream(utf16, std::ios::binary).write(reinterpret_cast<const char*>(bytes16.data()),
                                                     static_cast<std::streamsize>(bytes16.size()));
    }
    content.clear();
    content.shrink_to_fit();
    if (!zorvik::bench::writeRandomFile(huge, 100'000'000, 109)) return 1;

    zorvik::localfs::LocalFS disk(std::make_shared<zorvik::volumetopology::VolumeTopologyCache>());
    auto local = std::make_shared<CountingFS>(disk);
    const EditorSaver saver(local);
    zorvik::bench::secondsOfCommand("cat '" + text.string() + "' '" + utf16.string() + "'");

    // The peak memory is the one of the first run, before anything was loaded.
    long added = -1;
    std::optional<LoadedFile> loaded;
    std::optional<EditorTextCodec::Decoded> decoded;
    const double ours = bestOf(runs, [&] {
        loaded.reset();
        decoded.reset();
        double seconds = 0;
        auto run = [&] {
            seconds = zorvik::bench::secondsOf([&] {
                auto file = saver.load(FSPath::local(text.string()));
                if (!file) return;
                auto d = EditorTextCodec::decode(file->data);
                if (d) decoded = std::move(*d);
                loaded = std::move(*file);
            });
        };
        if (added < 0) added = addedAtPeak(run);
        else run();
        return seconds;
    });
    if (!loaded || !decoded) {
        std::fprintf(stderr, "loading failed\n");
        return 1;
    }
    zorvik::bench::reportRatio("load and decode 20 MB UTF-8", ours, "wc -l", bestOf(runs, [&] {
        return zorvik::bench::secondsOfCommand("wc -l '" + text.string() + "'");
    }));
    std::printf("%-40s %8.2fx the file size\n", "peak memory added", added * 1024.0 / 20'000'000);

    bool ok16 = true;
    const double ours16 = bestOf(runs, [&] {
        return zorvik::bench::secondsOf([&] {
            auto file = saver.load(FSPath::local(utf16.string()));
            ok16 = ok16 && file && EditorTextCodec::decode(file->data).has_value();
        });
    });
    zorvik::bench::reportRatio("load and decode UTF-16 (10 MB of text)", ours16, "iconv -f UTF-16 -t UTF-8",
                               bestOf(runs, [&] {
                                   return zorvik::bench::secondsOfCommand("iconv -f UTF-16 -t UTF-8 '" +
                                                                          utf16.string() + "'");
                               }));

    const auto bytes = EditorTextCodec::encode(decoded->text, decoded->format);
    SaveOutcome outcome = SaveOutcome::saved(loaded->identity);
    bool saved = true;
    const double save = bestOf(runs, [&] {
        // Each save expects the identity the one before it left.
        const FileIdentity expecting = outcome.identity.value_or(loaded->identity);
        const double seconds = zorvik::bench::secondsOf([&] {
            outcome = saver.save(bytes, FSPath::local(text.string()), expecting, false, std::nullopt);
        });
        saved = saved && outcome.kind == SaveOutcome::Kind::saved;
        return seconds;
    });
    const std::string t = (folder / ".t").string(), f = text.string();
    zorvik::bench::reportRatio("local save of the loaded text", save, "cp, sync, mv", bestOf(runs, [&] {
        return zorvik::bench::secondsOfCommand("sh -c \"cp '" + f + "' '" + t + "' && sync '" + t + "' && mv '" + t +
                                               "' '" + f + "'\"");
    }));

    local->ownershipCalls = local->contentCalls = 0;
    auto refused = saver.load(FSPath::local(huge.string()));
    const bool refusedEarly = !refused && refused.error().is<EditorLoadRefusal>();
    std::printf("%-40s %s after %d metadata request(s), %d content request(s), %s bytes read\n", "100 MB file",
                refusedEarly ? "refused" : "NOT refused", local->ownershipCalls, local->contentCalls,
                local->contentCalls == 0 ? "0" : "some");

    // The same save through the SFTP backend over ssh to the loopback sshd, against sftp putting
    // the same file with the same key and client configuration. The save reads the file back
    // first to see that nobody changed it, writes a temporary file, carries owner and mode over,
    // flushes it where the server can, checks the target again and renames.
    const bool remoteSaved = [&] {
        const fs::path remoteFolder = folder / "remote";
        fs::create_directories(remoteFolder);
        const std::string remoteText = (remoteFolder / "text.txt").string();
        fs::copy_file(text, remoteText, fs::copy_options::overwrite_existing);
        auto started = zorvik::bench::LoopbackSFTP::start(folder.string());
        if (!started) {
            std::printf("%-40s ", "save over the loopback server");
            return started.error().report() == 0;
        }
        auto& loopback = **started;
        // The loopback owns its backend; the saver only borrows it.
        const std::shared_ptr<FileSystem> remoteFS(std::shared_ptr<void>(), &loopback.fs());
        const EditorSaver remoteSaver(remoteFS);
        auto remoteLoaded = remoteSaver.load(loopback.at(remoteText));
        if (!remoteLoaded) {
            std::printf("%-40s loading failed: %s\n", "save over the loopback server",
                        remoteLoaded.error().describe().c_str());
            return false;
        }
        SaveOutcome last = SaveOutcome::saved(remoteLoaded->identity);
        bool ok = true;
        const double remoteSave = bestOf(runs, [&] {
            const FileIdentity expecting = last.identity.value_or(remoteLoaded->identity);
            const double seconds = zorvik::bench::secondsOf([&] {
                last = remoteSaver.save(bytes, loopback.at(remoteText), expecting, false, std::nullopt);
            });
            ok = ok && last.kind == SaveOutcome::Kind::saved;
            return seconds;
        });
        if (!ok || fs::file_size(remoteText) != bytes.size()) {
            std::printf("%-40s failed\n", "save over the loopback server");
            return false;
        }
        // sftp logs in anew on each run while the editor's session is up already: the figure of
        // one put is that of a batch of `puts` puts less that of an empty batch, per put.
        constexpr int puts = 4;
        const auto perPut = [&](const std::vector<std::string>& options, const std::string& command) {
            const std::string one = command + " " + zorvik::bench::batchQuoted(text.string()) + " " +
                                    zorvik::bench::batchQuoted((remoteFolder / "theirs.txt").string()) + "\n";
            std::string batch;
            for (int i = 0; i < puts; ++i) batch += one;
            const double login = bestOf(runs, [&] { return loopback.runSFTP(options, "pwd\n"); });
            const double all = bestOf(runs, [&] { return loopback.runSFTP(options, batch); });
            if (login < 0 || all < 0) return -1.0;
            return std::max(0.0, all - login) / puts;
        };
        // The load alone: about what the save spends reading the file back.
        const double remoteLoad = bestOf(runs, [&] {
            return zorvik::bench::secondsOf([&] { ok = ok && remoteSaver.load(loopback.at(remoteText)).has_value(); });
        });
        zorvik::bench::reportRatio("save over the loopback server", remoteSave, "sftp put", perPut({}, "put"));
        std::printf("%-40s %8.3f s\n", "  of which reading back about", remoteLoad);
        // For comparison only: sftp with the backend's request size, flushing the file as the
        // save does.
        zorvik::bench::reportRatio("  the same save", remoteSave, "sftp -B 261120 put -f",
                                   perPut({"-B", "261120", "-R", "64"}, "put -f"));
        return ok;
    }();

    fs::remove_all(folder);
    const bool ok = ok16 && saved && remoteSaved && refusedEarly && local->contentCalls == 0;
    return ok ? 0 : 1;
}
