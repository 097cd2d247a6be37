// Counts arbitrary bytes as a download list in parts on several threads, with parts of a few
// bytes so that their ends fall everywhere, and line by line; the tables and the lines read must
// be the same, and a list left to be counted line by line leaves the table empty.  The bytes are
// repeated so that names come back in later parts.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/file_table.hpp"
#include "common/line_buffer.hpp"
#include "common/list_count.hpp"
#include "common/list_line.hpp"
#include "fuzz_input.hpp"
#include "platform/error.hpp"
#include "platform/files.hpp"

namespace {

struct Counted {
    std::unique_ptr<korva::FileTable> table = std::make_unique<korva::FileTable>();
    std::int64_t lines = 0;
};

Counted countLineByLine(const std::string& path, korva::CountRules rules) {
    Counted c;
    korva::TextReader reader;
    reader.open(path);
    korva::ListLineBuffer line;
    korva::ListLine parsed;
    while (!reader.eof()) {
        line.read(reader);
        ++c.lines;
        korva::parseListLine(line, rules, parsed);
        if (c.table->count(parsed) == korva::FileTable::Counted::Full) break;
    }
    return c;
}

bool sameEntries(const korva::FileTable& a, const korva::FileTable& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.entries().size(); ++i)
        if (a.entries()[i].encode() != b.entries()[i].encode()) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const auto rules = (data[0] & 1) != 0 ? korva::CountRules::SlashS : korva::CountRules::Default;
    const int threads = 2 + (data[0] >> 1) % 3;
    const std::uint64_t partBytes = 1 + data[1];
    const std::size_t times = 1 + data[2] % 8;
    std::vector<std::uint8_t> bytes;
    for (std::size_t k = 0; k < times; ++k) bytes.insert(bytes.end(), data + 3, data + size);
    korva::fuzz::MemoryFile file(bytes.data(), bytes.size());
    try {
        const Counted expected = countLineByLine(file.path(), rules);
        auto table = std::make_unique<korva::FileTable>();
        const auto counted = korva::countListInParts(file.path(), rules,
                                                     {.threads = threads, .minimumPartBytes = partBytes}, *table);
        if (!counted) {
            if (table->size() != 0) __builtin_trap();
            return 0;
        }
        if (counted->lines != expected.lines || !sameEntries(*table, *expected.table)) __builtin_trap();
    } catch (const korva::RunError&) {}
    return 0;
}
