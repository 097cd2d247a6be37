// The callers log converter: the rules by which one line of the BBS's callers log becomes a line
// of the download list.  The log gives each call as a date line (date, time and caller) followed
// by transfer lines (kind and file name); every completed transfer gives one download-list line
// that carries the call's date, time and caller.  Columns of the log, 1-based:
//
//   separator      "*****" in 1-5                       passed over
//   date line      "-" in 3: MM-DD-YY in 1-8, HH:MM in 11-15, the caller's name from 19 up to and
//                  including its second blank
//   transfer line  "(D)" or "(U)" in 7-9: the file name from 11 up to and including its first
//                  blank; "Aborted" right after that blank marks a failed transfer
//
// Only the first 64 characters of a log line count.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/download_list.hpp"

namespace korva {

// Characters of a callers log line that count.
constexpr std::size_t kLogLineCapacity = 64;

// The bytes of a transfer line: the number in front of " bytes" anywhere on the whole line
// (blanks between them allowed), 0 where there is none.
std::int64_t transferBytes(std::string_view line);

class CallersLogConverter {
public:
    // A log line in a block of kLogLineCapacity characters, of which the first `length` are the
    // line; the characters behind them are not part of it and may hold anything.  Readers that
    // fill a fixed buffer hand it over as it is, without a copy.
    using LineBlock = std::array<char, kLogLineCapacity>;

    // One callers-log line (its first 64 characters count); returns the 64-character download-list
    // line (no line end) when the line is a completed transfer, else std::nullopt.  The view stays
    // valid until the next call.
    std::optional<std::string_view> convert(std::string_view line);
    std::optional<std::string_view> convert(const LineBlock& block, std::size_t length) {
        return convert(block.data(), length);
    }
    // The same for a line at `line` of which the first `length` characters are the line, with
    // 64 readable bytes from `line` on (a line left in place in a reader's buffer).
    std::optional<std::string_view> convert(const char* line, std::size_t length) {
        if (!convert(line, length, out_.data())) return std::nullopt;
        return std::string_view(out_.data(), kListLineLength);
    }
    // The same, with the download-list line written to `out`, which has room for
    // kLineRoom bytes: the line's 64 characters, then bytes overwritten with anything.
    // True when the line is a completed transfer (and `out` holds its list line).
    static constexpr std::size_t kLineRoom = 2 * kListLineLength;
    bool convert(const char* line, std::size_t length, char* out);

    // Transfers converted so far.  Wider than 16 bits, so the shown totals do not wrap.
    long downloads() const { return downloads_; }
    long uploads() const { return uploads_; }

    // The call the next transfers belong to (date MM-DD-YYYY, time HH:MM, caller with its
    // trailing blank), so that a later run can go on where an earlier one stopped.  Before the
    // first date line all three are empty.  setCall keeps the first 10, 5 and 25 characters.
    struct Call {
        std::string date, time, caller;
        bool operator==(const Call&) const = default;
    };
    Call call() const;
    void setCall(const Call& c);
    // The same as views into the converter, good until its next line.
    struct CallView {
        std::string_view date, time, caller;
    };
    CallView callView() const { return {date_.view(), time_.view(), caller_.view()}; }

private:
    // A field of at most N characters in a plain buffer with room behind it: a field is filled
    // by one fixed-size copy of its whole capacity, of which the first `length` characters count.
    template <std::size_t N>
    struct Field {
        static constexpr std::size_t kCapacity = N;
        std::array<char, N> chars{};
        std::uint8_t length = 0;
        std::string_view view() const { return {chars.data(), length}; }
        void assign(std::string_view s);
    };

    void readDateLine(const char* line, std::size_t length, std::uint64_t blanks);
    void buildLine(std::string_view kind, const char* file, std::size_t fileLength, char* out) const;

    Field<10> date_;    // MM-DD-YYYY
    Field<5> time_;     // HH:MM
    Field<25> caller_;  // with its trailing blank
    // The download-list line: 64 characters, then room the fixed-size field copies run into.
    std::array<char, kLineRoom> out_{};
    // The line of a convert(std::string_view) call, copied into a block.
    LineBlock copy_{};
    long downloads_ = 0;
    long uploads_ = 0;
};

}  // namespace korva
