// A night's lines on their way through several threads, a batch at a time.  The reading thread
// fills a batch and hands it on; one of the workers prepares it (takes its lines apart: work that
// needs no order); then each of the stages takes every batch in the order they were handed on, on
// a thread of its own (work that needs the lines' order, or a tally of its own).  A batch is
// filled again once every stage is done with it, so no more than a fixed number are ever held.
// The first failure of a worker or a stage stops them all; the reading thread gets it when it next
// asks for a batch, and at finish().
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace korva::cli {

template <typename Batch>
class BatchPipeline {
public:
    using Prepare = std::function<void(Batch&)>;
    using Stage = std::function<void(const Batch&)>;

    BatchPipeline(std::size_t workers, Prepare prepare, std::vector<Stage> stages, std::size_t held = 8)
        : prepare_(std::move(prepare)), stages_(std::move(stages)), slots_(held) {
        try {
            for (std::size_t w = 0; w < std::max<std::size_t>(workers, 1); ++w)
                threads_.emplace_back([this] { work(); });
            for (std::size_t k = 0; k < stages_.size(); ++k) threads_.emplace_back([this, k] { runStage(k); });
        } catch (...) {
            stop();
            throw;
        }
    }
    // Stops the threads (batches not yet through are dropped) unless finish() was called.
    ~BatchPipeline() { stop(); }
    BatchPipeline(const BatchPipeline&) = delete;
    BatchPipeline& operator=(const BatchPipeline&) = delete;

    // The batch to fill next, as the last batch in its place left it (the caller empties it).
    // Waits while every batch is on its way; throws a failure of a worker or a stage.
    Batch& filling() {
        std::unique_lock lock(mutex_);
        if (!filling_) {
            Slot& slot = slots_[next_ % slots_.size()];
            freed_.wait(lock, [&] { return slot.state == State::Free || failure_ != nullptr; });
            if (failure_ != nullptr) std::rethrow_exception(failure_);
            slot.state = State::Filling;
            filling_ = true;
        }
        return slots_[next_ % slots_.size()].batch;
    }
    // Hands the batch being filled on.
    void submit() {
        std::unique_lock lock(mutex_);
        if (!filling_) return;
        Slot& slot = slots_[next_ % slots_.size()];
        slot.state = State::Submitted;
        slot.seq = next_++;
        filling_ = false;
        unprepared_.push_back(&slot);
        lock.unlock();
        submitted_.notify_one();
    }
    // Hands the batch being filled on (when one is), waits until every batch has passed every
    // stage and ends the threads; throws the first failure.
    void finish() {
        submit();
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        submitted_.notify_all();
        prepared_.notify_all();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
        if (failure_ != nullptr) std::rethrow_exception(failure_);
    }

private:
    enum class State { Free, Filling, Submitted, Prepared };
    struct Slot {
        Batch batch;
        State state = State::Free;
        std::uint64_t seq = 0;
        std::size_t stagesDone = 0;
    };

    void fail() {
        std::lock_guard lock(mutex_);
        if (failure_ == nullptr) failure_ = std::current_exception();
        stopping_ = true;
        submitted_.notify_all();
        prepared_.notify_all();
        freed_.notify_all();
    }
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        submitted_.notify_all();
        prepared_.notify_all();
        freed_.notify_all();
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
        threads_.clear();
    }

    void work() {
        for (;;) {
            Slot* slot = nullptr;
            {
                std::unique_lock lock(mutex_);
                submitted_.wait(lock, [this] { return !unprepared_.empty() || closed_ || stopping_; });
                if (stopping_ || unprepared_.empty()) return;
                slot = unprepared_.front();
                unprepared_.pop_front();
            }
            try {
                prepare_(slot->batch);
            } catch (...) {
                fail();
                return;
            }
            {
                std::lock_guard lock(mutex_);
                slot->state = State::Prepared;
            }
            prepared_.notify_all();
        }
    }

    void runStage(std::size_t k) {
        for (std::uint64_t seq = 0;; ++seq) {
            Slot& slot = slots_[seq % slots_.size()];
            {
                std::unique_lock lock(mutex_);
                prepared_.wait(lock, [&] {
                    return stopping_ || (slot.state == State::Prepared && slot.seq == seq) || (closed_ && seq == next_);
                });
                if (stopping_ || slot.state != State::Prepared || slot.seq != seq) return;
            }
            try {
                stages_[k](slot.batch);
            } catch (...) {
                fail();
                return;
            }
            bool freed = false;
            {
                std::lock_guard lock(mutex_);
                if (++slot.stagesDone == stages_.size()) {
                    slot.stagesDone = 0;
                    slot.state = State::Free;
                    freed = true;
                }
            }
            if (freed) freed_.notify_one();
        }
    }

    Prepare prepare_;
    std::vector<Stage> stages_;
    std::vector<Slot> slots_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable submitted_, prepared_, freed_;
    std::deque<Slot*> unprepared_;
    std::uint64_t next_ = 0;  // the sequence number of the next batch handed on
    bool filling_ = false;
    bool closed_ = false, stopping_ = false;
    std::exception_ptr failure_;
};

}  // namespace korva::cli
