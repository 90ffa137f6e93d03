#include "Highlighting/Catalog/GrammarCatalog.h"

#include "FileKitCore/Text/UnicodeText.h"
#include "Highlighting/Catalog/GrammarGuard.h"
#include "Highlighting/Catalog/IncludeGraph.h"
#include "Highlighting/Service/OnigurumaLimits.h"
#include "Highlighting/UserGrammars/GrammarSource.h"
#include "Highlighting/UserGrammars/UserGrammarGate.h"

#include <algorithm>
#include <deque>
#include <set>

namespace zorvik::highlighting {

using filekitcore::AnyError;
using lumoracore::RawGrammar;
namespace unicode = filekitcore::unicode;

namespace {

bool contains(const std::vector<std::string>& scopes, const std::string& scope) {
    return std::any_of(scopes.begin(), scopes.end(),
                       [&](const std::string& s) { return unicode::canonicallyEqual(s, scope); });
}

}  // namespace

GrammarCatalog::GrammarCatalog(BundledGrammars bundled, std::shared_ptr<GrammarSource> userSource,
                               std::optional<filekitcore::FSPath> userDirectory, std::shared_ptr<UserGrammarGate> gate)
    : bundled_((OnigurumaLimits::applied(), std::move(bundled))),
      userSource_(std::move(userSource)),
      userDirectory_(std::move(userDirectory)),
      bundledRules_(LanguageTable::bundledRules(bundled_.manifest())),
      gate_(std::move(gate)),
      userSnapshot_(std::make_shared<const UserGrammarSnapshot>()),
      userCache_(std::make_shared<const UserGrammarFolder::Cache>()) {
    for (const GrammarManifest::Entry& entry : bundled_.manifest().grammars) entries_.emplace(unicode::nfc(entry.scopeName), &entry);
}

GrammarCatalog::~GrammarCatalog() = default;

void GrammarCatalog::invalidateUserGrammars() {
    OnigurumaLimits::applied();
    std::lock_guard lock(staleMutex_);
    userStale_ = true;
}

void GrammarCatalog::reloadUserGrammarsIfNeeded() {
    OnigurumaLimits::applied();
    if (!userSource_ || !userDirectory_) return;
    std::unique_lock lock(mutex_);
    scanEnded_.wait(lock, [&] { return !scanning_; });
    {
        std::lock_guard staleLock(staleMutex_);
        if (!std::exchange(userStale_, false)) return;
    }
    scanning_ = true;
    const std::shared_ptr<const UserGrammarFolder::Cache> previous = userCache_;
    lock.unlock();
    std::optional<UserGrammarFolder::Result> result;
    try {
        result = UserGrammarFolder::scan(*userSource_, *userDirectory_, *previous, worker_);
    } catch (...) {
        lock.lock();
        scanning_ = false;
        scanEnded_.notify_all();
        throw;
    }
    lock.lock();
    userCache_ = std::make_shared<const UserGrammarFolder::Cache>(std::move(result->cache));
    userSnapshot_ = std::make_shared<const UserGrammarSnapshot>(std::move(result->snapshot));
    userResolutions_.clear();
    ++userGeneration_;
    scanning_ = false;
    scanEnded_.notify_all();
}

GrammarResolution GrammarCatalog::resolve(const std::string& fileName, const std::string& firstLine) {
    OnigurumaLimits::applied();
    std::shared_ptr<const UserGrammarSnapshot> snapshot;
    if (userSource_ && gate_->isOpen()) {
        reloadUserGrammarsIfNeeded();
        if (gate_->isOpen()) {
            std::lock_guard lock(mutex_);
            snapshot = userSnapshot_;
        }
    }
    if (!snapshot) snapshot = std::make_shared<const UserGrammarSnapshot>();
    std::int64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        generation = userGeneration_;
    }
    std::vector<LanguageTable::Rule> rules = snapshot->rules();
    rules.insert(rules.end(), bundledRules_.begin(), bundledRules_.end());
    const std::optional<std::string> target = resolveTarget(fileName, firstLine, rules);
    if (!target) return GrammarResolution::none();

    const bool withUser = !snapshot->entries().empty();
    const std::string key = unicode::nfc(*target);
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        const auto& store = withUser ? userResolutions_ : resolutions_;
        if (const auto found = store.find(key); found != store.end()) return found->second;
        hook = beforeGathering_;
    }
    if (hook) hook();
    GrammarResolution result = bundle(*target, *snapshot);
    std::lock_guard lock(mutex_);
    if (!withUser) {
        resolutions_.insert_or_assign(key, result);
    } else if (userGeneration_ == generation) {
        userResolutions_.insert_or_assign(key, result);
    }
    return result;
}

std::optional<std::string> GrammarCatalog::resolveTarget(const std::string& fileName, const std::string& firstLine,
                                                         const std::vector<LanguageTable::Rule>& rules) {
    const auto never = [](const std::string&, const std::string&) { return false; };
    if (auto scope = LanguageTable::resolve(fileName, firstLine, rules, never)) return scope;
    std::vector<std::string> patterns;
    for (const LanguageTable::Rule& rule : rules) {
        if (rule.firstLineMatch) patterns.push_back(*rule.firstLineMatch);
    }
    const std::string line(LanguageTable::withoutByteOrderMark(firstLine));
    if (patterns.empty() || line.empty()) return std::nullopt;
    const std::set<std::string> matching = worker_.firstLineMatches(patterns, line);
    return LanguageTable::resolve(fileName, firstLine, rules, [&](const std::string& pattern, const std::string&) {
        return matching.contains(pattern);
    });
}

std::expected<std::optional<RawGrammar>, AnyError> GrammarCatalog::rawGrammar(const std::string& scope) {
    const std::string key = unicode::nfc(scope);
    {
        std::lock_guard lock(mutex_);
        if (const auto found = loaded_.find(key); found != loaded_.end()) {
            if (!found->second) return std::unexpected(found->second.error());
            return std::optional<RawGrammar>(*found->second);
        }
    }
    const auto entry = entries_.find(key);
    if (entry == entries_.end()) return std::optional<RawGrammar>();
    std::expected<RawGrammar, AnyError> outcome = [&]() -> std::expected<RawGrammar, AnyError> {
        auto bytes = bundled_.data(entry->second->file);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        auto decoded = worker_.run([&] { return GrammarGuard::decodeJSON(*bytes); });
        if (!decoded) return std::unexpected(std::move(decoded.error()));
        if (!unicode::canonicallyEqual(decoded->scopeName, scope))
            return std::unexpected(AnyError(GrammarGuardError::scopeMismatch(scope, decoded->scopeName)));
        return std::move(*decoded);
    }();
    std::lock_guard lock(mutex_);
    const auto stored = loaded_.emplace(key, std::move(outcome)).first;
    if (!stored->second) return std::unexpected(stored->second.error());
    return std::optional<RawGrammar>(*stored->second);
}

std::vector<std::string> GrammarCatalog::injectionScopes(const std::string& scope) const {
    std::vector<std::string> scopes;
    for (const GrammarManifest::Entry& entry : bundled_.manifest().grammars) {
        if (contains(entry.injectTo, scope)) scopes.push_back(entry.scopeName);
    }
    return scopes;
}

std::map<std::string, std::vector<std::string>> GrammarCatalog::injectionMap(const std::vector<RawGrammar>& grammars) const {
    std::set<std::string> gathered;
    for (const RawGrammar& grammar : grammars) gathered.insert(unicode::nfc(grammar.scopeName));
    std::map<std::string, std::vector<std::string>> map;
    for (const RawGrammar& grammar : grammars) {
        std::vector<std::string> injecting;
        for (const GrammarManifest::Entry& entry : bundled_.manifest().grammars) {
            if (contains(entry.injectTo, grammar.scopeName) && gathered.contains(unicode::nfc(entry.scopeName)))
                injecting.push_back(entry.scopeName);
        }
        if (!injecting.empty()) map.emplace(grammar.scopeName, std::move(injecting));
    }
    return map;
}

GrammarResolution GrammarCatalog::bundle(const std::string& target, const UserGrammarSnapshot& snapshot) {
    std::set<std::string> visited;
    std::map<std::string, std::string> userFiles;
    std::vector<RawGrammar> grammars;
    std::deque<std::string> queue{target};
    for (std::string& scope : injectionScopes(target)) queue.push_back(std::move(scope));
    const auto enqueueReferences = [&](const RawGrammar& grammar) {
        for (const std::string& referenced : IncludeGraph::referencedScopes(grammar)) queue.push_back(referenced);
    };

    while (!queue.empty()) {
        const std::string scope = std::move(queue.front());
        queue.pop_front();
        if (!visited.insert(unicode::nfc(scope)).second) continue;
        const UserGrammarLookup user = snapshot.lookup(scope);
        if (user.kind == UserGrammarLookup::Kind::grammar) {
            userFiles[scope] = user.path;
            grammars.push_back(*user.grammar);
            enqueueReferences(grammars.back());
            continue;
        }
        if (user.kind == UserGrammarLookup::Kind::broken) return GrammarResolution::broken(user.path);
        auto shipped = rawGrammar(scope);
        if (!shipped) return GrammarResolution::broken(UserGrammarFolder::blame(target, userFiles));
        if (!*shipped) continue;
        grammars.push_back(std::move(**shipped));
        enqueueReferences(grammars.back());
    }

    const bool hasTarget = std::any_of(grammars.begin(), grammars.end(), [&](const RawGrammar& g) {
        return unicode::canonicallyEqual(g.scopeName, target);
    });
    if (!hasTarget) return GrammarResolution::broken(UserGrammarFolder::blame(target, userFiles));

    std::map<std::string, std::vector<std::string>> injections = injectionMap(grammars);
    const auto forTarget = injections.find(grammars.front().scopeName);
    const std::vector<std::string> targetInjections = forTarget == injections.end() ? std::vector<std::string>{} : forTarget->second;
    const std::expected<void, IncludeGraphError> checked = worker_.run([&]() -> std::expected<void, IncludeGraphError> {
        Replay replay(grammars);
        if (auto ran = replay.run(target, targetInjections); !ran) return ran;
        return replay.checkIncludeOnlyChains();
    });
    if (!checked) return GrammarResolution::broken(UserGrammarFolder::blame(target, userFiles));

    return GrammarResolution::grammar(GrammarBundle{target, std::move(grammars), std::move(injections), std::move(userFiles)});
}

std::int64_t GrammarCatalog::userGeneration() const {
    std::lock_guard lock(mutex_);
    return userGeneration_;
}

bool GrammarCatalog::hasUserResolution(const std::string& target) const {
    std::lock_guard lock(mutex_);
    return userResolutions_.contains(unicode::nfc(target));
}

void GrammarCatalog::setBeforeGathering(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    beforeGathering_ = std::move(hook);
}

}  // namespace zorvik::highlighting
