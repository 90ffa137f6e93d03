#include "Highlighting/Catalog/LenientPlistReader.h"

#include "Highlighting/Service/HighlightLimits.h"
#include "LumoraCore/Text/UTF8Scalars.h"
#include "LumoraCore/TextMate/Rules/ECMAScriptText.h"

#include <expat.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <climits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zorvik::highlighting::LenientPlistReader {

using lumoracore::GrammarDecodingError;
using lumoracore::RawGrammar;
using Kind = Failure::Kind;

std::string Failure::describe() const {
    switch (kind) {
    case Kind::tooDeep: return "property list nested too deeply (" + std::to_string(value) + ")";
    case Kind::attribute: return "attribute not allowed at byte " + std::to_string(value);
    case Kind::unsupportedEncoding: return "property list not in UTF-8";
    case Kind::entityDeclaration: return "entity declaration";
    case Kind::foreignDoctype: return "foreign document type";
    case Kind::unterminated: return "unterminated markup";
    case Kind::malformed: return "malformed XML";
    }
    return "property list refused";
}

namespace {

constexpr std::string_view commentOpen = "<!--";
constexpr std::string_view commentClose = "-->";
constexpr std::string_view cdataOpen = "<![CDATA[";
constexpr std::string_view cdataClose = "]]>";
constexpr std::string_view instructionOpen = "<?";
constexpr std::string_view instructionClose = "?>";
constexpr std::string_view entityToken = "<!ENTITY";
constexpr std::string_view doctypeToken = "<!DOCTYPE";
constexpr std::string_view stringName = "string";
constexpr std::string_view stringClose = "</string>";
constexpr std::string_view plistName = "plist";
constexpr std::string_view plistVersions[] = {"version=\"1.0\"", "version='1.0'"};
constexpr std::string_view plistPublicIDs[] = {"-//Apple//DTD PLIST 1.0//EN", "-//Apple Computer//DTD PLIST 1.0//EN"};
constexpr std::string_view namedReferences[] = {"lt;", "gt;", "amp;", "quot;", "apos;"};

constexpr std::int64_t maxContainers = HighlightLimits::maxJSONNestingDepth;
// Elements below the root: the containers and the one leaf inside the deepest of them.
constexpr std::int64_t maxElementsBelowRoot = maxContainers + 1;

using Result = std::expected<void, Failure>;

bool startsAt(std::string_view data, std::size_t at, std::string_view token) {
    return data.size() - at >= token.size() && data.compare(at, token.size(), token) == 0;
}

bool isTagSpace(unsigned char b) { return b == '\t' || b == '\n' || b == '\r' || b == ' '; }

// Position just after the first occurrence of the token at or after `from`.
std::expected<std::size_t, Failure> endIndex(std::string_view token, std::string_view data, std::size_t from) {
    const std::size_t found = data.find(token, from);
    if (found == std::string_view::npos) return std::unexpected(Failure(Kind::unterminated));
    return found + token.size();
}

bool isHex(unsigned char b) { return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F'); }

bool isReference(std::string_view data, std::size_t at) {
    const std::size_t p = at + 1;
    for (const std::string_view named : namedReferences)
        if (startsAt(data, p, named)) return true;
    if (p >= data.size() || data[p] != '#') return false;
    std::size_t q = p + 1;
    const bool hex = q < data.size() && data[q] == 'x';
    if (hex) ++q;
    const std::size_t digits = q;
    while (q < data.size() && (hex ? isHex(static_cast<unsigned char>(data[q])) : lumoracore::isASCIIDigit(data[q]))) ++q;
    return q > digits && q < data.size() && data[q] == ';';
}

// Bytes of a white-space character at i, or 0.
std::size_t whiteSpaceAt(std::string_view text, std::size_t i) {
    const lumoracore::text::Scalar s = lumoracore::text::scalarAt(text, i);
    if (s.value == lumoracore::text::replacementCharacter && s.bytes == 1) return 0;
    if (s.value == 0x85 || (s.value != 0xFEFF && lumoracore::isECMAScriptWhiteSpace(s.value))) return s.bytes;
    return 0;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A whole processing instruction, "<?" and "?>" included.
Result checkDeclaredEncoding(std::string_view instruction) {
    std::string_view body = instruction.substr(2, instruction.size() - 4);
    std::size_t i = 0;
    while (i < body.size() && whiteSpaceAt(body, i) == 0) i += lumoracore::text::scalarAt(body, i).bytes;
    if (asciiLower(body.substr(0, i)) != "xml") return {};
    const std::size_t word = body.find("encoding");
    if (word == std::string_view::npos) return {};
    const Failure refused(Kind::unsupportedEncoding);
    std::size_t p = word + 8;
    const auto skipSpace = [&] {
        while (p < body.size()) {
            const std::size_t n = whiteSpaceAt(body, p);
            if (n == 0) break;
            p += n;
        }
    };
    skipSpace();
    if (p >= body.size() || body[p] != '=') return std::unexpected(refused);
    ++p;
    skipSpace();
    if (p >= body.size() || (body[p] != '"' && body[p] != '\'')) return std::unexpected(refused);
    const char quote = body[p++];
    const std::size_t close = body.find(quote, p);
    const std::string_view value = body.substr(p, close == std::string_view::npos ? std::string_view::npos : close - p);
    if (asciiLower(value) == "utf-8") return {};
    return std::unexpected(refused);
}

struct StartTag {
    std::size_t end = 0;
    bool isString = false;
};

std::expected<StartTag, Failure> startTag(std::string_view data, std::size_t at) {
    std::size_t p = at + 1;
    while (p < data.size()) {
        const auto b = static_cast<unsigned char>(data[p]);
        if (isTagSpace(b) || b == '/' || b == '>') break;
        ++p;
    }
    const std::string_view name = data.substr(at + 1, p - (at + 1));
    std::optional<std::size_t> attributeStart;
    bool selfClosing = false;
    while (p < data.size()) {
        const auto b = static_cast<unsigned char>(data[p]);
        if (b == '>') break;
        if (!attributeStart) {
            if (isTagSpace(b)) {
                ++p;
                continue;
            }
            if (b == '/' && p + 1 < data.size() && data[p + 1] == '>') {
                selfClosing = true;
                ++p;
                continue;
            }
            attributeStart = p;
            if (name != plistName) return std::unexpected(Failure(Kind::attribute, static_cast<std::int64_t>(p)));
        }
        ++p;
    }
    if (p >= data.size()) return std::unexpected(Failure(Kind::unterminated));
    if (attributeStart) {
        std::string_view attribute = data.substr(*attributeStart, p - *attributeStart);
        while (!attribute.empty() &&
               (isTagSpace(static_cast<unsigned char>(attribute.back())) || attribute.back() == '/'))
            attribute.remove_suffix(1);
        if (attribute != plistVersions[0] && attribute != plistVersions[1])
            return std::unexpected(Failure(Kind::attribute, static_cast<std::int64_t>(*attributeStart)));
    }
    return StartTag{p + 1, !selfClosing && name == stringName};
}

// Appends the repaired content of a string element; gives the position of its closing tag.
std::expected<std::size_t, Failure> maskString(std::string_view data, std::size_t from, std::string& out) {
    std::size_t p = from;
    while (p < data.size()) {
        if (startsAt(data, p, stringClose)) return p;
        if (startsAt(data, p, cdataOpen)) {
            const auto end = endIndex(cdataClose, data, p + cdataOpen.size());
            if (!end) return std::unexpected(end.error());
            out.append(data.substr(p, *end - p));
            p = *end;
            continue;
        }
        const char b = data[p];
        if (b == '&')
            out.append(isReference(data, p) ? "&" : "&amp;");
        else if (b == '<')
            out.append("&lt;");
        else if (b == '>')
            out.append("&gt;");
        else
            out.push_back(b);
        ++p;
    }
    return std::unexpected(Failure(Kind::unterminated));
}

// One pass of the XML reader over repaired text: the nesting count and, when asked, the tree of
// the property list in the shape the grammar decoder reads.
class PlistParse {
public:
    explicit PlistParse(bool build) : build_(build) {}

    struct Outcome {
        std::optional<Failure> failure;  // nesting, or the reader's refusal (malformed)
        std::optional<std::string> contentError;
        nlohmann::json tree;
    };

    Outcome run(std::string_view masked) {
        Outcome outcome;
        if (masked.size() > static_cast<std::size_t>(INT_MAX)) {
            outcome.failure = Failure(Kind::malformed);
            return outcome;
        }
        const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"),
                                                                                &XML_ParserFree);
        if (!parser) {
            outcome.failure = Failure(Kind::malformed);
            return outcome;
        }
        parser_ = parser.get();
        // Never parameter entities, and no handler for external ones: nothing is loaded.
        XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &PlistParse::onStart, &PlistParse::onEnd);
        if (build_) XML_SetCharacterDataHandler(parser_, &PlistParse::onText);
        const XML_Status status = XML_Parse(parser_, masked.data(), static_cast<int>(masked.size()), XML_TRUE);
        if (failure_) {
            outcome.failure = failure_;
        } else if (status != XML_STATUS_OK) {
            outcome.failure = Failure(Kind::malformed);
        } else if (build_) {
            if (!contentError_ && !root_) contentError_ = "no value in the property list";
            outcome.contentError = contentError_;
            if (root_) outcome.tree = std::move(*root_);
        }
        return outcome;
    }

private:
    enum class Element { plist, dict, array, key, string, integer, real, yes, no };

    struct Frame {
        Element element = Element::plist;
        nlohmann::json value;
        std::string text;
        std::optional<std::string> pendingKey;
        bool hasValue = false;  // plist: its one value was seen
    };

    static void XMLCALL onStart(void* self, const XML_Char* name, const XML_Char**) {
        static_cast<PlistParse*>(self)->start(name);
    }
    static void XMLCALL onEnd(void* self, const XML_Char* name) { static_cast<PlistParse*>(self)->end(name); }
    static void XMLCALL onText(void* self, const XML_Char* text, int length) {
        static_cast<PlistParse*>(self)->characters(std::string_view(text, static_cast<std::size_t>(length)));
    }

    static bool isContainer(std::string_view name) { return name == "dict" || name == "array"; }

    void start(std::string_view name) {
        ++elements_;
        if (isContainer(name)) ++containers_;
        if (containers_ > maxContainers)
            abort(Failure(Kind::tooDeep, containers_));
        else if (elements_ - 1 > maxElementsBelowRoot)
            abort(Failure(Kind::tooDeep, elements_ - 1));
        if (failure_ || !build_ || contentError_) return;
        std::optional<Element> element;
        if (name == "plist") element = Element::plist;
        else if (name == "dict") element = Element::dict;
        else if (name == "array") element = Element::array;
        else if (name == "key") element = Element::key;
        else if (name == "string") element = Element::string;
        else if (name == "integer") element = Element::integer;
        else if (name == "real") element = Element::real;
        else if (name == "true") element = Element::yes;
        else if (name == "false") element = Element::no;
        if (!element) return refuse("unsupported element <" + std::string(name) + ">");
        if (!stack_.empty()) {
            const Element parent = stack_.back().element;
            if (parent != Element::plist && parent != Element::dict && parent != Element::array)
                return refuse("element inside a value");
            if (*element == Element::plist) return refuse("nested <plist>");
            if (parent == Element::dict && (*element == Element::key) == stack_.back().pendingKey.has_value())
                return refuse(*element == Element::key ? "key without a value" : "value without a key");
            if (parent != Element::dict && *element == Element::key) return refuse("key outside a dict");
        } else if (*element == Element::key) {
            return refuse("key outside a dict");
        }
        Frame frame;
        frame.element = *element;
        if (*element == Element::dict) frame.value = nlohmann::json::object();
        if (*element == Element::array) frame.value = nlohmann::json::array();
        stack_.push_back(std::move(frame));
    }

    void end(std::string_view name) {
        --elements_;
        if (isContainer(name)) --containers_;
        if (failure_ || !build_ || contentError_ || stack_.empty()) return;
        Frame frame = std::move(stack_.back());
        stack_.pop_back();
        nlohmann::json value;
        switch (frame.element) {
        case Element::plist:
            if (!frame.hasValue) return refuse("empty <plist>");
            return;  // its value was handed to the root already
        case Element::key:
            stack_.back().pendingKey = std::move(frame.text);
            return;
        case Element::dict:
            if (frame.pendingKey) return refuse("key without a value");
            value = std::move(frame.value);
            break;
        case Element::array: value = std::move(frame.value); break;
        case Element::string: value = std::move(frame.text); break;
        case Element::integer: {
            const auto number = integer(frame.text);
            if (!number) return refuse("not an integer");
            value = *number;
            break;
        }
        case Element::real: {
            const auto number = real(frame.text);
            if (!number) return refuse("not a real number");
            value = *number;
            break;
        }
        case Element::yes: value = true; break;
        case Element::no: value = false; break;
        }
        attach(std::move(value));
    }

    void attach(nlohmann::json value) {
        if (stack_.empty()) {
            if (root_) return refuse("more than one value");
            root_ = std::move(value);
            return;
        }
        Frame& parent = stack_.back();
        switch (parent.element) {
        case Element::dict:
            parent.value[*parent.pendingKey] = std::move(value);
            parent.pendingKey.reset();
            return;
        case Element::array: parent.value.push_back(std::move(value)); return;
        case Element::plist:
            if (parent.hasValue || root_) return refuse("more than one value");
            parent.hasValue = true;
            root_ = std::move(value);
            return;
        default: return refuse("element inside a value");
        }
    }

    void characters(std::string_view text) {
        if (failure_ || contentError_ || stack_.empty()) return;
        Frame& top = stack_.back();
        if (top.element == Element::key || top.element == Element::string || top.element == Element::integer ||
            top.element == Element::real)
            top.text.append(text);
    }

    static std::string_view trimmed(std::string_view text) {
        while (!text.empty() && isTagSpace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
        while (!text.empty() && isTagSpace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
        return text;
    }

    static std::optional<std::int64_t> integer(std::string_view text) {
        text = trimmed(text);
        bool negative = false;
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
            negative = text.front() == '-';
            text.remove_prefix(1);
        }
        int base = 10;
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            base = 16;
            text.remove_prefix(2);
        }
        if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
        std::uint64_t magnitude = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
        if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
        constexpr std::uint64_t largest = static_cast<std::uint64_t>(INT64_MAX);
        if (negative) {
            if (magnitude > largest + 1) return std::nullopt;
            return magnitude == largest + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
        }
        if (magnitude > largest) return std::nullopt;
        return static_cast<std::int64_t>(magnitude);
    }

    static std::optional<double> real(std::string_view text) {
        text = trimmed(text);
        if (!text.empty() && text.front() == '+') text.remove_prefix(1);
        if (text.empty()) return std::nullopt;
        double value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
        return value;
    }

    void refuse(std::string message) {
        if (!contentError_) contentError_ = std::move(message);
        stack_.clear();
    }

    void abort(Failure failure) {
        failure_ = failure;
        XML_StopParser(parser_, XML_FALSE);
    }

    bool build_;
    XML_Parser parser_ = nullptr;
    std::optional<Failure> failure_;
    std::int64_t elements_ = 0;
    std::int64_t containers_ = 0;
    std::vector<Frame> stack_;
    std::optional<nlohmann::json> root_;
    std::optional<std::string> contentError_;
};

}  // namespace

std::expected<std::string, Failure> mask(std::string_view data) {
    if (data.find('\0') != std::string_view::npos || data.starts_with("\xFE\xFF") || data.starts_with("\xFF\xFE"))
        return std::unexpected(Failure(Kind::unsupportedEncoding));
    std::string out;
    out.reserve(data.size() + data.size() / 16);
    std::size_t i = 0;
    while (i < data.size()) {
        if (data[i] != '<') {
            out.push_back(data[i++]);
            continue;
        }
        bool paired = false;
        for (const auto& [open, close] : {std::pair{commentOpen, commentClose}, std::pair{cdataOpen, cdataClose},
                                          std::pair{instructionOpen, instructionClose}}) {
            if (!startsAt(data, i, open)) continue;
            const auto end = endIndex(close, data, i + open.size());
            if (!end) return std::unexpected(end.error());
            if (open == instructionOpen)
                if (auto checked = checkDeclaredEncoding(data.substr(i, *end - i)); !checked)
                    return std::unexpected(checked.error());
            out.append(data.substr(i, *end - i));
            i = *end;
            paired = true;
            break;
        }
        if (paired) continue;
        if (startsAt(data, i, entityToken)) return std::unexpected(Failure(Kind::entityDeclaration));
        if (startsAt(data, i, doctypeToken)) {
            const std::size_t close = data.find('>', i);
            if (close == std::string_view::npos) return std::unexpected(Failure(Kind::unterminated));
            const std::string_view declaration = data.substr(i, close + 1 - i);
            if (declaration.find('[') != std::string_view::npos) return std::unexpected(Failure(Kind::foreignDoctype));
            const bool plist = declaration.find(plistPublicIDs[0]) != std::string_view::npos ||
                               declaration.find(plistPublicIDs[1]) != std::string_view::npos;
            if (!plist) return std::unexpected(Failure(Kind::foreignDoctype));
            i = close + 1;
            continue;
        }
        if (i + 1 < data.size()) {
            const auto next = static_cast<unsigned char>(data[i + 1]);
            const bool letter = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z');
            if (letter || next == ':' || next == '_' || next >= 0x80) {
                const auto tag = startTag(data, i);
                if (!tag) return std::unexpected(tag.error());
                out.append(data.substr(i, tag->end - i));
                i = tag->end;
                if (tag->isString) {
                    const auto closing = maskString(data, i, out);
                    if (!closing) return std::unexpected(closing.error());
                    i = *closing;
                }
                continue;
            }
        }
        out.push_back('<');
        ++i;
    }
    return out;
}

std::expected<void, Failure> checkNesting(std::string_view masked) {
    const PlistParse::Outcome outcome = PlistParse(false).run(masked);
    if (outcome.failure) return std::unexpected(*outcome.failure);
    return {};
}

std::expected<RawGrammar, filekitcore::AnyError> decodeGrammar(std::string_view bytes) {
    const auto masked = mask(bytes);
    if (!masked) return std::unexpected(masked.error());
    PlistParse::Outcome outcome = PlistParse(true).run(*masked);
    if (outcome.failure) return std::unexpected(*outcome.failure);
    if (outcome.contentError)
        return std::unexpected(GrammarDecodingError(GrammarDecodingError::Kind::dataCorrupted, "", *outcome.contentError));
    auto grammar = RawGrammar::decodeTree(outcome.tree);
    if (!grammar) return std::unexpected(std::move(grammar).error());
    return std::move(*grammar);
}

}  // namespace zorvik::highlighting::LenientPlistReader
