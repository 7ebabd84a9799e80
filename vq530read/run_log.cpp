/*
 * Writes whole log lines and a redrawn progress line to one C stream. line() and progress() take
 * the same mutex and share progressShown, which tells the next writer that the cursor's line must
 * be erased first. Qt's own messages come in through a plain function, which finds the log in a
 * process-wide atomic pointer set by takeQtMessages().
 */
#include "vq530read/run_log.h"

#include <QRegularExpression>
#include <QStringList>
#include <QtGlobal>
#include <atomic>

namespace vq530read {
namespace {

constexpr auto redrawInterval = std::chrono::milliseconds(100);
const QString clearLine = QStringLiteral("\r\x1b[K");

std::atomic<RunLog*> qtMessagesLog = nullptr;

// Text without a line break comes back untouched; otherwise blank parts drop out, so "lost\n\n
// retry \r\n" becomes "lost; retry".
QString oneLine(const QString& text) {
    if (!text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QStringList parts =
        text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    for (QString& part : parts)
        part = part.simplified();
    parts.removeAll(QString());
    return parts.join(QStringLiteral("; "));
}

void toRunLog(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (RunLog* log = qtMessagesLog.load())
        log->line(message, type == QtCriticalMsg || type == QtFatalMsg
                               ? platform::LogPriority::Error
                               : platform::LogPriority::Warning);
}

} // namespace

RunLog::RunLog(std::FILE* out, bool terminal, bool journal)
    : out(out), onTerminal(terminal), onJournal(journal) {}

RunLog::~RunLog() {
    RunLog* self = this;
    // The handler is removed only if it still points at this log; a log that took Qt's messages
    // later keeps them.
    if (qtMessagesLog.compare_exchange_strong(self, nullptr))
        qInstallMessageHandler(nullptr);
    finish();
}

void RunLog::takeQtMessages() {
    // The pointer is set before the handler is installed, so the first message already finds a
    // log.
    qtMessagesLog = this;
    qInstallMessageHandler(toRunLog);
}

void RunLog::write(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), out);
    // A progress line has no newline, so a line-buffered stream would hold it back without the
    // flush.
    std::fflush(out);
}

void RunLog::line(const QString& text, platform::LogPriority priority) {
    const std::lock_guard lock(mutex);
    write((progressShown ? clearLine : QString()) +
          (onJournal ? platform::withJournalPriority(priority, oneLine(text)) : oneLine(text)) +
          u'\n');
    progressShown = false;
    lastDrawn = {};
}

void RunLog::progress(const QString& node, const QString& operation, int done, int total,
                      int retries) {
    if (!onTerminal)
        return;
    const std::lock_guard lock(mutex);
    const auto now = std::chrono::steady_clock::now();
    // The last request (done equal to total) is drawn even within the interval, so the count shown
    // doesn't stop at 9/10.
    if (progressShown && done < total && now - lastDrawn < redrawInterval)
        return;
    lastDrawn = now;
    progressShown = true;
    write(clearLine + QStringLiteral("%1: %2 %3/%4 requests, %5 retries")
                          .arg(node, operation, QString::number(done), QString::number(total),
                               QString::number(retries)));
}

void RunLog::finish() {
    const std::lock_guard lock(mutex);
    if (progressShown)
        write(clearLine);
    progressShown = false;
}

} // namespace vq530read
