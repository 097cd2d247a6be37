/*
 * Opens the output file at the first write and passes text to its buffered writer.
 */
#include "platform/printer.hpp"

namespace korva {

void Printer::ensureOpen() {
    if (out_.isOpen()) return;
    out_.module_ = Module::Printer;
    out_.openAppend(path_);
}

void Printer::write(std::string_view text) {
    // Returning before ensureOpen keeps empty text from opening the file.
    if (text.empty()) return;
    ensureOpen();
    out_.write(text);
}

void Printer::writeLine(std::string_view text) {
    ensureOpen();
    out_.writeLine(text);
}

void Printer::flush() { out_.flush(); }

void Printer::close() { out_.close(); }

}  // namespace korva
