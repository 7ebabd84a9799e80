/*
 * Lets several frame traces share one file: newTrace hands out a trace whose sink locks the common
 * mutex and writes a line to the file, and writeFailed asks the traces in turn whether a write of
 * theirs went wrong.
 */
#include "vq530read/shared_trace.h"

#include <QFile>
#include <algorithm>

namespace vq530read {

std::unique_ptr<SharedTrace> SharedTrace::openFile(const QString& path, QString* error,
                                                   std::function<QDateTime()> clock) {
    std::unique_ptr<QFile> file = meterlink::openTraceFile(path, error);
    if (!file)
        return nullptr;
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<SharedTrace>(new SharedTrace(std::move(file), std::move(clock)));
}

SharedTrace::SharedTrace(std::unique_ptr<QFile> file, std::function<QDateTime()> clock)
    : file(std::move(file)), clock(std::move(clock)) {}

SharedTrace::~SharedTrace() = default;

meterlink::FrameTrace* SharedTrace::newTrace() {
    // The sink captures this, which stays valid because the object cannot be copied and the
    // traces, declared last, are destroyed before the mutex and the file. A short write counts as
    // a failure.
    traces.push_back(std::make_unique<meterlink::FrameTrace>(
        [this](QByteArrayView line) {
            const std::lock_guard lock(mutex);
            return file->write(line.data(), line.size()) == line.size();
        },
        clock));
    return traces.back().get();
}

bool SharedTrace::writeFailed() const {
    return std::any_of(traces.begin(), traces.end(),
                       [](const auto& trace) { return trace->writeFailed(); });
}

} // namespace vq530read
