#include "Highlighting/Catalog/IncludeGraph.h"

#include "Highlighting/Catalog/GrammarGuard.h"
#include "Highlighting/Service/HighlightLimits.h"
#include "LumoraCore/Text/UTF16Order.h"
#include "LumoraCore/TextMate/Rules/RuleFactory.h"

#include <fmt/format.h>

#include <algorithm>

namespace zorvik::highlighting {

using lumoracore::IncludeReference;
using lumoracore::RawGrammar;
using lumoracore::RawRule;
using lumoracore::RawRuleCollection;

namespace {

bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

std::string IncludeGraphError::describe() const {
    switch (kind) {
    case Kind::includeTooDeep: return fmt::format("include-only rules chained too deeply ({})", value);
    case Kind::compileTooDeep: return fmt::format("rule compilation nested too deeply ({})", value);
    case Kind::includeCycle: return "include-only rules include each other in a cycle";
    }
    return "include graph refused";
}

std::set<std::string> IncludeGraph::referencedScopes(const RawGrammar& grammar) {
    std::set<std::string> scopes;
    std::vector<RawRule> work;
    for (const auto& [name, rule] : grammar.repository.rules()) work.push_back(rule);
    for (const RawRule& rule : grammar.patterns) work.push_back(rule);
    if (grammar.injections)
        for (const auto& [selector, rule] : *grammar.injections) work.push_back(rule);
    while (!work.empty()) {
        const RawRule rule = std::move(work.back());
        work.pop_back();
        if (present(rule.include())) {
            const IncludeReference reference = lumoracore::parseInclude(*rule.include());
            if (reference.kind == IncludeReference::Kind::topLevel ||
                reference.kind == IncludeReference::Kind::topLevelRepository)
                scopes.insert(reference.scopeName);
        }
        if (rule.patterns()) work.insert(work.end(), rule.patterns()->begin(), rule.patterns()->end());
        for (const auto* collection :
             {&rule.repository(), &rule.captures(), &rule.beginCaptures(), &rule.endCaptures(), &rule.whileCaptures()}) {
            if (!*collection) continue;
            for (const auto& [key, entry] : (*collection)->rules()) work.push_back(entry);
        }
    }
    return scopes;
}

Replay::Replay(const std::vector<RawGrammar>& grammars) {
    for (const RawGrammar& grammar : grammars) {
        Scope scope;
        for (const auto& [name, rule] : grammar.repository.rules()) scope.repository[name] = add(rule);
        scope.patterns = convert(grammar.patterns);
        for (const lumoracore::InjectionEntry& injection : grammar.orderedInjections())
            scope.ownInjections.push_back(add(injection.rule));
        scope.hasInjectionSelector = grammar.injectionSelector.has_value();
        scopes_.insert_or_assign(grammar.scopeName, std::move(scope));
    }
    while (!pending_.empty()) {
        auto [id, rule] = std::move(pending_.back());
        pending_.pop_back();
        Node node = describe(rule);
        nodes_[static_cast<std::size_t>(id)] = std::move(node);
    }
}

std::size_t Replay::compiledCount() const {
    return static_cast<std::size_t>(std::count(compiled_.begin(), compiled_.end(), true));
}

int Replay::appendNode(Node node) {
    nodes_.push_back(std::move(node));
    compiled_.push_back(false);
    children_.emplace_back();
    return static_cast<int>(nodes_.size() - 1);
}

int Replay::add(const RawRule& rule) {
    const int id = appendNode(Node{});
    pending_.emplace_back(id, rule);
    return id;
}

std::vector<Replay::Pattern> Replay::convert(const std::vector<RawRule>& patterns) {
    std::vector<Pattern> out;
    out.reserve(patterns.size());
    for (const RawRule& pattern : patterns) {
        if (present(pattern.include()))
            out.push_back(Pattern{true, *pattern.include(), -1});
        else
            out.push_back(Pattern{false, {}, add(pattern)});
    }
    return out;
}

// The shapes as the rule factory decides them.
Replay::Node Replay::describe(const RawRule& rule) {
    Node node;
    if (present(rule.match())) {
        node.shape = Shape::match;
        node.captures = captureNodes(rule.captures());
        return node;
    }
    if (rule.begin()) {
        const auto& opening = rule.beginCaptures() ? rule.beginCaptures() : rule.captures();
        node.captures = captureNodes(opening);
        const bool isWhile = present(rule.whilePattern());
        node.shape = isWhile ? Shape::beginWhile : Shape::beginEnd;
        const auto& closingOwn = isWhile ? rule.whileCaptures() : rule.endCaptures();
        const std::vector<int> closing = captureNodes(closingOwn ? closingOwn : rule.captures());
        node.captures.insert(node.captures.end(), closing.begin(), closing.end());
        if (rule.patterns()) node.patterns = convert(*rule.patterns());
        return node;
    }
    node.shape = Shape::includeOnly;
    if (rule.patterns()) {
        node.patterns = convert(*rule.patterns());
    } else if (present(rule.include())) {
        RawRule only;
        only.setInclude(rule.include());
        node.patterns = convert({only});
    }
    if (rule.repository())
        for (const auto& [name, entry] : rule.repository()->rules()) node.localRepository[name] = add(entry);
    return node;
}

std::vector<int> Replay::captureNodes(const std::optional<RawRuleCollection>& captures) {
    if (!captures) return {};
    std::vector<std::string> keys;
    for (const auto& [key, rule] : captures->rules())
        if (GrammarGuard::captureNumber(key) && rule.patterns()) keys.push_back(key);
    // As ECMAScript lists an object's keys: array indices by value, then the rest by UTF-16 order.
    std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
        const std::optional<std::uint32_t> ia = GrammarGuard::arrayIndex(a);
        const std::optional<std::uint32_t> ib = GrammarGuard::arrayIndex(b);
        if (ia && ib) return *ia < *ib;
        if (ia || ib) return ia.has_value();
        return lumoracore::text::utf16Less(a, b);
    });
    std::vector<int> ids;
    ids.reserve(keys.size());
    for (const std::string& key : keys) ids.push_back(add(captures->rules().at(key)));
    return ids;
}

std::optional<Replay::Instance> Replay::makeInstance(const std::string& scope, std::optional<int> base) {
    const auto found = scopes_.find(scope);
    if (found == scopes_.end()) return std::nullopt;
    Node top;
    top.shape = Shape::includeOnly;
    top.patterns = found->second.patterns;
    const int self = appendNode(std::move(top));
    auto context = std::make_shared<Context>(found->second.repository);
    (*context)["$self"] = self;
    (*context)["$base"] = base.value_or(self);
    return Instance{self, std::move(context)};
}

std::optional<Replay::Instance> Replay::external(const std::string& scope, std::optional<int> base) {
    if (const auto found = externals_.find(scope); found != externals_.end()) return found->second;
    std::optional<Instance> made = makeInstance(scope, base);
    if (made) externals_.emplace(scope, *made);
    return made;
}

std::optional<std::pair<int, Replay::ContextRef>> Replay::resolve(const std::string& text, const ContextRef& context) {
    const auto lookup = [](const Context& in, const std::string& name) -> std::optional<int> {
        const auto found = in.find(name);
        if (found == in.end()) return std::nullopt;
        return found->second;
    };
    const IncludeReference reference = lumoracore::parseInclude(text);
    switch (reference.kind) {
    case IncludeReference::Kind::relative:
        if (const auto node = lookup(*context, reference.ruleName)) return std::pair{*node, context};
        return std::nullopt;
    case IncludeReference::Kind::base:
        if (const auto node = lookup(*context, "$base")) return std::pair{*node, context};
        return std::nullopt;
    case IncludeReference::Kind::selfReference:
        if (const auto node = lookup(*context, "$self")) return std::pair{*node, context};
        return std::nullopt;
    case IncludeReference::Kind::topLevel:
    case IncludeReference::Kind::topLevelRepository: {
        const std::optional<Instance> instance = external(reference.scopeName, lookup(*context, "$base"));
        if (!instance) return std::nullopt;
        if (reference.kind == IncludeReference::Kind::topLevel) return std::pair{instance->selfNode, instance->context};
        if (const auto node = lookup(*instance->context, reference.ruleName)) return std::pair{*node, instance->context};
        return std::nullopt;
    }
    }
    return std::nullopt;
}

std::expected<void, IncludeGraphError> Replay::compile(int node, const ContextRef& context) {
    const auto index = static_cast<std::size_t>(node);
    // A node is compiled once, with the first context that reaches it.
    if (compiled_[index]) return {};
    compiled_[index] = true;
    ContextRef frameContext = context;
    const Node& described = nodes_[index];
    if (described.shape == Shape::includeOnly && !described.localRepository.empty()) {
        auto overlaid = std::make_shared<Context>(*context);
        for (const auto& [name, id] : described.localRepository) (*overlaid)[name] = id;
        frameContext = std::move(overlaid);
    }
    frames_.push_back(Frame{node, std::move(frameContext), 0});
    if (static_cast<std::int64_t>(frames_.size()) > HighlightLimits::maxRuleStackDepth)
        return std::unexpected(IncludeGraphError::compileTooDeep(static_cast<std::int64_t>(frames_.size())));
    return {};
}

std::expected<void, IncludeGraphError> Replay::drain() {
    while (!frames_.empty()) {
        Frame& frame = frames_.back();
        const Node& node = nodes_[static_cast<std::size_t>(frame.node)];
        const std::size_t steps = node.captures.size() + node.patterns.size();
        if (frame.next >= steps) {
            frames_.pop_back();
            continue;
        }
        const std::size_t step = frame.next++;
        // Copies: compiling pushes frames, which moves the one referred to.
        const int owner = frame.node;
        const ContextRef context = frame.context;
        std::expected<void, IncludeGraphError> done;
        if (step < node.captures.size()) {
            done = compile(node.captures[step], context);
        } else {
            // A copy as well: resolving may make an instance, which adds a node.
            const Pattern pattern = node.patterns[step - node.captures.size()];
            if (!pattern.isInclude) {
                const int target = pattern.node;
                children_[static_cast<std::size_t>(owner)].push_back(target);
                done = compile(target, context);
            } else if (auto resolved = resolve(pattern.include, context)) {
                children_[static_cast<std::size_t>(owner)].push_back(resolved->first);
                done = compile(resolved->first, resolved->second);
            }
        }
        if (!done) return done;
    }
    return {};
}

std::expected<void, IncludeGraphError> Replay::compileAndDrain(int node, const ContextRef& context) {
    if (auto compiled = compile(node, context); !compiled) return compiled;
    return drain();
}

std::expected<void, IncludeGraphError> Replay::run(std::string_view target, const std::vector<std::string>& injections) {
    const std::string targetName(target);
    const std::optional<Instance> root = makeInstance(targetName, std::nullopt);
    if (!root) return {};
    if (auto done = compileAndDrain(root->selfNode, root->context); !done) return done;
    const std::vector<int> own = scopes_.at(targetName).ownInjections;
    for (const int id : own)
        if (auto done = compileAndDrain(id, root->context); !done) return done;
    for (const std::string& name : injections) {
        std::optional<Instance> instance;
        if (const auto found = externals_.find(name); found != externals_.end()) {
            instance = found->second;
        } else {
            instance = makeInstance(name, std::nullopt);
            if (instance) externals_.emplace(name, *instance);
        }
        if (!instance || !scopes_.at(name).hasInjectionSelector) continue;
        if (auto done = compileAndDrain(instance->selfNode, instance->context); !done) return done;
    }
    return {};
}

std::expected<void, IncludeGraphError> Replay::checkIncludeOnlyChains() const {
    const std::size_t count = nodes_.size();
    std::vector<std::int64_t> height(count, 0);
    std::vector<bool> onPath(count, false);
    const auto includeOnly = [&](int id) { return nodes_[static_cast<std::size_t>(id)].shape == Shape::includeOnly; };
    std::vector<std::pair<int, std::size_t>> stack;  // node, next child
    for (std::size_t start = 0; start < count; ++start) {
        if (!compiled_[start] || !includeOnly(static_cast<int>(start)) || height[start] != 0) continue;
        stack.emplace_back(static_cast<int>(start), 0);
        onPath[start] = true;
        while (!stack.empty()) {
            auto& [node, next] = stack.back();
            const std::vector<int>& kids = children_[static_cast<std::size_t>(node)];
            if (next < kids.size()) {
                const int child = kids[next++];
                const auto c = static_cast<std::size_t>(child);
                if (!includeOnly(child) || height[c] != 0) continue;
                if (onPath[c]) return std::unexpected(IncludeGraphError::includeCycle());
                onPath[c] = true;
                stack.emplace_back(child, 0);
                continue;
            }
            std::int64_t h = 0;
            for (const int child : kids)
                if (includeOnly(child)) h = std::max(h, height[static_cast<std::size_t>(child)]);
            const auto n = static_cast<std::size_t>(node);
            height[n] = h + 1;
            if (h > HighlightLimits::maxIncludeDepth) return std::unexpected(IncludeGraphError::includeTooDeep(h));
            onPath[n] = false;
            stack.pop_back();
        }
    }
    return {};
}

}  // namespace zorvik::highlighting
