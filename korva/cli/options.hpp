// The checks of korva's option values and the words of a wrong command line: every message says
// the option, what it expects and what it got, as korva's other messages do
// ("--format: expected csv or json, got 'xml'"), never the option parser's own text.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace korva::cli {

// A whole number from `min` to `max`.
CLI::Validator wholeNumber(std::int64_t min, std::int64_t max);

// A date YYYY-MM-DD.
CLI::Validator isoDate();

// One of the names (ASCII letters' case ignored), each standing for a value of the option's
// enumeration: the name given is replaced by that value's number for the parser.
CLI::Validator choiceOfNumbers(std::vector<std::pair<std::string, int>> names);
template <typename E>
CLI::Validator choice(const std::vector<std::pair<std::string, E>>& names) {
    std::vector<std::pair<std::string, int>> numbers;
    for (const auto& [name, value] : names) numbers.emplace_back(name, static_cast<int>(value));
    return choiceOfNumbers(std::move(numbers));
}

// "a, b or c".
std::string listOfChoices(const std::vector<std::string>& names);

// What was wrong with the command line, in korva's words.
std::string describeParseError(const CLI::ParseError& error);

}  // namespace korva::cli
