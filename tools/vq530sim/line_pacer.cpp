/*
 * Releases queued replies at the pace of a serial line, one block at a time. schedule() orders
 * blocks by due time, and pump() writes what has fallen due and returns when it next needs
 * calling, or TimePoint::max() when nothing is queued. A baud rate of zero turns pacing off.
 */
#include "tools/vq530sim/line_pacer.h"

#include <algorithm>

namespace vq530sim {

std::chrono::nanoseconds LinePacer::byteTime() const {
    // Ten bit times per byte: at 9600 baud, 1,041,666 ns.
    return std::chrono::nanoseconds(baud_ ? 10'000'000'000LL / baud_ : 0);
}

LinePacer::TimePoint LinePacer::replyDue(TimePoint requestFirstByte, TimePoint now) const {
    // A request cannot be answered before its eleven bytes would have crossed the line, about 11.5
    // ms at 9600 baud.
    return baud_ ? std::max(now, requestFirstByte + byteTime() * 11) : now;
}

void LinePacer::schedule(std::vector<uint8_t> bytes, TimePoint due) {
    if (bytes.empty())
        return;
    Pending p{due, nextSequence_++, std::move(bytes)};
    auto at = std::upper_bound(
        pending_.begin(), pending_.end(), p, [](const Pending& a, const Pending& b) {
            // The sequence number keeps blocks with equal due times in the order they were
            // scheduled.
            return a.due < b.due || (a.due == b.due && a.sequence < b.sequence);
        });
    pending_.insert(at, std::move(p));
}

LinePacer::TimePoint LinePacer::pump(TimePoint now, const Writer& write) {
    for (;;) {
        if (current_.empty()) {
            if (pending_.empty() || pending_.front().due > now)
                break;
            Pending p = std::move(pending_.front());
            pending_.erase(pending_.begin());
            if (!baud_) {
                write(p.bytes.data(), p.bytes.size());
                continue;
            }
            current_ = std::move(p.bytes);
            currentSent_ = 0;
            // A block due while its predecessor was still being sent starts when the line falls
            // free, so the two never overlap.
            currentStart_ = std::max(p.due, lineFreeAt_);
        }
        const auto bt = byteTime();
        const auto size = static_cast<int64_t>(current_.size());
        size_t due = currentSent_;
        if (wholeBlocks_) {
            // All or nothing, even when the loop wakes early for some other reason.
            due = currentStart_ + bt * size <= now ? current_.size() : 0;
        } else {
            // Byte n counts as sent once n + 1 byte times have passed: 2.5 ms into a block at 9600
            // baud, two bytes are out.
            while (due < current_.size() &&
                   currentStart_ + bt * static_cast<int64_t>(due + 1) <= now)
                ++due;
        }
        if (due > currentSent_) {
            write(current_.data() + currentSent_, due - currentSent_);
            currentSent_ = due;
        }
        if (currentSent_ < current_.size())
            return currentStart_ +
                   bt * (wholeBlocks_ ? size : static_cast<int64_t>(currentSent_ + 1));
        // Uses the calculated end, not the current time, so late wake-ups do not add up across
        // queued blocks.
        lineFreeAt_ = currentStart_ + bt * size;
        current_.clear();
        currentSent_ = 0;
    }
    return pending_.empty() ? TimePoint::max() : pending_.front().due;
}

void LinePacer::clear() {
    pending_.clear();
    current_.clear();
    currentSent_ = 0;
}

} // namespace vq530sim
