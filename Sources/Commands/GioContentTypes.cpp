#include "Commands/GioContentTypes.h"

#include <gio/gio.h>

#include <map>
#include <vector>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace zorvik::commands {

namespace {

using Base = ContentTypeService::Base;

// The MIME types that stand for each base type; a type conforms to the base when it is
// one of them or a subclass of one ("image/*" covers a whole media type). Folders are
// never bundles here: no type stands for a package.
const std::vector<const char*>& mimeTypesOf(Base base) {
    static const std::map<Base, std::vector<const char*>> table = {
        {Base::folder, {"inode/directory"}},
        {Base::package, {}},
        {Base::data, {"application/octet-stream"}},
        {Base::diskImage,
         {"application/x-cd-image", "application/x-raw-disk-image", "application/x-apple-diskimage",
          "application/x-qemu-disk", "application/x-vmdk-disk", "application/x-vdi-disk", "application/x-vhd-disk",
          "application/x-vhdx-disk", "application/x-raw-floppy-disk-image"}},
        {Base::pdf, {"application/pdf"}},
        {Base::image, {"image/*"}},
        {Base::movie, {"video/*"}},
        {Base::audio, {"audio/*"}},
        {Base::spreadsheet,
         {"application/vnd.oasis.opendocument.spreadsheet", "application/vnd.oasis.opendocument.spreadsheet-template",
          "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
          "application/vnd.openxmlformats-officedocument.spreadsheetml.template", "application/vnd.ms-excel",
          "application/vnd.apple.numbers", "text/spreadsheet"}},
        {Base::commaSeparatedText, {"text/csv"}},
        {Base::tabSeparatedText, {"text/tab-separated-values"}},
        {Base::presentation,
         {"application/vnd.oasis.opendocument.presentation", "application/vnd.oasis.opendocument.presentation-template",
          "application/vnd.openxmlformats-officedocument.presentationml.presentation",
          "application/vnd.openxmlformats-officedocument.presentationml.slideshow", "application/vnd.ms-powerpoint",
          "application/vnd.apple.keynote"}},
        {Base::rtf, {"application/rtf"}},
        {Base::sourceCode,
         {"text/x-csrc",    "text/x-chdr",    "text/x-c++src",  "text/x-c++hdr", "text/x-objcsrc",
          "text/x-objc++src", "text/x-java",  "text/x-csharp",  "text/x-go",     "text/rust",
          "text/x-kotlin",  "text/x-scala",   "text/x-haskell", "text/x-pascal", "text/x-fortran",
          "text/x-dsrc",    "text/x-vala",    "text/x-dart",    "text/x-ocaml",  "text/x-erlang",
          "text/x-elixir",  "text/x-adasrc",  "text/x-makefile", "text/x-cmake", "text/x-meson"}},
        {Base::script,
         {"application/x-shellscript", "application/x-csh", "text/x-python", "text/x-python3", "application/x-perl",
          "application/x-ruby", "application/x-php", "application/javascript", "text/x-lua", "text/x-tcl",
          "application/x-awk"}},
        {Base::json, {"application/json"}},
        {Base::xml, {"application/xml"}},
        {Base::html, {"text/html"}},
        {Base::archive,
         {"application/zip", "application/x-tar", "application/gzip", "application/x-bzip", "application/x-xz",
          "application/zstd", "application/x-7z-compressed", "application/vnd.rar", "application/x-cpio",
          "application/x-archive", "application/x-lzip", "application/x-lzma", "application/x-compress"}},
        {Base::text, {"text/plain"}},
        {Base::executable, {"application/x-executable", "application/x-ms-dos-executable", "application/vnd.appimage"}},
        {Base::plainText, {"text/plain"}},
        {Base::shellScript, {"application/x-shellscript"}},
        {Base::yaml, {"application/x-yaml"}},
        {Base::log, {"text/x-log"}},
        {Base::markdown, {"text/markdown"}},
        {Base::epub, {"application/epub+zip"}},
    };
    return table.at(base);
}

// The description in `language` from the database's per-type file mime/<type>.xml.
struct CommentReader {
    std::string language;
    bool inWanted = false;
    std::string text;
    bool found = false;
};

void startElement(GMarkupParseContext*, const gchar* element, const gchar** names, const gchar** values,
                  gpointer data, GError**) {
    auto* reader = static_cast<CommentReader*>(data);
    if (reader->found || std::string_view(element) != "comment") return;
    for (int i = 0; names[i] != nullptr; ++i) {
        if (std::string_view(names[i]) == "xml:lang" && reader->language == values[i]) {
            reader->inWanted = true;
            reader->text.clear();
        }
    }
}

void endElement(GMarkupParseContext*, const gchar*, gpointer data, GError**) {
    auto* reader = static_cast<CommentReader*>(data);
    if (reader->inWanted) {
        reader->inWanted = false;
        reader->found = true;
    }
}

void elementText(GMarkupParseContext*, const gchar* text, gsize length, gpointer data, GError**) {
    auto* reader = static_cast<CommentReader*>(data);
    if (reader->inWanted) reader->text.append(text, length);
}

std::optional<std::string> readComment(const std::string& file, const std::string& language) {
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(file.c_str(), &contents, &length, nullptr)) return std::nullopt;
    GMarkupParser parser{startElement, endElement, elementText, nullptr, nullptr};
    CommentReader reader{language, false, {}, false};
    GMarkupParseContext* context = g_markup_parse_context_new(&parser, G_MARKUP_DEFAULT_FLAGS, &reader, nullptr);
    const bool parsed = g_markup_parse_context_parse(context, contents, static_cast<gssize>(length), nullptr);
    g_markup_parse_context_free(context);
    g_free(contents);
    if (!parsed || !reader.found || reader.text.empty()) return std::nullopt;
    return reader.text;
}

}  // namespace

struct GioContentTypes::State {
    std::string language;
    std::mutex mutex;
    std::unordered_map<std::string, std::optional<std::string>> descriptions;
    std::once_flag registeredOnce;
    std::unordered_set<std::string> registered;
};

GioContentTypes::GioContentTypes(std::string language) : state_(std::make_unique<State>()) {
    state_->language = std::move(language);
}

GioContentTypes::~GioContentTypes() = default;

std::optional<std::string> GioContentTypes::typeForExtension(std::string_view ext, Base base) const {
    if (ext.empty() || ext.find('/') != std::string_view::npos || ext.find('\0') != std::string_view::npos)
        return std::nullopt;
    if (base == Base::folder || base == Base::package) return std::nullopt;  // no folder types by extension
    const std::string name = "x." + std::string(ext);
    gchar* guessed = g_content_type_guess(name.c_str(), nullptr, 0, nullptr);
    if (guessed == nullptr) return std::nullopt;
    std::string result(guessed);
    g_free(guessed);
    if (!g_content_type_is_unknown(result.c_str()) && !conforms(result, base)) return std::nullopt;
    return result;
}

bool GioContentTypes::isDynamic(const std::string& type) const {
    return g_content_type_is_unknown(type.c_str());
}

std::optional<std::string> GioContentTypes::localizedDescription(const std::string& type) const {
    {
        std::lock_guard lock(state_->mutex);
        if (auto found = state_->descriptions.find(type); found != state_->descriptions.end()) return found->second;
    }
    std::optional<std::string> description;
    if (type.find("..") == std::string::npos && type.find('/') != std::string::npos) {
        std::vector<std::string> dirs{g_get_user_data_dir()};
        for (const gchar* const* d = g_get_system_data_dirs(); *d != nullptr; ++d) dirs.emplace_back(*d);
        for (const auto& dir : dirs) {
            const std::string file = dir + "/mime/" + type + ".xml";
            if (!g_file_test(file.c_str(), G_FILE_TEST_IS_REGULAR)) continue;
            description = readComment(file, state_->language);
            break;  // the first database that has the type decides
        }
    }
    std::lock_guard lock(state_->mutex);
    state_->descriptions.emplace(type, description);
    return description;
}

bool GioContentTypes::conforms(const std::string& type, Base base) const {
    if (base == Base::plainText) {
        // The database derives these from plain text; they are documents of their own.
        for (const char* excluded : {"text/html", "application/xhtml+xml", "application/rtf"})
            if (g_content_type_is_a(type.c_str(), excluded)) return false;
    }
    for (const char* mime : mimeTypesOf(base)) {
        if (g_content_type_is_a(type.c_str(), mime)) return true;
    }
    return false;
}

bool GioContentTypes::conforms(const std::string& type, const std::string& other) const {
    return g_content_type_is_a(type.c_str(), other.c_str());
}

std::optional<std::string> GioContentTypes::type(std::string_view identifier) const {
    std::call_once(state_->registeredOnce, [this] {
        GList* types = g_content_types_get_registered();
        for (GList* t = types; t != nullptr; t = t->next) state_->registered.emplace(static_cast<const char*>(t->data));
        g_list_free_full(types, g_free);
    });
    const std::string id(identifier);
    gchar* canonical = g_content_type_from_mime_type(id.c_str());
    if (canonical == nullptr) return std::nullopt;
    std::string result(canonical);
    g_free(canonical);
    if (!state_->registered.contains(result)) return std::nullopt;
    return result;
}

std::shared_ptr<const ContentTypeService> ContentTypeService::system() {
    static const auto shared = std::make_shared<const GioContentTypes>("de");
    return shared;
}

}  // namespace zorvik::commands
