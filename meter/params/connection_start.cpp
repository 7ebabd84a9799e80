/*
 * Begins a connection's reporting: reads six parameters from the meter, names the report files
 * after the serial number and the clock, and creates them. LinkFailed is cleared before the reads
 * and tested once after them, so a single failed read keeps the files from being opened. The files
 * are handled as one set, with ReportFilesOpen telling whether it is open. The column formats are
 * derived even after a failed read, but not when an exception ends the start early.
 */
#include "meter/params/connection_start.h"

#include "meter/flow_state.h"
#include "meter/operation_scope.h"
#include "platform/errors.h"

#include <array>
#include <cmath>

namespace params {
namespace {

QString twoDigits(int value) {
    return QString::number(value).rightJustified(2, u'0');
}

} // namespace

QString startStampOf(const QDateTime& clock) {
    const QDate date = clock.date();
    const QTime time = clock.time();
    return QString::number(date.year()) + u'_' + twoDigits(date.month()) + u'_' +
           twoDigits(date.day()) + u'_' + twoDigits(time.hour()) + u'_' + twoDigits(time.minute());
}

std::int32_t serialNumberForStamp(double value) {
    const double rounded = std::nearbyint(value); // the default mode rounds halves to even
    // The negated test also catches NaN, for which both comparisons are false; converting such a
    // value to an integer would be undefined.
    if (!(rounded >= INT32_MIN && rounded <= INT32_MAX))
        throw platform::PlatformError(
            QStringLiteral("The meter's serial number (%1) cannot name the report files.")
                .arg(value));
    return static_cast<std::int32_t>(rounded);
}

QString reportFileName(const QString& reportStamp, ReportFileIndex index) {
    return reportFolder + reportStamp + QString::fromLatin1(reportFileSuffixes[index]);
}

void openReportFiles(ReportFileSet& reports, const QString& reportStamp) {
    // Closing resets ReportFilesOpen to 0, and this function leaves it there: the caller sets it
    // once creation has succeeded.
    if (reports.ReportFilesOpen == 1) {
        closeReportFiles(reports);
    }
    for (std::size_t i = 0; i < reports.files.size(); ++i)
        reports.files[i].bind(reportFileName(reportStamp, static_cast<ReportFileIndex>(i)));
    for (auto& file : reports.files) {
        try {
            file.create();
        } catch (const platform::IoError&) {
            // Only the files already created are open here; the original error then goes on to the
            // caller.
            for (auto& created : reports.files)
                if (created.isOpen())
                    created.close();
            throw;
        }
    }
}

void closeReportFiles(ReportFileSet& reports) {
    if (reports.ReportFilesOpen != 1)
        return;
    for (auto& file : reports.files)
        file.close();
    // Reached only when every close succeeded; after an error the set still counts as open.
    reports.ReportFilesOpen = 0;
}

bool runConnectionStart(FlowState& state, const OperationView& view, ConnectionStartTexts* texts) {
    // Must exist before the first request, so that all six count towards the progress.
    const OperationScope scope(state, view, connectionStartRequests);
    ConnectionStartTexts made;
    made.startStamp = startStampOf(view.now());
    state.link.LinkFailed = 0;
    view.setCounterText(QStringLiteral("n=") + QString::number(state.reports.ConnectionCount));
    view.setStatusText(QStringLiteral("Считывание параметров"));
    view.appendDiagnostic(QStringLiteral("OK=") + QString::number(state.link.lastReceiveResult));
    // Serial number, report day, and the maximum flow rate of each channel.
    constexpr std::array<std::pair<std::uint8_t, int>, 6> keyParameters = {
        {{0, 10}, {3, 15}, {10, 25}, {20, 50}, {30, 75}, {40, 100}}};
    // A failed read does not end the loop; LinkFailed is sticky, so the test after it still sees
    // the failure.
    for (const auto& [index, progress] : keyParameters) {
        meterlink::ReadParameter(state.link, state.ParamValues, index);
        view.setProgress(progress);
    }
    const bool filesOpened = state.link.LinkFailed == 0;
    if (filesOpened)
        made.serial = state.ParamValues.parameter(0);
    // Serial number 1234 gives "1234D2024_03_05_14_07". An unusable serial number throws here,
    // before texts is filled.
    if (filesOpened)
        made.reportStamp = QString::number(serialNumberForStamp(state.ParamValues.parameter(0))) +
                           u'D' + made.startStamp;
    // Handed over before the files are created, so that a caller can name them in its message
    // when creating one fails.
    if (texts)
        *texts = made;
    if (filesOpened) {
        openReportFiles(state.reports, made.reportStamp);
        // Raised after the files exist, so the "n=" text shown above counts only the connections
        // before this one.
        state.reports.ReportFilesOpen = 1;
        ++state.reports.ConnectionCount;
    }
    view.setStatusText(QStringLiteral("Параметры записаны"));
    setChannelFormats(state.ColumnFormats, state.ParamValues);
    copyChannelFormatsForDump(state.ColumnFormats);
    return filesOpened;
}

} // namespace params
