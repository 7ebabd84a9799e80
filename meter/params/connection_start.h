#pragma once

#include "meter/params/report_files.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

struct FlowState;
struct OperationView;

namespace params {

// The texts the connection start makes: the connection's date-time stamp and the name stem
// of its report files (serial number, "D", stamp); the stem stays empty when no file was
// opened.
struct ConnectionStartTexts {
    QString startStamp;
    QString reportStamp;
    std::optional<double> serial; // the meter's serial number, when the start succeeded
};

// The requests of the connection start.
constexpr int connectionStartRequests = 6;

// The connection start: clears LinkFailed, reads the serial number, the report day and the
// four maximum flow rates, and when none of these requests failed opens the four report files
// of this connection (returns true). Derives the ColumnFormats from what was read either way.
// Shows "n=" with the connection count and the "OK=" line; the PC clock comes from view.now.
bool runConnectionStart(FlowState& state, const OperationView& view,
                        ConnectionStartTexts* texts = nullptr);

// The connection's date-time stamp: year, month, day, hour, minute joined by "_", two digits
// for all but the year (2024_03_05_14_07).
QString startStampOf(const QDateTime& clock);

// The serial number as it names the report files: rounded to the nearest integer, halves to
// the even neighbour. A value that is not a number or lies outside the signed 32-bit range
// cannot name a file and raises platform::PlatformError.
std::int32_t serialNumberForStamp(double value);

// "c:\vq530_4\arc\" + stamp + suffix, in the order of the report files.
QString reportFileName(const QString& reportStamp, ReportFileIndex index);

// Closes the files of an earlier start (keeping their content), then binds and creates the
// four files of this stamp in their order. A file that cannot be created raises IoError; the
// files of the set created before it are closed again, so no file stays open unannounced.
void openReportFiles(ReportFileSet& reports, const QString& reportStamp);

// Closes the four files in their order when they are open; an error leaves the later ones
// open, as the failed close reports.
void closeReportFiles(ReportFileSet& reports);

} // namespace params
