#pragma once
// The raw grammar model: a TextMate grammar in the shape of its document, before any rule is
// compiled. Plain values; a rule shares its body between copies until one of them is written.

#include "FileKitCore/AnyError.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvik::lumoracore {

// Where a rule or collection was defined in its source file ("filename", "line", "char").
struct TextMateLocation {
    std::optional<std::string> filename;
    std::int64_t line = 0;
    std::int64_t character = 0;

    bool operator==(const TextMateLocation&) const = default;
};

// Why a grammar document did not decode: the reader's kind of failure and the key path at fault.
struct GrammarDecodingError final : filekitcore::ErrorOf<GrammarDecodingError> {
    enum class Kind {
        dataCorrupted,  // not JSON at all
        typeMismatch,   // a value of the wrong kind
        keyNotFound,    // a required member is missing
        valueNotFound,  // null where a value is required
        tooDeep,        // nested beyond maxGrammarDecodingDepth
    };

    Kind kind = Kind::dataCorrupted;
    std::string codingPath;  // for example "patterns.3.captures.1.name"; empty for the top level
    std::string message;

    GrammarDecodingError() = default;
    GrammarDecodingError(Kind k, std::string path, std::string text)
        : kind(k), codingPath(std::move(path)), message(std::move(text)) {}

    std::string describe() const override;
    bool operator==(const GrammarDecodingError&) const = default;
};

// Documents nested deeper than this many levels of objects and arrays are refused before the
// decoder's recursion could run out of stack.
inline constexpr int maxGrammarDecodingDepth = 1000;

class RawRuleCollection;
struct RawGrammarCoding;
class RawGrammarReader;

// An optional value kept out of line: a rule has five collection slots and a location, and most
// rules fill none of them, so a slot costs a pointer until it holds a value. Copies copy the value.
template <class T>
class OutOfLineOptional {
public:
    OutOfLineOptional() = default;
    OutOfLineOptional(std::optional<T> value) { *this = std::move(value); }
    OutOfLineOptional(const OutOfLineOptional& other)
        : value_(other.value_ ? std::make_unique<std::optional<T>>(*other.value_) : nullptr) {}
    OutOfLineOptional(OutOfLineOptional&&) noexcept = default;
    OutOfLineOptional& operator=(const OutOfLineOptional& other) {
        if (this != &other) value_ = other.value_ ? std::make_unique<std::optional<T>>(*other.value_) : nullptr;
        return *this;
    }
    OutOfLineOptional& operator=(OutOfLineOptional&&) noexcept = default;
    OutOfLineOptional& operator=(std::optional<T> value) {
        if (value)
            value_ = std::make_unique<std::optional<T>>(std::move(value));
        else
            value_.reset();
        return *this;
    }

    const std::optional<T>& get() const {
        static const std::optional<T> none;
        return value_ ? *value_ : none;
    }

    bool operator==(const OutOfLineOptional& other) const { return get() == other.get(); }

private:
    std::unique_ptr<std::optional<T>> value_;
};

class RawRule {
public:
    struct Storage;

    RawRule();
    RawRule(std::optional<std::string> include, std::optional<std::string> name, std::optional<std::string> contentName,
            std::optional<std::string> match, std::optional<RawRuleCollection> captures, std::optional<std::string> begin,
            std::optional<RawRuleCollection> beginCaptures, std::optional<std::string> end,
            std::optional<RawRuleCollection> endCaptures, std::optional<std::string> whilePattern,
            std::optional<RawRuleCollection> whileCaptures, std::optional<std::vector<RawRule>> patterns,
            std::optional<RawRuleCollection> repository, std::optional<bool> applyEndPatternLast,
            std::optional<TextMateLocation> location);

    const std::optional<std::string>& include() const;
    const std::optional<std::string>& name() const;
    const std::optional<std::string>& contentName() const;
    const std::optional<std::string>& match() const;
    const std::optional<RawRuleCollection>& captures() const;
    const std::optional<std::string>& begin() const;
    const std::optional<RawRuleCollection>& beginCaptures() const;
    const std::optional<std::string>& end() const;
    const std::optional<RawRuleCollection>& endCaptures() const;
    const std::optional<std::string>& whilePattern() const;
    const std::optional<RawRuleCollection>& whileCaptures() const;
    const std::optional<std::vector<RawRule>>& patterns() const;
    const std::optional<RawRuleCollection>& repository() const;
    const std::optional<bool>& applyEndPatternLast() const;
    const std::optional<TextMateLocation>& location() const;

    // Each setter first gives this value a body of its own when the body is shared.
    void setInclude(std::optional<std::string> value);
    void setName(std::optional<std::string> value);
    void setContentName(std::optional<std::string> value);
    void setMatch(std::optional<std::string> value);
    void setCaptures(std::optional<RawRuleCollection> value);
    void setBegin(std::optional<std::string> value);
    void setBeginCaptures(std::optional<RawRuleCollection> value);
    void setEnd(std::optional<std::string> value);
    void setEndCaptures(std::optional<RawRuleCollection> value);
    void setWhilePattern(std::optional<std::string> value);
    void setWhileCaptures(std::optional<RawRuleCollection> value);
    void setPatterns(std::optional<std::vector<RawRule>> value);
    void setRepository(std::optional<RawRuleCollection> value);
    void setApplyEndPatternLast(std::optional<bool> value);
    void setLocation(std::optional<TextMateLocation> value);

    // The body's address: the rule's identity, shared by copies until one is written.
    const void* identity() const { return body_.get(); }

    bool operator==(const RawRule& other) const;

private:
    friend struct RawGrammarCoding;
    friend class RawGrammarReader;
    explicit RawRule(Storage body);
    Storage& mutableBody();

    std::shared_ptr<Storage> body_;
};

// The map behind "repository" and the four capture keys.
class RawRuleCollection {
public:
    using Rules = std::map<std::string, RawRule>;

    RawRuleCollection() = default;
    explicit RawRuleCollection(Rules rules, std::optional<TextMateLocation> location = std::nullopt)
        : rules_(std::move(rules)), location_(std::move(location)) {}
    // Object form, no location; of repeated keys the first pair wins.
    explicit RawRuleCollection(const std::vector<std::pair<std::string, RawRule>>& pairs);

    // The rule under the key, or none.
    std::optional<RawRule> operator[](const std::string& key) const;
    // Stores the rule under the key; none removes the key.
    void set(const std::string& key, std::optional<RawRule> rule);

    std::size_t count() const { return rules_.size(); }
    bool isEmpty() const { return rules_.empty(); }
    std::vector<std::string> keys() const;
    std::vector<RawRule> values() const;
    const Rules& rules() const { return rules_; }
    Rules& rules() { return rules_; }
    const std::optional<TextMateLocation>& location() const { return location_; }
    std::optional<TextMateLocation>& location() { return location_; }

    Rules::const_iterator begin() const { return rules_.begin(); }
    Rules::const_iterator end() const { return rules_.end(); }

    bool operator==(const RawRuleCollection&) const = default;

private:
    friend struct RawGrammarCoding;
    friend class RawGrammarReader;

    Rules rules_;
    std::optional<TextMateLocation> location_;
    bool encodedAsArray_ = false;  // decoded from an array: the keys are positions
};

struct RawRule::Storage {
    std::optional<std::string> include;
    std::optional<std::string> name;
    std::optional<std::string> contentName;
    std::optional<std::string> match;
    OutOfLineOptional<RawRuleCollection> captures;
    std::optional<std::string> begin;
    OutOfLineOptional<RawRuleCollection> beginCaptures;
    std::optional<std::string> end;
    OutOfLineOptional<RawRuleCollection> endCaptures;
    std::optional<std::string> whilePattern;
    OutOfLineOptional<RawRuleCollection> whileCaptures;
    std::optional<std::vector<RawRule>> patterns;
    OutOfLineOptional<RawRuleCollection> repository;
    std::optional<bool> applyEndPatternLast;
    OutOfLineOptional<TextMateLocation> location;  // only tools that record sources write it

    bool operator==(const Storage&) const = default;
};

struct InjectionEntry {
    std::string selector;
    RawRule rule;
};

struct RawGrammar {
    RawRuleCollection repository;
    std::string scopeName;
    std::vector<RawRule> patterns;
    std::optional<std::map<std::string, RawRule>> injections;  // key: the injection selector
    std::optional<std::string> injectionSelector;
    std::optional<std::vector<std::string>> fileTypes;
    std::optional<std::string> name;
    std::optional<std::string> firstLineMatch;
    std::optional<TextMateLocation> location;
    // The order the injections stood in the text; never read from or written to a document,
    // and not compared.
    std::optional<std::vector<std::string>> injectionKeyOrder;

    // A grammar from a document tree (a JSON object).
    static std::expected<RawGrammar, GrammarDecodingError> decodeTree(const nlohmann::json& document);
    // A grammar from JSON text.
    static std::expected<RawGrammar, GrammarDecodingError> decode(std::string_view json);
    // Decoding, and the text order of the top-level injections when the grammar has injections.
    static std::expected<RawGrammar, GrammarDecodingError> decodePreservingKeyOrder(std::string_view json);

    nlohmann::json encode() const;

    // The injections in their recorded order, then the rest by UTF-16 order of their selectors.
    std::vector<InjectionEntry> orderedInjections() const;

    const RawGrammar& rawGrammar() const { return *this; }

    bool operator==(const RawGrammar& other) const;
};

// Decoding and encoding of the parts on their own, over document trees.
std::expected<RawRule, GrammarDecodingError> decodeRawRule(const nlohmann::json& value);
std::expected<RawRuleCollection, GrammarDecodingError> decodeRawRuleCollection(const nlohmann::json& value);
std::expected<TextMateLocation, GrammarDecodingError> decodeTextMateLocation(const nlohmann::json& value);
nlohmann::json encodeRawRule(const RawRule& rule);
nlohmann::json encodeRawRuleCollection(const RawRuleCollection& collection);
nlohmann::json encodeTextMateLocation(const TextMateLocation& location);

}  // namespace zorvik::lumoracore
