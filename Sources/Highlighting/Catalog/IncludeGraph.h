#pragma once
// Finds, before a grammar set is handed to a highlight job, the include structures that would
// exhaust the engine while it tokenises: compilation nested deeper than the rule stack allows,
// include-only rules chained too long or in a cycle. It replays the rule compilation that
// tokenising the target grammar causes, in the engine's own order, over a table of integer nodes
// and with an explicit frame stack; no pattern is compiled.

#include "FileKitCore/AnyError.h"
#include "LumoraCore/TextMate/Model/RawGrammar.h"

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvik::highlighting {

struct IncludeGraphError final : filekitcore::ErrorOf<IncludeGraphError> {
    enum class Kind {
        includeTooDeep,  // value: the height of the longest include-only chain below the rule
        compileTooDeep,  // value: the frame count reached
        includeCycle,
    };

    Kind kind = Kind::includeCycle;
    std::int64_t value = 0;

    static IncludeGraphError includeTooDeep(std::int64_t height) { return {Kind::includeTooDeep, height}; }
    static IncludeGraphError compileTooDeep(std::int64_t frames) { return {Kind::compileTooDeep, frames}; }
    static IncludeGraphError includeCycle() { return {Kind::includeCycle, 0}; }

    IncludeGraphError() = default;
    IncludeGraphError(Kind k, std::int64_t v) : kind(k), value(v) {}

    std::string describe() const override;
    bool operator==(const IncludeGraphError&) const = default;
};

namespace IncludeGraph {

// The scope names of the other grammars that the grammar includes ("scope" and "scope#name").
std::set<std::string> referencedScopes(const lumoracore::RawGrammar& grammar);

}  // namespace IncludeGraph

// One replay over one grammar set, for one target: built, run, checked, dropped.
class Replay {
public:
    enum class Shape { match, beginEnd, beginWhile, includeOnly };

    struct Pattern {
        bool isInclude = false;
        std::string include;  // isInclude: the include text, resolved in context
        int node = -1;        // otherwise: the rule's node
    };

    using Context = std::map<std::string, int>;
    using ContextRef = std::shared_ptr<const Context>;

    struct Node {
        Shape shape = Shape::match;
        std::vector<Pattern> patterns;
        std::vector<int> captures;  // capture rules with patterns: begin captures, then end or while captures
        Context localRepository;    // include-only rules only
    };

    explicit Replay(const std::vector<lumoracore::RawGrammar>& grammars);

    // Replays what tokenising the target, with these grammars injected, compiles. A target absent
    // from the set does nothing. Fails with compileTooDeep only.
    std::expected<void, IncludeGraphError> run(std::string_view target, const std::vector<std::string>& injections);
    // Checks the include-only rules the replay compiled: includeTooDeep or includeCycle.
    std::expected<void, IncludeGraphError> checkIncludeOnlyChains() const;

    const std::vector<Node>& nodes() const { return nodes_; }
    std::size_t compiledCount() const;

private:
    struct Scope {
        Context repository;
        std::vector<Pattern> patterns;
        std::vector<int> ownInjections;
        bool hasInjectionSelector = false;
    };
    struct Instance {
        int selfNode = -1;
        ContextRef context;
    };
    struct Frame {
        int node = -1;
        ContextRef context;
        std::size_t next = 0;  // captures first, then patterns
    };

    int add(const lumoracore::RawRule& rule);
    int appendNode(Node node);
    std::vector<Pattern> convert(const std::vector<lumoracore::RawRule>& patterns);
    Node describe(const lumoracore::RawRule& rule);
    std::vector<int> captureNodes(const std::optional<lumoracore::RawRuleCollection>& captures);
    std::optional<Instance> makeInstance(const std::string& scope, std::optional<int> base);
    std::optional<Instance> external(const std::string& scope, std::optional<int> base);
    std::optional<std::pair<int, ContextRef>> resolve(const std::string& text, const ContextRef& context);
    std::expected<void, IncludeGraphError> compile(int node, const ContextRef& context);
    std::expected<void, IncludeGraphError> drain();
    std::expected<void, IncludeGraphError> compileAndDrain(int node, const ContextRef& context);

    std::vector<Node> nodes_;
    std::vector<bool> compiled_;
    std::map<std::string, Scope> scopes_;
    std::map<std::string, Instance> externals_;
    std::vector<std::vector<int>> children_;
    std::vector<Frame> frames_;
    std::vector<std::pair<int, lumoracore::RawRule>> pending_;
};

}  // namespace zorvik::highlighting
