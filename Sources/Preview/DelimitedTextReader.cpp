#include "Preview/DelimitedTextReader.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace zorvik::preview {

std::int64_t DelimitedTable::columnCount() const {
    std::size_t widest = 0;
    for (const auto& row : rows) widest = std::max(widest, row.size());
    return static_cast<std::int64_t>(widest);
}

namespace {

struct Scan {
    std::vector<std::vector<std::string>> rows;
    std::optional<std::int64_t> total;
    bool truncated = false;
};

bool isBlankRow(const std::vector<std::string>& row) { return row.size() == 1 && row.front().empty(); }

std::expected<Scan, DelimitedParseFailure> scan(std::string_view text, char delimiter, std::int64_t maxRows) {
    const char* p = text.data();
    const char* const end = p + text.size();
    if (text.size() >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(maxRows, 0));
    Scan result;
    std::int64_t records = 0;
    std::int64_t trailingBlanks = 0;
    std::int64_t keptBlanks = 0;
    // Skips one line break (CR, LF or CR LF) at `p`, which must stand on one.
    const auto skipBreak = [&] {
        if (*p == '\r' && p + 1 < end && p[1] == '\n') p += 2;
        else ++p;
    };
    // The first byte from `from` that is the delimiter, a CR or a LF; `end` when there is none.
    const auto fieldEnd = [&](const char* from) {
        while (from < end) {
            const char c = *from;
            if (c == delimiter || c == '\n' || c == '\r') break;
            ++from;
        }
        return from;
    };
    while (p < end) {
        const bool kept = result.rows.size() < limit;
        if (*p == '\n' || *p == '\r') {
            skipBreak();
            ++records;
            ++trailingBlanks;
            if (kept) {
                result.rows.push_back({std::string()});
                ++keptBlanks;
            }
            continue;
        }
        std::vector<std::string> row;
        while (true) {
            std::string field;
            if (p < end && *p == '"') {
                ++p;
                while (true) {
                    const char* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
                    if (quote == nullptr) {
                        if (kept) return std::unexpected(DelimitedParseFailure::unbalancedQuotes);
                        result.total.reset();
                        result.truncated = true;
                        return result;
                    }
                    if (kept) field.append(p, quote);
                    p = quote + 1;
                    if (p < end && *p == '"') {
                        if (kept) field.push_back('"');
                        ++p;
                        continue;
                    }
                    break;
                }
                const char* rest = fieldEnd(p);
                if (kept) field.append(p, rest);
                p = rest;
            } else {
                const char* stop = fieldEnd(p);
                if (kept) field.assign(p, stop);
                p = stop;
            }
            if (kept) row.push_back(std::move(field));
            if (p < end && *p == delimiter) {
                ++p;
                if (p == end && kept) row.emplace_back();
                if (p == end) break;
                continue;
            }
            break;
        }
        if (p < end) skipBreak();
        ++records;
        trailingBlanks = 0;
        if (kept) {
            result.rows.push_back(std::move(row));
            keptBlanks = 0;
        }
    }
    result.total = records - trailingBlanks;
    const auto drop = static_cast<std::size_t>(std::min(keptBlanks, trailingBlanks));
    result.rows.resize(result.rows.size() - drop);
    result.truncated = static_cast<std::int64_t>(result.rows.size()) < *result.total;
    return result;
}

}  // namespace

std::int64_t DelimitedTextReader::consistentLines(const std::vector<std::int64_t>& counts) {
    std::map<std::int64_t, std::int64_t> frequency;
    for (auto c : counts) ++frequency[c];
    std::int64_t modal = 0;
    std::int64_t modalCount = 0;
    for (const auto& [count, times] : frequency) {
        if (times >= modal) {  // ascending counts: the largest count among the most frequent wins
            modal = times;
            modalCount = count;
        }
    }
    return modalCount == 0 ? 0 : modal;
}

Delimiter DelimitedTextReader::detectDelimiter(std::string_view sample, std::string_view fileExtension) {
    std::string extension(fileExtension);
    for (auto& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (extension == "tsv" || extension == "tab") return Delimiter::tab;

    constexpr std::size_t maxSampleBytes = 65536;
    constexpr std::size_t maxRecords = 20;
    bool inQuotes = false;
    bool hasContent = false;
    std::int64_t tabs = 0, semicolons = 0, commas = 0;
    std::vector<std::int64_t> tabCounts, semicolonCounts, commaCounts;
    const auto endRecord = [&] {
        tabCounts.push_back(tabs);
        semicolonCounts.push_back(semicolons);
        commaCounts.push_back(commas);
        tabs = semicolons = commas = 0;
        hasContent = false;
        inQuotes = false;
    };
    const std::size_t n = std::min(sample.size(), maxSampleBytes);
    for (std::size_t i = 0; i < n && tabCounts.size() < maxRecords; ++i) {
        const char c = sample[i];
        if (c == '"') {
            inQuotes = !inQuotes;
            hasContent = true;
        } else if (inQuotes) {
            hasContent = true;
        } else if (c == '\r' || c == '\n') {
            if (hasContent) endRecord();
        } else {
            hasContent = true;
            if (c == '\t') ++tabs;
            else if (c == ';') ++semicolons;
            else if (c == ',') ++commas;
        }
    }
    if (hasContent && tabCounts.size() < maxRecords) endRecord();

    const auto tabScore = consistentLines(tabCounts);
    const auto semicolonScore = consistentLines(semicolonCounts);
    const auto commaScore = consistentLines(commaCounts);
    Delimiter choice = tabScore > 0 ? Delimiter::tab : Delimiter::comma;
    std::int64_t best = std::max<std::int64_t>(tabScore, 0);
    if (semicolonScore > best) {
        choice = Delimiter::semicolon;
        best = semicolonScore;
    }
    if (commaScore > best) choice = Delimiter::comma;
    return choice;
}

bool DelimitedTextReader::checkShape(const std::vector<std::vector<std::string>>& rows, bool lastRecordEndsTheText) {
    std::map<std::size_t, std::int64_t> widths;
    std::int64_t contentRows = 0;
    const std::vector<std::string>* firstContent = nullptr;
    for (const auto& row : rows) {
        if (isBlankRow(row)) continue;
        ++contentRows;
        ++widths[row.size()];
        if (firstContent == nullptr) firstContent = &row;
    }
    if (contentRows == 0) return true;
    if (widths.rbegin()->first > static_cast<std::size_t>(maxColumns)) return false;
    std::int64_t modal = 0;
    for (const auto& [width, times] : widths) modal = std::max(modal, times);
    std::size_t expected = 0;
    if (widths[firstContent->size()] == modal) {
        expected = firstContent->size();
    } else {
        for (const auto& [width, times] : widths)
            if (times == modal) expected = width;  // ascending: the largest of the most frequent
    }
    // The last kept row, when it is a content row.
    const std::vector<std::string>* lastRow = rows.empty() || isBlankRow(rows.back()) ? nullptr : &rows.back();
    std::int64_t ragged = 0;
    for (const auto& row : rows) {
        if (isBlankRow(row)) continue;
        if (row.size() == expected) continue;
        if (row.size() == expected + 1 && row.back().empty()) continue;
        if (lastRecordEndsTheText && &row == lastRow && row.size() < expected) continue;
        ++ragged;
    }
    return ragged * 100 <= contentRows * maxRaggedPercent;
}

std::expected<DelimitedTable, DelimitedParseFailure> DelimitedTextReader::parse(std::string_view text,
                                                                                Delimiter delimiter,
                                                                                std::int64_t maxRows) {
    auto scanned = scan(text, rawValue(delimiter), maxRows);
    if (!scanned) return std::unexpected(scanned.error());
    if (!checkShape(scanned->rows, !scanned->truncated))
        return std::unexpected(DelimitedParseFailure::inconsistentColumns);
    DelimitedTable table;
    table.shownRows = static_cast<std::int64_t>(scanned->rows.size());
    table.rows = std::move(scanned->rows);
    table.delimiter = delimiter;
    table.totalRows = scanned->total;
    table.truncated = scanned->truncated;
    return table;
}

}  // namespace zorvik::preview
