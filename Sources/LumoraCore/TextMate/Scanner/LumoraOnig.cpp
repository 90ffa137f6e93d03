// The C layer over Oniguruma: compile, search as a set, cache per pattern on long lines.

#include "LumoraCore/TextMate/Scanner/LumoraOnig.h"
#include "LumoraCore/TextMate/Scanner/LumoraOnigRecord.h"

// Oniguruma would otherwise define UChar as a macro, which breaks ICU's UChar wherever both meet.
#define ONIG_ESCAPE_UCHAR_COLLISION
#include <oniguruma.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

static_assert(std::is_same_v<OnigRegex, re_pattern_buffer*>);
static_assert(std::is_same_v<OnigRegion, re_registers>);
static_assert(std::is_same_v<OnigRegSet, OnigRegSetStruct>);
static_assert(std::is_same_v<OnigMatchParam, OnigMatchParamStruct>);
static_assert(std::is_same_v<OnigOptionType, unsigned int>);

namespace {

// Lines this long or longer are searched pattern by pattern, with the per-pattern cache.
constexpr size_t longLineBytes = 1000;

std::once_flag initializeOnce;
int initializeStatus = 0;

bool initialized() {
    try {
        std::call_once(initializeOnce, [] {
            OnigEncoding encodings[1] = {ONIG_ENCODING_UTF8};
            initializeStatus = onig_initialize(encodings, 1);
        });
    } catch (...) {
        return false;
    }
    // onig_initialize answers ONIG_NORMAL (0) on success.
    return initializeStatus == ONIG_NORMAL;
}

OnigOptionType searchOptions(uint32_t options) {
    OnigOptionType result = ONIG_OPTION_NONE;
    if (options & 1) result |= ONIG_OPTION_NOT_BEGIN_STRING;
    if (options & 2) result |= ONIG_OPTION_NOT_END_STRING;
    if (options & 4) result |= ONIG_OPTION_NOT_BEGIN_POSITION;
    return result;
}

void writeMessage(char* buffer, size_t size, const char* message, size_t length) {
    if (buffer == nullptr || size == 0) return;
    const size_t n = std::min(length, size - 1);
    if (n > 0) std::memcpy(buffer, message, n);
    buffer[n] = '\0';
}

// Compiled patterns shared by every scanner: a grammar's rules put the same few hundred pattern
// texts into thousands of lists (and each list into up to four anchor variants), and a compiled
// pattern with Unicode classes takes kilobytes. A pattern is compiled once while any scanner
// holds it; searching a compiled pattern does not change it, so scanners on other threads share
// it. The regsets only borrow the patterns: a scanner takes its patterns out of its regset
// before freeing the regset.
class SharedPatterns {
public:
    // The compiled pattern for the text, compiled now unless a scanner already holds it; null
    // with the status and error information of a failed compile.
    OnigRegex acquire(std::string_view text, int& status, OnigErrorInfo& info) {
        {
            std::lock_guard guard(lock_);
            if (const auto found = byText_.find(text); found != byText_.end()) {
                ++found->second.holders;
                return found->second.regex;
            }
        }
        const auto* begin = reinterpret_cast<const OnigUChar*>(text.data());
        OnigRegex regex = nullptr;
        status = onig_new(&regex, begin, begin + text.size(), ONIG_OPTION_CAPTURE_GROUP, ONIG_ENCODING_UTF8,
                          ONIG_SYNTAX_DEFAULT, &info);
        if (status != ONIG_NORMAL) {
            if (regex != nullptr) onig_free(regex);
            return nullptr;
        }
        std::lock_guard guard(lock_);
        const auto [entry, added] = byText_.try_emplace(std::string(text), Entry{regex, 0});
        if (!added) onig_free(regex);  // compiled meanwhile on another thread
        ++entry->second.holders;
        byRegex_[entry->second.regex] = entry->first;
        return entry->second.regex;
    }

    void release(OnigRegex regex) {
        std::lock_guard guard(lock_);
        const auto text = byRegex_.find(regex);
        if (text == byRegex_.end()) return;
        const auto entry = byText_.find(text->second);
        if (--entry->second.holders > 0) return;
        onig_free(regex);
        byText_.erase(entry);
        byRegex_.erase(text);
    }

private:
    struct Entry {
        OnigRegex regex;
        size_t holders;
    };
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };

    std::mutex lock_;
    std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> byText_;
    std::unordered_map<OnigRegex, std::string_view> byRegex_;
};

SharedPatterns& sharedPatterns() {
    // Never destroyed: scanners held by other static objects may still release at exit.
    static SharedPatterns* patterns = new SharedPatterns();
    return *patterns;
}

bool containsBackslashG(const char* pattern, size_t length) {
    for (size_t i = 0; i + 1 < length; ++i)
        if (pattern[i] == '\\' && pattern[i + 1] == 'G') return true;
    return false;
}

}  // namespace

extern "C" {

lumora_onig_scanner* lumora_onig_scanner_create(void) {
    if (!initialized()) return nullptr;
    auto* scanner = static_cast<lumora_onig_scanner*>(std::calloc(1, sizeof(lumora_onig_scanner)));
    if (scanner == nullptr) return nullptr;
    if (onig_regset_new(&scanner->regset, 0, nullptr) != ONIG_NORMAL || scanner->regset == nullptr) {
        std::free(scanner);
        return nullptr;
    }
    scanner->searchGeneration = 1;
    return scanner;
}

bool lumora_onig_scanner_add_pattern(lumora_onig_scanner* scanner, const char* pattern, size_t patternLength,
                                     char* errorBuffer, size_t errorBufferSize) {
    if (scanner == nullptr || pattern == nullptr) return false;
    OnigErrorInfo info{};
    int status = ONIG_NORMAL;
    OnigRegex regex = sharedPatterns().acquire(std::string_view(pattern, patternLength), status, info);
    if (regex == nullptr) {
        OnigUChar message[ONIG_MAX_ERROR_MESSAGE_LEN + 1] = {};
        const int length = onig_error_code_to_str(message, status, &info);
        writeMessage(errorBuffer, errorBufferSize, reinterpret_cast<const char*>(message),
                     length > 0 ? static_cast<size_t>(length) : 0);
        return false;
    }
    if (scanner->count == scanner->capacity) {
        const uint64_t capacity = scanner->count == 0 ? 8 : scanner->count * 2;
        void* grown = std::realloc(scanner->patterns, capacity * sizeof(lumora_onig_pattern));
        void* params = grown == nullptr ? nullptr : std::realloc(scanner->matchParams, capacity * sizeof(OnigMatchParam*));
        if (grown != nullptr) scanner->patterns = static_cast<lumora_onig_pattern*>(grown);
        if (params != nullptr) scanner->matchParams = static_cast<OnigMatchParam**>(params);
        if (grown == nullptr || params == nullptr) {
            sharedPatterns().release(regex);
            writeMessage(errorBuffer, errorBufferSize, "", 0);
            return false;
        }
        scanner->capacity = capacity;
    }
    OnigMatchParam* param = onig_new_match_param();
    if (param != nullptr) onig_initialize_match_param(param);
    if (param == nullptr || onig_regset_add(scanner->regset, regex) != ONIG_NORMAL) {
        if (param != nullptr) onig_free_match_param(param);
        sharedPatterns().release(regex);
        writeMessage(errorBuffer, errorBufferSize, "", 0);
        return false;
    }
    scanner->matchParams[scanner->count] = param;
    lumora_onig_pattern& entry = scanner->patterns[scanner->count];
    entry.regex = regex;
    entry.region = nullptr;  // made by the first search pattern by pattern
    entry.hasG = containsBackslashG(pattern, patternLength);
    entry.cacheGeneration = 0;
    entry.cacheStart = 0;
    entry.cacheOptions = ONIG_OPTION_NONE;
    entry.cacheFound = false;
    scanner->count += 1;
    const auto groups = static_cast<uint64_t>(std::max(onig_number_of_captures(regex), 0)) + 1;
    scanner->maxCaptureCount = std::max(scanner->maxCaptureCount, groups);
    return true;
}

int32_t lumora_onig_scanner_find_next(lumora_onig_scanner* scanner, const uint8_t* text, size_t textLength,
                                      size_t start, uint32_t options, int64_t* outIndex, int32_t* outStarts,
                                      int32_t* outEnds, size_t outCapacity, size_t* outCount) {
    if (scanner == nullptr || text == nullptr || start > textLength) return -1;
    if (scanner->count == 0) return 0;
    const OnigOptionType onigOptions = searchOptions(options);
    const OnigUChar* begin = text;
    const OnigUChar* end = text + textLength;
    const OnigUChar* from = text + start;

    int64_t bestIndex = -1;
    OnigRegion* bestRegion = nullptr;
    if (textLength < longLineBytes) {
        int matchPosition = 0;
        const int found = onig_regset_search_with_param(scanner->regset, begin, end, from, end,
                                                        ONIG_REGSET_POSITION_LEAD, onigOptions, scanner->matchParams,
                                                        &matchPosition);
        if (found < 0) return 0;
        bestRegion = onig_regset_get_region(scanner->regset, found);
        if (bestRegion == nullptr) return 0;
        bestIndex = found;
    } else {
        int64_t bestStart = 0;
        for (uint64_t i = 0; i < scanner->count; ++i) {
            lumora_onig_pattern& entry = scanner->patterns[i];
            bool fresh = true;
            if (!entry.hasG && entry.cacheGeneration == scanner->searchGeneration && entry.cacheOptions == onigOptions &&
                entry.cacheStart <= start) {
                if (!entry.cacheFound) continue;  // no match from an earlier start: none from a later one
                fresh = entry.region->beg[0] < static_cast<int>(start);
            }
            if (fresh) {
                if (entry.region == nullptr && (entry.region = onig_region_new()) == nullptr) return -1;
                const int status = onig_search(entry.regex, begin, end, from, end, entry.region, onigOptions);
                entry.cacheGeneration = scanner->searchGeneration;
                entry.cacheStart = start;
                entry.cacheOptions = onigOptions;
                if (status < 0) {
                    entry.cacheFound = false;
                    continue;
                }
                entry.cacheFound = entry.region->num_regs > 0;
                if (!entry.cacheFound) continue;
            }
            const int64_t matchStart = entry.region->beg[0];
            if (bestRegion == nullptr || matchStart < bestStart) {
                bestIndex = static_cast<int64_t>(i);
                bestRegion = entry.region;
                bestStart = matchStart;
            }
            if (matchStart == static_cast<int64_t>(start)) break;
        }
        if (bestRegion == nullptr) return 0;
    }

    const auto count = static_cast<size_t>(std::max(bestRegion->num_regs, 0));
    if (outIndex != nullptr) *outIndex = bestIndex;
    if (outCount != nullptr) *outCount = count;
    const size_t copied = std::min(count, outCapacity);
    for (size_t i = 0; i < copied; ++i) {
        if (outStarts != nullptr) outStarts[i] = bestRegion->beg[i];
        if (outEnds != nullptr) outEnds[i] = bestRegion->end[i];
    }
    return 1;
}

void lumora_onig_scanner_reset_search_cache(lumora_onig_scanner* scanner) {
    if (scanner == nullptr) return;
    scanner->searchGeneration += 1;
    if (scanner->searchGeneration == 0) {
        for (uint64_t i = 0; i < scanner->count; ++i) scanner->patterns[i].cacheGeneration = 0;
        scanner->searchGeneration = 1;
    }
}

uint64_t lumora_onig_scanner_max_capture_count(const lumora_onig_scanner* scanner) {
    return scanner == nullptr ? 0 : scanner->maxCaptureCount;
}

void lumora_onig_scanner_destroy(lumora_onig_scanner* scanner) {
    if (scanner == nullptr) return;
    if (scanner->regset != nullptr) {
        // Taken out from the last, so that freeing the regset leaves the shared patterns alone.
        for (int at = onig_regset_number_of_regex(scanner->regset); at > 0; --at)
            onig_regset_replace(scanner->regset, at - 1, nullptr);
        onig_regset_free(scanner->regset);
    }
    for (uint64_t i = 0; i < scanner->count; ++i) {
        if (scanner->patterns[i].region != nullptr) onig_region_free(scanner->patterns[i].region, 1);
        sharedPatterns().release(scanner->patterns[i].regex);
    }
    for (uint64_t i = 0; i < scanner->count; ++i) onig_free_match_param(scanner->matchParams[i]);
    std::free(scanner->matchParams);
    std::free(scanner->patterns);
    std::free(scanner);
}

const char* lumora_onig_version(void) { return onig_version(); }

}  // extern "C"
