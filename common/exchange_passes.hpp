// The exchange passes that finish the table's sorts, computed instead of run.
//
// The sorts run passes over neighbouring entries, exchanging entries i and i + 1 whenever they
// are out of order, until a pass exchanges nothing; after each pass the next one is one entry
// shorter.  A large table in random order can need hundreds of such passes of thousands of
// comparisons.  Their outcome follows from two facts:
//
//   - In one pass, an entry that has any entry out of order with it standing before it moves
//     exactly one place towards the front (the largest entry before it is carried past it), and
//     so loses exactly one of those entries; an entry that has none does not move towards the
//     front.  Entries that compare equal are never exchanged.
//   - So the passes that exchange something number the most entries out of order with it that
//     any one entry has before it, and one more pass finds nothing to exchange; and the order
//     they leave is the sorted order in which equal entries keep their order (a stable sort).
//
// ExchangePasses computes both with a merge sort that, for every entry, counts the entries of
// the left run that it is taken ahead of: n log n comparisons instead of up to n per pass.  Its
// scratch storage is fixed, sized for the table, so nothing is allocated while sorting.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace korva {

template <std::size_t Capacity>
class ExchangePasses {
    static_assert(Capacity <= 65535, "positions and counts are kept in 16 bits");

public:
    // For the keys of entries 0 .. n - 1 (n = keys.size(), at most Capacity), where the passes
    // exchange neighbours a, b when outOfOrder(a, b) (a strict order: a "greater" than b):
    // returns how many passes the sort step runs, the last one exchanging nothing, and leaves in
    // order() the positions of the entries in the order the passes leave them.
    template <typename Key, typename OutOfOrder>
    int compute(std::span<const Key> keys, OutOfOrder outOfOrder) {
        const std::size_t n = keys.size();
        n_ = n;
        for (std::size_t k = 0; k < n; ++k) {
            order_[k] = static_cast<std::uint16_t>(k);
            before_[k] = 0;
        }
        std::uint16_t* from = order_.data();
        std::uint16_t* fromBefore = before_.data();
        std::uint16_t* to = scratch_.data();
        std::uint16_t* toBefore = scratchBefore_.data();
        for (std::size_t width = 1; width < n; width *= 2) {
            for (std::size_t lo = 0; lo < n; lo += 2 * width) {
                const std::size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
                std::size_t i = lo, j = mid, k = lo;
                while (i < mid && j < hi) {
                    // Taking the right one first only when it is strictly smaller keeps equal
                    // entries in their order; it then passes every entry left in the left run.
                    if (outOfOrder(keys[from[i]], keys[from[j]])) {
                        to[k] = from[j];
                        toBefore[k++] = static_cast<std::uint16_t>(fromBefore[j++] + (mid - i));
                    } else {
                        to[k] = from[i];
                        toBefore[k++] = fromBefore[i++];
                    }
                }
                for (; i < mid; ++i, ++k) to[k] = from[i], toBefore[k] = fromBefore[i];
                for (; j < hi; ++j, ++k) to[k] = from[j], toBefore[k] = fromBefore[j];
            }
            std::swap(from, to);
            std::swap(fromBefore, toBefore);
        }
        if (from != order_.data()) {
            std::copy(from, from + n, order_.data());
            std::copy(fromBefore, fromBefore + n, before_.data());
        }
        const std::uint16_t most = n == 0 ? 0 : *std::max_element(before_.begin(), before_.begin() + n);
        return most + 1;
    }

    // Position k of the result holds the entry that stood at order()[k].
    std::span<const std::uint16_t> order() const { return {order_.data(), n_}; }

    // Puts the items in the order computed, in place: each cycle of the permutation is followed
    // once, with one item held aside.
    template <typename T>
    void apply(std::span<T> items) {
        std::uint16_t* done = scratch_.data();
        std::fill(done, done + n_, std::uint16_t{0});
        for (std::size_t start = 0; start < n_; ++start) {
            if (done[start] || order_[start] == start) continue;
            T held = items[start];
            std::size_t k = start;
            for (std::size_t from = order_[k]; from != start; k = from, from = order_[k]) {
                items[k] = items[from];
                done[k] = 1;
            }
            items[k] = held;
            done[k] = 1;
        }
    }

    // The length shown after pass `pass` (1-based) of a sort step over n entries: the passes
    // start at n and shorten by one after each pass, never below 1.
    static int lengthAfterPass(int n, int pass) { return n <= 1 ? n : std::max(1, n - pass); }

private:
    std::size_t n_ = 0;
    std::array<std::uint16_t, Capacity> order_{}, scratch_{};
    // For the entry at each position: how many entries out of order with it stood before it.
    std::array<std::uint16_t, Capacity> before_{}, scratchBefore_{};
};

}  // namespace korva
