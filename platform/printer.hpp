// The printer: the file "LPT1" in the current directory, opened for appending at the first
// printed byte so nothing printed earlier is lost.  An operator may make LPT1 a link to a
// printer device.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.hpp"

namespace korva {

class Printer {
public:
    explicit Printer(std::string path = "LPT1") : path_(std::move(path)) {}
    void write(std::string_view text);
    void writeLine(std::string_view text);
    // Sends what is buffered; a failure ends the run.
    void flush();
    void close();

private:
    void ensureOpen();

    std::string path_;
    TextWriter out_;
};

}  // namespace korva
