#pragma once

#include "meter/link/frame_trace.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QFile;

namespace vq530read {

// One trace file for every line of a run: each line (one modem each, read at the same time)
// keeps its own operation and try counts in a trace of its own, and every trace writes its
// whole lines into the one file, one line at a time.
class SharedTrace {
public:
    // Nothing, and an English `error` naming the file, when it cannot be opened.
    static std::unique_ptr<SharedTrace> openFile(const QString& path, QString* error,
                                                 std::function<QDateTime()> clock);
    ~SharedTrace();
    SharedTrace(const SharedTrace&) = delete;
    SharedTrace& operator=(const SharedTrace&) = delete;

    // A trace for one more line; it lives as long as this.
    meterlink::FrameTrace* newTrace();
    // True once a line of any of the traces could not be written.
    bool writeFailed() const;

private:
    SharedTrace(std::unique_ptr<QFile> file, std::function<QDateTime()> clock);

    std::unique_ptr<QFile> file;
    std::function<QDateTime()> clock;
    std::mutex mutex;
    std::vector<std::unique_ptr<meterlink::FrameTrace>> traces;
};

} // namespace vq530read
