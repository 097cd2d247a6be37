// Download-list lines, each with a number that goes with it (a transfer's bytes), handed from the reading of a log to their counting on a second thread, in
// order, a batch at a time: a first run over a long log reads and converts on one core while it
// counts and writes the list on another.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "common/download_list.hpp"

namespace korva::cli {

class LinePipe {
public:
    // `consume` is called for every line and its number, in the order given, on the pipe's own
    // thread.
    explicit LinePipe(std::function<void(std::string_view line, std::int64_t number)> consume);
    // Stops the thread (the lines not yet consumed are dropped) unless finish() was called.
    ~LinePipe();
    LinePipe(const LinePipe&) = delete;
    LinePipe& operator=(const LinePipe&) = delete;

    // A line of kListLineLength characters.
    void push(std::string_view line, std::int64_t number);
    // Waits until every line pushed has been consumed; an exception thrown by `consume` is
    // thrown here.
    void finish();

private:
    static constexpr std::size_t kBatchLines = 4096;
    // A line's characters, then its number's bytes.
    static constexpr std::size_t kEntry = kListLineLength + sizeof(std::int64_t);
    static constexpr std::size_t kMaxBatches = 8;
    struct Batch {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
    };

    void hand(Batch batch);
    void work();

    std::function<void(std::string_view, std::int64_t)> consume_;
    Batch filling_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> queue_;
    bool closed_ = false;
    bool stop_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace korva::cli
