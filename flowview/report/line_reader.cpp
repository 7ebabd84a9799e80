/*
 * Cuts a device's bytes into lines by pulling chunks into buffer_ and joining the pieces of one
 * line in current_. next() searches buffer_ from start_ for an LF and calls fill() when it runs
 * out; fill() drops the bytes already used before it reads more. A returned line is a view of
 * current_, so its bytes hold only until the next call of next().
 */
#include "flowview/report/line_reader.h"

#include <QIODevice>
#include <algorithm>

namespace flowview {

namespace {
constexpr qint64 chunkSize = 64 * 1024;
}

LineReader::LineReader(QIODevice& device, qsizetype maxLength)
    : device_(device), maxLength_(maxLength) {}

bool LineReader::fill() {
    if (atEnd_)
        return false;
    buffer_.remove(0, start_);
    start_ = 0;
    qint64 want = chunkSize;
    if (byteLimit_ >= 0) {
        want = std::min(want, byteLimit_ - bytesRead_);
        // One byte beyond the limit is probed for, so that a device holding exactly the limit is
        // not reported as over it.
        if (want <= 0) {
            char more = 0;
            overLimit_ = device_.read(&more, 1) > 0;
            atEnd_ = true;
            return false;
        }
    }
    const qsizetype old = buffer_.size();
    buffer_.resize(old + static_cast<qsizetype>(want));
    const qint64 got = device_.read(buffer_.data() + old, want);
    if (got <= 0) {
        buffer_.resize(old);
        atEnd_ = true;
        failed_ = got < 0;
        return false;
    }
    buffer_.resize(old + static_cast<qsizetype>(got));
    bytesRead_ += got;
    return true;
}

bool LineReader::next(Line& line) {
    current_.clear();
    bool tooLong = false;
    for (;;) {
        const qsizetype lf = buffer_.indexOf('\n', start_);
        const qsizetype end = lf < 0 ? buffer_.size() : lf;
        // With maxLength 4096, a line of 4096 bytes and CR LF takes 4097 bytes here; the CR is
        // chopped below and the line is not flagged.
        const qsizetype room = maxLength_ + 1 - current_.size(); // one more for a CR before LF
        const qsizetype take = std::min(end - start_, std::max<qsizetype>(room, 0));
        current_.append(buffer_.constData() + start_, take);
        if (end - start_ > take)
            tooLong = true;
        if (lf >= 0) {
            start_ = lf + 1;
            line.terminated = true;
            break;
        }
        start_ = buffer_.size();
        if (!fill()) {
            if (current_.isEmpty() && !tooLong)
                return false;
            line.terminated = false;
            break;
        }
    }
    if (line.terminated && current_.endsWith('\r') && !tooLong)
        current_.chop(1);
    if (current_.size() > maxLength_) {
        current_.truncate(maxLength_);
        tooLong = true;
    }
    line.bytes = current_;
    line.number = ++number_;
    line.tooLong = tooLong;
    return true;
}

} // namespace flowview
