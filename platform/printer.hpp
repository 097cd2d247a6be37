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
    // For text made in place in the printer's buffer, as TextWriter::room and added give it:
    // null until something has been printed, or when the buffer has no more than `size` bytes
    // free, and the text then goes through write().
    char* room(std::size_t size) { return out_.room(size); }
    void added(std::size_t size) { out_.added(size); }
    // Sends what is buffered; a failure ends the run.
    void flush();
    void close();

private:
    void ensureOpen();

    std::string path_;
    TextWriter out_;
};

}  // namespace korva
