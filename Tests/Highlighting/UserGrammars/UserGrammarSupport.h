#pragma once
// A scratch grammar folder on the local disk, read through the routing file system as the
// application reads it, and small grammar texts.

#include "FileKitCore/RoutingFileSystem.h"
#include "Highlighting/UserGrammars/FileSystemGrammarSource.h"
#include "LocalFS/LocalFS.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <nlohmann/json.hpp>

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace zorvik::highlighting::testing {

class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zorvik-grammars-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ec); !ec && it != decltype(it)(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        }
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string grammarJSON(const std::string& scope, std::vector<std::string> fileTypes = {},
                               const std::string& include = {}) {
    nlohmann::json grammar = {{"scopeName", scope}, {"patterns", nlohmann::json::array()}};
    if (!fileTypes.empty()) grammar["fileTypes"] = fileTypes;
    if (!include.empty()) grammar["patterns"].push_back({{"include", include}});
    return grammar.dump();
}

inline std::string grammarPlist(const std::string& scope) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>scopeName</key><string>" + scope + "</string>"
           "<key>patterns</key><array/></dict></plist>\n";
}

inline std::shared_ptr<filekitcore::FileSystem> routingFileSystem() {
    auto local = std::make_shared<localfs::LocalFS>(std::make_shared<volumetopology::VolumeTopologyCache>());
    return std::make_shared<filekitcore::RoutingFileSystem>(local, nullptr);
}

inline filekitcore::FSPath localPath(const std::filesystem::path& path) { return filekitcore::FSPath::local(path.string()); }

}  // namespace zorvik::highlighting::testing
