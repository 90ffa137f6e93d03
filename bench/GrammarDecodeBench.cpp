// Decoding and checking the largest shipped grammar (cpp) from its JSON against node's JSON.parse
// of the same bytes, and from its property-list form against Python's plistlib.load; and the
// include replay of source.cpp with its injections.
// Usage: GrammarDecodeBench [grammars folder]   (default: the build's staged grammars)

#include "BenchSupport.h"
#include "GrammarBenchSupport.h"

#include "Highlighting/Catalog/BundledGrammars.h"
#include "Highlighting/Catalog/GrammarGuard.h"
#include "Highlighting/Catalog/IncludeGraph.h"
#include "Highlighting/Catalog/LenientPlistReader.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace zorvik::highlighting;
using zorvik::lumoracore::RawGrammar;

namespace {

constexpr int rounds = 20;

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path folder = argc > 1 ? std::filesystem::path(argv[1]) : zorvik::bench::stagedGrammars();
    const BundledGrammars shipped = BundledGrammars::load(folder.string());
    if (shipped.manifest().grammars.empty()) {
        std::printf("no shipped grammars in %s\n", folder.c_str());
        return 1;
    }
    const std::filesystem::path json = folder / "cpp.json";
    const std::string bytes = readAll(json);
    std::printf("cpp.json: %zu bytes\n", bytes.size());

    // JSON: decode with the guard, per round.
    bool ok = true;
    const double ours = zorvik::bench::secondsOf([&] {
        for (int i = 0; i < rounds; ++i) ok = ok && GrammarGuard::decodeJSON(bytes).has_value();
    }) / rounds;
    const double node = zorvik::bench::printedSeconds(
        "node -e \"const b=require('fs').readFileSync('" + json.string() +
        "','utf8');let t=process.hrtime.bigint();for(let i=0;i<" + std::to_string(rounds) +
        ";i++)JSON.parse(b);console.log(Number(process.hrtime.bigint()-t)/1e9/" + std::to_string(rounds) + ")\"");
    zorvik::bench::reportRatio("decode and guard cpp (JSON), per round", ours, "node JSON.parse", node);

    // Property list: written by plistlib from the same grammar.
    const zorvik::bench::ScratchFolder temp("grammarbench");
    const std::filesystem::path plist = temp.path() / "cpp.tmLanguage";
    const std::string write = "python3 -c \"import json,plistlib;plistlib.dump(json.load(open('" + json.string() +
                              "')),open('" + plist.string() + "','wb'))\"";
    double python = -1;
    if (temp && std::system(write.c_str()) == 0) {
        const std::string plistBytes = readAll(plist);
        bool plistOK = true;
        const double oursPlist = zorvik::bench::secondsOf([&] {
            for (int i = 0; i < rounds; ++i) {
                auto decoded = LenientPlistReader::decodeGrammar(plistBytes);
                plistOK = plistOK && decoded && GrammarGuard::checkDecoded(*decoded).has_value();
            }
        }) / rounds;
        python = zorvik::bench::printedSeconds("python3 -c \"import plistlib,time;f=open('" + plist.string() +
                                "','rb');t=time.perf_counter()\nfor i in range(" + std::to_string(rounds) +
                                "):\n f.seek(0);plistlib.load(f)\nprint((time.perf_counter()-t)/" +
                                std::to_string(rounds) + ")\"");
        std::printf("property list: %zu bytes%s\n", plistBytes.size(), plistOK ? "" : " (FAILED TO DECODE)");
        zorvik::bench::reportRatio("decode and guard cpp (plist), per round", oursPlist, "plistlib.load", python);
    } else {
        std::printf("python3 unavailable: no property-list comparison\n");
    }

    // The replay of source.cpp with what it includes and what is injected into it.
    std::map<std::string, RawGrammar> decoded;
    std::vector<std::string> injections;
    for (const auto& entry : shipped.manifest().grammars) {
        if (auto data = shipped.data(entry.file))
            if (auto grammar = GrammarGuard::decodeJSON(*data)) decoded.emplace(entry.scopeName, std::move(*grammar));
        for (const std::string& into : entry.injectTo)
            if (into == "source.cpp") injections.push_back(entry.scopeName);
    }
    std::vector<RawGrammar> set;
    std::set<std::string> seen;
    std::vector<std::string> work{"source.cpp"};
    work.insert(work.end(), injections.begin(), injections.end());
    while (!work.empty()) {
        const std::string scope = work.back();
        work.pop_back();
        if (!seen.insert(scope).second || !decoded.contains(scope)) continue;
        set.push_back(decoded.at(scope));
        for (const std::string& other : IncludeGraph::referencedScopes(decoded.at(scope))) work.push_back(other);
    }
    std::size_t compiled = 0;
    const double replay = zorvik::bench::secondsOf([&] {
        for (int i = 0; i < rounds; ++i) {
            Replay graph(set);
            ok = ok && graph.run("source.cpp", injections).has_value() && graph.checkIncludeOnlyChains().has_value();
            compiled = graph.compiledCount();
        }
    }) / rounds;
    std::printf("%-40s %8.6f s   (%zu grammars, %zu rules compiled)\n", "replay source.cpp, per round", replay,
                set.size(), compiled);
    if (!ok) std::printf("FAILED: a decode or replay did not succeed\n");
    return ok ? 0 : 1;
}
