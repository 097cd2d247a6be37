// Runs korva in-process in the test's temporary directory and keeps what it wrote.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "korva/app.hpp"
#include "support/test_support.hpp"

namespace korva::test {

struct KorvaRun {
    int status = -1;
    std::string out, err;
};

inline KorvaRun runKorva(std::vector<std::string> args) {
    args.insert(args.begin(), "korva");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    KorvaRun r;
    r.status = cli::run(static_cast<int>(argv.size()), argv.data(), {.out = out, .err = err});
    r.out = out.str();
    r.err = err.str();
    return r;
}

}  // namespace korva::test
