#include "korva/night/line_pipe.hpp"

namespace korva::cli {

LinePipe::LinePipe(std::function<void(std::string_view line)> consume) : consume_(std::move(consume)) {
    filling_.reserve(kBatchLines * kListLineLength);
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

void LinePipe::push(std::string_view line) {
    filling_.insert(filling_.end(), line.begin(), line.begin() + kListLineLength);
    if (filling_.size() >= kBatchLines * kListLineLength) {
        Batch full;
        full.reserve(kBatchLines * kListLineLength);
        full.swap(filling_);
        hand(std::move(full));
    }
}

void LinePipe::hand(Batch batch) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.size() < kMaxBatches || failure_ != nullptr; });
    if (failure_ != nullptr) return;  // finish() reports it
    queue_.push_back(std::move(batch));
    lock.unlock();
    changed_.notify_all();
}

void LinePipe::finish() {
    if (!filling_.empty()) hand(std::move(filling_));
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
            if (stop_ || queue_.empty()) return;
            batch = std::move(queue_.front());
            queue_.pop_front();
        }
        changed_.notify_all();
        try {
            for (std::size_t at = 0; at < batch.size(); at += kListLineLength)
                consume_(std::string_view(batch.data() + at, kListLineLength));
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
