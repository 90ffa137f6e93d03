#pragma once
// Which grammar, with everything it needs, applies to a file: the shipped grammars and, while the
// user grammar gate is open, the user's own grammars, which replace shipped ones of the same scope
// everywhere. Results are kept per target scope. resolve() blocks: call it on a worker thread.
// All calls may come from any thread; no lock is held while the worker, a scan or a file read is
// waited for, and one scan of the user folder runs at a time.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Paths/FSPath.h"
#include "Highlighting/Catalog/BundledGrammars.h"
#include "Highlighting/Catalog/GrammarWorker.h"
#include "Highlighting/Catalog/LanguageTable.h"
#include "Highlighting/Service/GrammarResolution.h"
#include "Highlighting/UserGrammars/UserGrammarFolder.h"

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::highlighting {

class GrammarSource;
class UserGrammarGate;


class GrammarCatalog {
public:
    // Without a source or a folder, user grammars are off.
    GrammarCatalog(BundledGrammars bundled, std::shared_ptr<GrammarSource> userSource,
                   std::optional<filekitcore::FSPath> userDirectory, std::shared_ptr<UserGrammarGate> gate);
    ~GrammarCatalog();
    GrammarCatalog(const GrammarCatalog&) = delete;
    GrammarCatalog& operator=(const GrammarCatalog&) = delete;

    GrammarResolution resolve(const std::string& fileName, const std::string& firstLine);
    // The shipped grammar of the scope: none without a manifest entry; a failure once is kept.
    std::expected<std::optional<lumoracore::RawGrammar>, filekitcore::AnyError> rawGrammar(const std::string& scope);
    // The user folder is scanned again before the next resolution that uses it.
    void invalidateUserGrammars();
    void reloadUserGrammarsIfNeeded();

    const std::shared_ptr<UserGrammarGate>& gate() const { return gate_; }

    // For tests: completed scans, whether a result is stored for the target with user grammars,
    // and a call made after a resolution's user generation is noted and before it gathers.
    std::int64_t userGeneration() const;
    bool hasUserResolution(const std::string& target) const;
    void setBeforeGathering(std::function<void()> hook);

private:
    std::optional<std::string> resolveTarget(const std::string& fileName, const std::string& firstLine,
                                             const std::vector<LanguageTable::Rule>& rules);
    GrammarResolution bundle(const std::string& target, const UserGrammarSnapshot& snapshot);
    std::vector<std::string> injectionScopes(const std::string& scope) const;
    std::map<std::string, std::vector<std::string>> injectionMap(const std::vector<lumoracore::RawGrammar>& grammars) const;

    const BundledGrammars bundled_;
    const std::shared_ptr<GrammarSource> userSource_;
    const std::optional<filekitcore::FSPath> userDirectory_;
    const std::vector<LanguageTable::Rule> bundledRules_;
    std::map<std::string, const GrammarManifest::Entry*> entries_;  // by composed scope name
    const std::shared_ptr<UserGrammarGate> gate_;
    GrammarWorker worker_;

    mutable std::mutex staleMutex_;
    bool userStale_ = true;

    mutable std::mutex mutex_;
    std::condition_variable scanEnded_;
    std::map<std::string, std::expected<lumoracore::RawGrammar, filekitcore::AnyError>> loaded_;
    std::map<std::string, GrammarResolution> resolutions_;
    std::shared_ptr<const UserGrammarSnapshot> userSnapshot_;
    std::shared_ptr<const UserGrammarFolder::Cache> userCache_;
    std::map<std::string, GrammarResolution> userResolutions_;
    std::int64_t userGeneration_ = 0;
    bool scanning_ = false;
    std::function<void()> beforeGathering_;
};

}  // namespace zorvik::highlighting
