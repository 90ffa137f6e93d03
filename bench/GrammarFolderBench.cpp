// Scanning a user grammar folder of 256 grammar files (copies of the shipped grammars under new
// scope names): the cold scan, which reads, decodes and checks every file, against node's
// JSON.parse of the same files, and the warm rescan with the cache, which reads no file, against
// a stat walk of the folder with find.
// Usage: GrammarFolderBench [grammars folder]   (default: the build's staged grammars)

#include "BenchSupport.h"
#include "GrammarBenchSupport.h"

#include "FileKitCore/RoutingFileSystem.h"
#include "Highlighting/Catalog/BundledGrammars.h"
#include "Highlighting/Catalog/GrammarWorker.h"
#include "Highlighting/UserGrammars/FileSystemGrammarSource.h"
#include "Highlighting/UserGrammars/UserGrammarFolder.h"
#include "LocalFS/LocalFS.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace zorvik::highlighting;

namespace {

constexpr int files = 256;
constexpr int rounds = 5;
constexpr int warmRounds = 50;

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path grammars = argc > 1 ? std::filesystem::path(argv[1]) : zorvik::bench::stagedGrammars();
    const BundledGrammars shipped = BundledGrammars::load(grammars.string());
    if (shipped.manifest().grammars.empty()) {
        std::printf("no shipped grammars in %s\n", grammars.c_str());
        return 1;
    }
    const zorvik::bench::ScratchFolder scratch("grammarfolderbench");
    if (!scratch) {
        std::printf("no scratch folder\n");
        return 1;
    }
    const std::filesystem::path& folder = scratch.path();
    std::size_t bytes = 0;
    for (int i = 0; i < files; ++i) {
        const auto& entry = shipped.manifest().grammars[static_cast<std::size_t>(i) % shipped.manifest().grammars.size()];
        const auto data = shipped.data(entry.file);
        if (!data) continue;
        nlohmann::json grammar = nlohmann::json::parse(*data);
        grammar["scopeName"] = fmt::format("source.bench{}", i);
        const std::string text = grammar.dump();
        bytes += text.size();
        std::ofstream(folder / fmt::format("g{:03}.tmLanguage.json", i), std::ios::binary) << text;
    }
    std::printf("user folder: %d files, %zu bytes\n", files, bytes);

    auto local = std::make_shared<zorvik::localfs::LocalFS>(std::make_shared<zorvik::volumetopology::VolumeTopologyCache>());
    FileSystemGrammarSource source(std::make_shared<zorvik::filekitcore::RoutingFileSystem>(local, nullptr));
    const auto directory = zorvik::filekitcore::FSPath::local(folder.string());
    GrammarWorker worker;

    // The results are kept until the timing ends: dropping an earlier scan's grammars is not part
    // of a scan.
    std::vector<UserGrammarFolder::Result> results;
    results.reserve(rounds);
    const double cold = zorvik::bench::secondsOf([&] {
        for (int i = 0; i < rounds; ++i) results.push_back(UserGrammarFolder::scan(source, directory, {}, worker));
    }) / rounds;
    UserGrammarFolder::Result result = std::move(results.back());
    results.clear();
    std::printf("entries: %zu\n", result.snapshot.entries().size());
    const double node = zorvik::bench::printedSeconds(
        "node -e \"const fs=require('fs'),p=require('path'),d='" + folder.string() +
        "';let t=process.hrtime.bigint();for(let i=0;i<" + std::to_string(rounds) +
        ";i++)for(const f of fs.readdirSync(d))JSON.parse(fs.readFileSync(p.join(d,f),'utf8'));"
        "console.log(Number(process.hrtime.bigint()-t)/1e9/" + std::to_string(rounds) + ")\"");
    zorvik::bench::reportRatio("cold scan, per round", cold, "node JSON.parse", node);

    const double rescan = zorvik::bench::secondsOf([&] {
        for (int i = 0; i < warmRounds; ++i) results.push_back(UserGrammarFolder::scan(source, directory, result.cache, worker));
    }) / warmRounds;
    const UserGrammarFolder::Result warm = std::move(results.back());
    results.clear();
    double find = 0;
    for (int i = 0; i < rounds; ++i) find += zorvik::bench::secondsOfCommand("find " + folder.string() + " -printf '%s %T@\\n'");
    find /= rounds;
    std::printf("warm rescan %s the first scan\n", warm.snapshot == result.snapshot ? "equals" : "DIFFERS FROM");
    zorvik::bench::reportRatio("warm rescan, per round", rescan, "find -printf", find);

    return 0;
}
