#pragma once

#include <QByteArray>
#include <QByteArrayView>

class QIODevice;

namespace flowview {

// Reads a device line by line in fixed chunks, so that memory stays bounded whatever the
// file holds: a line longer than maxLength is handed on cut to maxLength and flagged, its
// rest skipped. The line comes without its LF and without a CR before it.
class LineReader {
public:
    struct Line {
        QByteArrayView bytes;
        qint64 number = 0;       // 1-based
        bool tooLong = false;    // cut to maxLength
        bool terminated = false; // ended by LF; false only for a last line cut short
    };

    explicit LineReader(QIODevice& device, qsizetype maxLength = 4096);

    // Reads no more than this many bytes of the device; overLimit() tells that more were there.
    void setByteLimit(qint64 limit) { byteLimit_ = limit; }

    // False at the end of the device (or on a read error, see failed(), or at the byte limit).
    bool next(Line& line);
    bool failed() const { return failed_; }
    bool overLimit() const { return overLimit_; }

private:
    bool fill();

    QIODevice& device_;
    qsizetype maxLength_;
    QByteArray buffer_;
    qsizetype start_ = 0;
    QByteArray current_;
    qint64 number_ = 0;
    qint64 byteLimit_ = -1; // none
    qint64 bytesRead_ = 0;
    bool atEnd_ = false;
    bool failed_ = false;
    bool overLimit_ = false;
};

} // namespace flowview
