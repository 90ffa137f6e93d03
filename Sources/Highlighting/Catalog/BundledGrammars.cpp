#include "Highlighting/Catalog/BundledGrammars.h"

#include "Highlighting/Catalog/JSONMembers.h"
#include "Highlighting/Service/OnigurumaLimits.h"
#include "Platform/ResourceFolder.h"
#include "Platform/WholeFile.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <mutex>
#include <utility>

namespace zorvik::highlighting {

using nlohmann::json;

namespace {

// A required member of the right type, or none.
std::optional<std::string> requiredText(const json& object, const char* key, bool& ok) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        ok = false;
        return std::nullopt;
    }
    return it->get<std::string>();
}

std::vector<std::string> requiredTexts(const json& object, const char* key, bool& ok) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array()) {
        ok = false;
        return {};
    }
    std::vector<std::string> out;
    out.reserve(it->size());
    for (const json& item : *it) {
        if (!item.is_string()) {
            ok = false;
            return {};
        }
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::optional<GrammarManifest::Entry> decodeEntry(const json& value) {
    if (!value.is_object()) return std::nullopt;
    bool ok = true;
    GrammarManifest::Entry entry;
    entry.id = requiredText(value, "id", ok).value_or("");
    entry.file = requiredText(value, "file", ok).value_or("");
    entry.scopeName = requiredText(value, "scopeName", ok).value_or("");
    entry.sha256 = requiredText(value, "sha256", ok).value_or("");
    entry.extensions = requiredTexts(value, "extensions", ok);
    entry.fileNames = requiredTexts(value, "fileNames", ok);
    entry.fileNamePatterns = requiredTexts(value, "fileNamePatterns", ok);
    entry.shebangs = requiredTexts(value, "shebangs", ok);
    entry.firstLinePrefix = optionalText(value, "firstLinePrefix", ok);
    entry.injectTo = requiredTexts(value, "injectTo", ok);
    entry.source = requiredText(value, "source", ok).value_or("");
    entry.commit = requiredText(value, "commit", ok).value_or("");
    entry.spdx = requiredText(value, "spdx", ok).value_or("");
    entry.copyright = requiredTexts(value, "copyright", ok);
    entry.notice = optionalText(value, "notice", ok);
    entry.note = optionalText(value, "note", ok);
    if (!ok) return std::nullopt;
    return entry;
}

filekitcore::AnyError readError(const platform::WholeFileError& error) {
    switch (error.kind) {
    case platform::WholeFileError::Kind::system: return filekitcore::PosixError(error.code);
    case platform::WholeFileError::Kind::notRegularFile:
        return filekitcore::PosixError(error.isDirectory ? EISDIR : EINVAL);
    case platform::WholeFileError::Kind::tooLarge: return filekitcore::PosixError(EFBIG);
    }
    return filekitcore::PosixError(EIO);
}

}  // namespace

std::optional<GrammarManifest> GrammarManifest::decode(std::string_view text) {
    const json document = json::parse(text.begin(), text.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    const auto schema = document.find("schema");
    const auto grammars = document.find("grammars");
    if (schema == document.end() || !schema->is_number_integer()) return std::nullopt;
    if (grammars == document.end() || !grammars->is_array()) return std::nullopt;
    GrammarManifest manifest;
    manifest.schema = schema->get<std::int64_t>();
    manifest.grammars.reserve(grammars->size());
    for (const json& value : *grammars) {
        std::optional<Entry> entry = decodeEntry(value);
        if (!entry) return std::nullopt;
        manifest.grammars.push_back(std::move(*entry));
    }
    return manifest;
}

std::string GrammarManifest::encode() const {
    json entries = json::array();
    for (const Entry& entry : grammars) {
        json object{{"id", entry.id},
                    {"file", entry.file},
                    {"scopeName", entry.scopeName},
                    {"sha256", entry.sha256},
                    {"extensions", entry.extensions},
                    {"fileNames", entry.fileNames},
                    {"fileNamePatterns", entry.fileNamePatterns},
                    {"shebangs", entry.shebangs},
                    {"injectTo", entry.injectTo},
                    {"source", entry.source},
                    {"commit", entry.commit},
                    {"spdx", entry.spdx},
                    {"copyright", entry.copyright}};
        if (entry.firstLinePrefix) object["firstLinePrefix"] = *entry.firstLinePrefix;
        if (entry.notice) object["notice"] = *entry.notice;
        if (entry.note) object["note"] = *entry.note;
        entries.push_back(std::move(object));
    }
    return json{{"schema", schema}, {"grammars", std::move(entries)}}.dump();
}

std::string BundledGrammarsError::describe() const {
    return (kind == Kind::unavailable ? "no shipped grammars: " : "unsafe grammar file name: ") + name;
}

BundledGrammars::BundledGrammars()
    : reader_([](const std::string& name) -> std::expected<std::string, filekitcore::AnyError> {
          return std::unexpected(BundledGrammarsError(BundledGrammarsError::Kind::unavailable, name));
      }) {}

BundledGrammars::BundledGrammars(GrammarManifest manifest, Reader reader)
    : manifest_(std::move(manifest)), reader_(std::move(reader)) {}

const BundledGrammars& BundledGrammars::module() {
    static std::once_flag once;
    static const BundledGrammars* shipped = nullptr;
    std::call_once(once, [] {
        OnigurumaLimits::applied();
        const std::optional<std::string> resources = platform::ResourceFolder::find();
        shipped = new BundledGrammars(resources ? load(*resources + "/grammars") : BundledGrammars());
    });
    return *shipped;
}

BundledGrammars BundledGrammars::load(const std::string& folder) {
    const auto bytes = platform::readWholeRegularFile(folder + "/manifest.json");
    if (!bytes || !*bytes) return BundledGrammars();
    std::optional<GrammarManifest> manifest = GrammarManifest::decode(**bytes);
    if (!manifest || manifest->schema != 1) return BundledGrammars();
    Reader reader = [folder](const std::string& name) -> std::expected<std::string, filekitcore::AnyError> {
        if (!isSafeRelativePath(name))
            return std::unexpected(BundledGrammarsError(BundledGrammarsError::Kind::invalidPath, name));
        const auto read = platform::readWholeRegularFile(folder + "/" + name);
        if (!read) return std::unexpected(readError(read.error()));
        if (!*read) return std::unexpected(filekitcore::PosixError(ENOENT));
        return std::move(**read);
    };
    return BundledGrammars(std::move(*manifest), std::move(reader));
}

bool BundledGrammars::isSafeRelativePath(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view piece = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (piece.empty() || piece == "." || piece == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

}  // namespace zorvik::highlighting
