#pragma once
// The grammars shipped with the application: the decoded manifest of the grammars folder and a
// reader for the files it lists. Loaded once per process; immutable; shared between threads.

#include "FileKitCore/AnyError.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::highlighting {

struct GrammarManifest {
    struct Entry {
        std::string id;
        std::string file;
        std::string scopeName;
        std::string sha256;
        std::vector<std::string> extensions;
        std::vector<std::string> fileNames;
        std::vector<std::string> fileNamePatterns;
        std::vector<std::string> shebangs;
        std::optional<std::string> firstLinePrefix;
        std::vector<std::string> injectTo;
        std::string source;
        std::string commit;
        std::string spdx;
        std::vector<std::string> copyright;
        std::optional<std::string> notice;
        std::optional<std::string> note;

        bool operator==(const Entry&) const = default;
    };

    std::int64_t schema = 1;
    std::vector<Entry> grammars;  // in file order

    // A manifest from JSON text: none when it is not JSON, or a required key is missing, null or
    // of the wrong type, in any entry. Unknown keys are ignored.
    static std::optional<GrammarManifest> decode(std::string_view json);
    // Absent optional values are left out.
    std::string encode() const;

    bool operator==(const GrammarManifest&) const = default;
};

struct BundledGrammarsError final : filekitcore::ErrorOf<BundledGrammarsError> {
    enum class Kind {
        unavailable,  // no manifest was loaded
        invalidPath,  // the name is not a safe relative path
    };

    Kind kind = Kind::unavailable;
    std::string name;  // the requested file name

    BundledGrammarsError() = default;
    BundledGrammarsError(Kind k, std::string n) : kind(k), name(std::move(n)) {}

    std::string describe() const override;
    bool operator==(const BundledGrammarsError&) const = default;
};

class BundledGrammars {
public:
    using Reader = std::function<std::expected<std::string, filekitcore::AnyError>(const std::string& name)>;

    // The empty value: no grammars, and a reader that fails with `unavailable`.
    BundledGrammars();
    BundledGrammars(GrammarManifest manifest, Reader reader);

    // The running application's grammars, from the resource folder's "grammars": built on first
    // use, after the regular-expression engine's limits are installed, and kept for the process.
    static const BundledGrammars& module();
    // The grammars of a folder holding manifest.json; any problem gives the empty value, silently.
    static BundledGrammars load(const std::string& folder);

    // Not empty, not absolute, and no piece between slashes empty, "." or "..".
    static bool isSafeRelativePath(std::string_view path);

    const GrammarManifest& manifest() const { return manifest_; }
    // The bytes of a listed file: invalidPath for an unsafe name, the file system's error
    // otherwise (a PosixError). Callable from any thread.
    std::expected<std::string, filekitcore::AnyError> data(const std::string& name) const { return reader_(name); }

private:
    GrammarManifest manifest_;
    Reader reader_;
};

}  // namespace zorvik::highlighting
