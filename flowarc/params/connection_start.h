#pragma once

#include "flowarc/params/report_files.h"

#include <QDateTime>
#include <QString>
#include <cstdint>

namespace params {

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
