#include "Preview/Support/PreviewTestSupport.h"

#include "LocalFS/LocalFS.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <fstream>
#include <random>

namespace zorvik::preview::testsupport {

using namespace filekitcore;

FakeTypes::FakeTypes() {
    const auto add = [this](const std::string& ext, const std::string& type, std::vector<std::string> above) {
        extensions[ext] = type;
        parents[type] = std::move(above);
    };
    add("txt", "text/plain", {"@plainText", "@text", "@data"});
    add("log", "text/x-log", {"text/plain", "@log"});
    add("csv", "text/csv", {"text/plain", "@commaSeparatedText"});
    add("json", "application/json", {"@json", "@data"});
    add("gz", "application/gzip", {"@data"});
    add("svg", "image/svg+xml", {"@image", "@xml", "@data"});
    add("html", "text/html", {"@html", "@text", "@data"});
    add("rtf", "application/rtf", {"@rtf", "@text", "@data"});
    add("pdf", "application/pdf", {"@pdf", "@data"});
    add("png", "image/png", {"@image", "@data"});
    add("md", "text/markdown", {"text/plain"});
    add("docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", {"@openxml", "@data"});
    add("bin", "application/octet-stream", {"@data"});
    identifiers["net.daringfireball.markdown"] = "text/markdown";
    identifiers["org.openxmlformats.openxml"] = "@openxml";
}

std::optional<std::string> FakeTypes::typeOfExtension(std::string_view extension) const {
    auto found = extensions.find(std::string(extension));
    if (found == extensions.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> FakeTypes::named(Named named) const {
    static const char* const names[] = {"plainText", "sourceCode", "json", "xml", "yaml", "propertyList",
                                        "shellScript", "log", "commaSeparatedText", "tabSeparatedText", "image",
                                        "pdf", "movie", "audio", "rtf", "html", "presentation", "spreadsheet",
                                        "epub", "text", "data"};
    return std::string("@") + names[static_cast<int>(named)];
}

std::optional<std::string> FakeTypes::type(std::string_view identifier) const {
    auto found = identifiers.find(std::string(identifier));
    if (found == identifiers.end()) return std::nullopt;
    return found->second;
}

bool FakeTypes::conforms(const std::string& type, const std::string& to) const {
    if (type == to) return true;
    auto found = parents.find(type);
    if (found == parents.end()) return false;
    for (const auto& above : found->second)
        if (conforms(above, to)) return true;
    return false;
}

std::optional<std::string> FakeTypes::description(const std::string&) const { return std::nullopt; }

MappedFileSystem::MappedFileSystem()
    : local_(std::make_shared<localfs::LocalFS>(std::make_shared<volumetopology::VolumeTopologyCache>())) {}

MappedFileSystem::~MappedFileSystem() = default;

FSPath MappedFileSystem::local(const FSPath& path) { return FSPath::local(path.components(), path.isAbsolute()); }

std::string MappedFileSystem::scheme() const { return "file"; }
CommitStrategy MappedFileSystem::commitStrategy() const { return local_->commitStrategy(); }
FSResult<FSCapabilities> MappedFileSystem::capabilities(const FSPath& from, const FSPath& to) {
    return local_->capabilities(local(from), local(to));
}
Stream<ListingEvent> MappedFileSystem::list(const FSPath& folder) {
    ++listings;
    if (listOverride) return listOverride(folder);
    return local_->list(local(folder));
}
FSResult<FileItem> MappedFileSystem::stat(const FSPath& path) {
    ++stats;
    return local_->stat(local(path));
}
FSResult<FileKind> MappedFileSystem::resolvedKind(const FSPath& path) {
    ++kindQuestions;
    return local_->resolvedKind(local(path));
}
FSResult<FSPath> MappedFileSystem::resolvedPath(const FSPath& path) {
    auto resolved = local_->resolvedPath(local(path));
    if (!resolved) return resolved;
    return FSPath(path.endpoint(), resolved->components(), resolved->isAbsolute());
}
FSResult<std::int64_t> MappedFileSystem::availableCapacity(const FSPath& path) {
    return local_->availableCapacity(local(path));
}
BlockStream MappedFileSystem::readContents(const FSPath& file) {
    ++contentReads;
    auto inner = std::make_shared<BlockStream>(local_->readContents(local(file)));
    return makePullStream<Block>([this, inner](std::stop_token stop) -> StreamNext<Block> {
        auto chunk = inner->next(std::move(stop));
        if (chunk && *chunk) {
            bytesRead += static_cast<std::int64_t>((*chunk)->size());
            if (afterChunk) afterChunk();
        }
        return chunk;
    });
}
Stream<FSChange> MappedFileSystem::watch(const FSPath& folder) { return local_->watch(local(folder)); }
FSResult<CreatedFile> MappedFileSystem::createExclusive(const FSPath& path) {
    return local_->createExclusive(local(path));
}
FSResult<void> MappedFileSystem::copyContents(const FSPath& from, const FSPath& toTemp,
                                              const ProgressCallback& progress) {
    return local_->copyContents(local(from), local(toTemp), progress);
}
FSResult<void> MappedFileSystem::commit(const FSPath& temp, const FSPath& to, CommitMode mode, Durability durability) {
    return local_->commit(local(temp), local(to), mode, durability);
}
FSResult<void> MappedFileSystem::removeFile(const FSPath& path) { return local_->removeFile(local(path)); }
FSResult<void> MappedFileSystem::makeDirectory(const FSPath& path) { return local_->makeDirectory(local(path)); }
FSResult<void> MappedFileSystem::removeDirectory(const FSPath& path) { return local_->removeDirectory(local(path)); }
FSResult<FSPath> MappedFileSystem::trashItem(const FSPath& path) { return local_->trashItem(local(path)); }
FSResult<void> MappedFileSystem::relocate(const FSPath& from, const FSPath& to) {
    return local_->relocate(local(from), local(to));
}

TempFolder::TempFolder() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() / ("zorvik-preview-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::file(const std::string& name, std::string_view contents) const {
    const auto file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    return file.string();
}

}  // namespace zorvik::preview::testsupport
