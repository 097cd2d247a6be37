/*
 * Packs each line and its number into a fixed-size entry, fills a batch on the pushing thread and
 * passes full batches through a bounded queue to the thread that runs consume_. The batch being
 * filled is the pusher's alone; the queue is shared under mutex_, and one condition variable wakes
 * both sides. finish() comes once, after the last push, as it gives the batch away and joins the
 * thread.
 */
#include "korva/night/line_pipe.hpp"

#include <cstring>

namespace korva::cli {

LinePipe::LinePipe(std::function<void(std::string_view line, std::int64_t number)> consume)
    : consume_(std::move(consume)) {
    filling_.bytes = std::make_unique_for_overwrite<char[]>(kBatchLines * kEntry);
    thread_ = std::thread([this] { work(); });
}

LinePipe::~LinePipe() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        closed_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void LinePipe::push(std::string_view line, std::int64_t number) {
    char* entry = filling_.bytes.get() + filling_.size;
    // Copies kListLineLength bytes without looking at the line's size, so a shorter line must not
    // be passed.
    std::memcpy(entry, line.data(), kListLineLength);
    std::memcpy(entry + kListLineLength, &number, sizeof number);
    filling_.size += kEntry;
    if (filling_.size == kBatchLines * kEntry) {
        Batch full{.bytes = std::make_unique_for_overwrite<char[]>(kBatchLines * kEntry), .size = 0};
        std::swap(full, filling_);
        hand(std::move(full));
    }
}

void LinePipe::hand(Batch batch) {
    std::unique_lock lock(mutex_);
    // Eight waiting batches of 4096 lines, 32768 in all, hold the pusher back until the consumer
    // takes one.
    changed_.wait(lock, [this] { return queue_.size() < kMaxBatches || failure_ != nullptr; });
    if (failure_ != nullptr) return;  // finish() reports it
    queue_.push_back(std::move(batch));
    lock.unlock();
    changed_.notify_all();
}

void LinePipe::finish() {
    if (filling_.size > 0) hand(std::move(filling_));
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
    thread_.join();
    if (failure_ != nullptr) std::rethrow_exception(failure_);
}

void LinePipe::work() {
    for (;;) {
        Batch batch;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !queue_.empty() || closed_; });
            // closed_ alone lets the queue drain first; stop_ leaves what is still queued.
            if (stop_ || queue_.empty()) return;
            batch = std::move(queue_.front());
            queue_.pop_front();
        }
        changed_.notify_all();
        try {
            for (std::size_t at = 0; at < batch.size; at += kEntry) {
                std::int64_t number = 0;
                std::memcpy(&number, batch.bytes.get() + at + kListLineLength, sizeof number);
                consume_(std::string_view(batch.bytes.get() + at, kListLineLength), number);
            }
        } catch (...) {
            std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
            queue_.clear();
            changed_.notify_all();
            return;
        }
    }
}

}  // namespace korva::cli
