#pragma once
// The layout of a C scanner record. Only the C layer and its tests look inside.

#include "LumoraCore/TextMate/Scanner/LumoraOnig.h"

// Oniguruma's own types by their tags, so that this header stays clear of <oniguruma.h>, whose
// re_registers collides with the system's <regex.h>.
extern "C" {

struct re_pattern_buffer;  // OnigRegexType
struct re_registers;       // OnigRegion
struct OnigRegSetStruct;   // OnigRegSet
struct OnigMatchParamStruct;  // OnigMatchParam

struct lumora_onig_pattern {
    re_pattern_buffer* regex;   // shared with other scanners; the regset borrows it
    re_registers* region;       // this pattern's own region: the last cached match; null until then
    bool hasG;                  // the pattern text holds a backslash followed by G
    uint64_t cacheGeneration;   // generation of the cached result; 0 = none
    uint64_t cacheStart;        // byte offset the cached search started from
    unsigned int cacheOptions;  // OnigOptionType
    bool cacheFound;
};

struct lumora_onig_scanner {
    lumora_onig_pattern* patterns;
    uint64_t count;
    uint64_t capacity;
    uint64_t maxCaptureCount;
    OnigRegSetStruct* regset;
    // One search parameter block per pattern for the set's search, made once instead of per
    // search (the library's plain set search allocates and initialises them on every call).
    OnigMatchParamStruct** matchParams;
    uint64_t searchGeneration;  // starts at 1, never 0
};

}
