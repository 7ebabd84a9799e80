#pragma once

#include "platform/journal_priority.h"

#include <QString>
#include <chrono>
#include <cstdio>
#include <mutex>

namespace vq530read {

// Where the reader says what it does. On a terminal a single progress line is redrawn in
// place (node, operation, requests done of total, retries so far) and the log lines scroll
// above it; elsewhere (the journal, cron's mail, a file) only the plain log lines are written,
// one per node and operation. When out is the journal's stream, each line carries its priority
// for the journal (a failure an error, the rest info). Lines may come from several threads (one
// per modem); each is written whole, and on one line: a text that spans several (a database
// driver's message) has its lines joined.
class RunLog {
public:
    RunLog(std::FILE* out, bool terminal, bool journal = false);
    ~RunLog();
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    void line(const QString& text, platform::LogPriority priority = platform::LogPriority::Info);
    void progress(const QString& node, const QString& operation, int done, int total, int retries);
    // Ends the progress line, so the shell prompt starts on a clean line.
    void finish();
    bool terminal() const { return onTerminal; }
    // Qt's own messages (its database drivers', when a server goes away) become lines of this
    // log, warnings and the rest, until the log is destroyed.
    void takeQtMessages();

private:
    void write(const QString& text);

    std::FILE* out;
    bool onTerminal;
    bool onJournal;
    bool progressShown = false;
    std::chrono::steady_clock::time_point lastDrawn{};
    std::mutex mutex;
};

} // namespace vq530read
