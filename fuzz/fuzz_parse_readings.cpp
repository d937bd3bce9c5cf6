// Command lines: the words after the program name, separated by NUL bytes
// (a word of argv never holds one).
//
// Promise checked: a line the scan reads without the argument parser is read
// exactly as the parser reads it (the same commands, the same counts and
// values for every argument), since the parser never sees that line; and a
// line answered from the help and version texts made at build time gets the
// parser's own answer.
#include <string>
#include <string_view>
#include <vector>

#include "cli/parse.hpp"
#include "support/fuzz_support.hpp"

namespace {

std::vector<std::string> split_words(std::string_view input) {
    std::vector<std::string> words;
    if (input.empty()) return words;
    for (;;) {
        const auto end = input.find('\0');
        words.emplace_back(input.substr(0, end));
        if (end == std::string_view::npos) return words;
        input.remove_prefix(end + 1);
    }
}

std::string describe(const std::optional<quarn::ReadLine>& line) {
    if (!line) return "(none)";
    std::string text;
    for (const auto& command : *line) {
        text += "[" + command.name;
        for (const auto& [arg, given] : command.args) {
            text += " " + arg->line_name() + "×" + std::to_string(given.count);
            for (const auto& value : given.values) text += " '" + value + "'";
        }
        text += "]";
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const quarn::LineReadings readings = quarn::read_line_both_ways(split_words(input));
    if (readings.by_scan && readings.by_scan != readings.by_parser) {
        quarn::fuzz::fail("the scan and the parser read the line differently",
                          describe(readings.by_scan) + " vs " + describe(readings.by_parser));
    }
    if (readings.answer_from_texts && readings.answer_from_texts != readings.answer_by_parser) {
        quarn::fuzz::fail("the texts and the parser answer the line differently",
                          readings.answer_from_texts->out + readings.answer_from_texts->err);
    }
    return 0;
}
