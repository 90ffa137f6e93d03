#pragma once
// The thin C layer over Oniguruma under OnigScanner: a list of compiled patterns searched
// together from a byte offset of a UTF-8 buffer, with a per-pattern result cache for long lines.
// Sizes are byte counts, offsets byte offsets. A scanner record is not safe for concurrent use.

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lumora_onig_scanner lumora_onig_scanner;

// A new, empty scanner, or null when the library could not be initialised or memory is short.
lumora_onig_scanner* lumora_onig_scanner_create(void);

// Compiles patternLength bytes of UTF-8 pattern text and appends it. On failure returns false
// and writes a NUL-terminated message of at most errorBufferSize - 1 bytes (when a buffer is
// given); a null scanner or pattern returns false with no message.
bool lumora_onig_scanner_add_pattern(lumora_onig_scanner* scanner, const char* pattern, size_t patternLength,
                                     char* errorBuffer, size_t errorBufferSize);

// 1: a match (pattern index, full region count, min(regions, outCapacity) start and end byte
// offsets written; -1 for a group that did not take part); 0: no match; -1: bad arguments.
// Bits 1, 2 and 4 of options are "not begin string", "not end string", "not begin position".
int32_t lumora_onig_scanner_find_next(lumora_onig_scanner* scanner, const uint8_t* text, size_t textLength,
                                      size_t start, uint32_t options, int64_t* outIndex, int32_t* outStarts,
                                      int32_t* outEnds, size_t outCapacity, size_t* outCount);

// Forgets every cached per-pattern result (null is ignored).
void lumora_onig_scanner_reset_search_cache(lumora_onig_scanner* scanner);

// The largest number of capture groups plus one over all patterns; 0 without patterns or for null.
uint64_t lumora_onig_scanner_max_capture_count(const lumora_onig_scanner* scanner);

// Frees the scanner with every compiled pattern (null is ignored).
void lumora_onig_scanner_destroy(lumora_onig_scanner* scanner);

// The library's version text.
const char* lumora_onig_version(void);

#ifdef __cplusplus
}
#endif
