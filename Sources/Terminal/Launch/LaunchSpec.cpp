#include "Terminal/Launch/LaunchSpec.h"

#include "FileKitCore/HashCombine.h"

namespace zorvik::terminal {

std::vector<std::string> LaunchSpec::environmentStrings() const {
    // std::map orders std::string keys by their bytes, as unsigned characters.
    std::vector<std::string> out;
    out.reserve(environment.size());
    for (const auto& [key, value] : environment) {
        std::string entry;
        entry.reserve(key.size() + 1 + value.size());
        entry += key;
        entry += '=';
        entry += value;
        out.push_back(std::move(entry));
    }
    return out;
}

std::filesystem::path LaunchSpec::wishFile() const { return directory / "cd"; }

}  // namespace zorvik::terminal

std::size_t std::hash<zorvik::terminal::LaunchSpec>::operator()(const zorvik::terminal::LaunchSpec& s) const noexcept {
    using zorvik::filekitcore::hashField;
    std::size_t seed = 0;
    hashField(seed, s.executable);
    for (const auto& a : s.args) hashField(seed, a);
    for (const auto& [k, v] : s.environment) {
        hashField(seed, k);
        hashField(seed, v);
    }
    hashField(seed, s.execName);
    hashField(seed, s.directory.native());
    hashField(seed, s.kind);
    hashField(seed, s.mark.has_value());
    if (s.mark) hashField(seed, *s.mark);
    return seed;
}
