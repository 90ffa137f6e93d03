#include "RemoteFS/SFTP/SFTPExtension.h"

namespace zorvik::remotefs {

const std::unordered_map<std::string, std::string>& SFTPExtension::recognizedVersions() {
    static const std::unordered_map<std::string, std::string> versions{
        {std::string(posixRename), "1"}, {std::string(statvfs), "2"},    {std::string(fsync), "1"},
        {std::string(limits), "1"},      {std::string(expandPath), "1"},
    };
    return versions;
}

bool SFTPExtension::isOffered(std::string_view name, const std::unordered_map<std::string, std::string>& server) {
    const auto& known = recognizedVersions();
    const auto recognized = known.find(std::string(name));
    if (recognized == known.end()) return false;
    const auto offered = server.find(recognized->first);
    return offered != server.end() && offered->second == recognized->second;
}

}  // namespace zorvik::remotefs
