/*
 * Makes the names of a connection's report files and opens or closes them as one set. The clock
 * stamp and the rounded serial number are text and number for naming; reportFileName adds folder
 * and suffix to a finished stamp. ReportFilesOpen decides whether there is a set to close.
 */
#include "flowarc/params/connection_start.h"

#include "platform/errors.h"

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
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // The cast below would be undefined for such values: 2147483647.5 rounds to 2147483648 and is
    // refused.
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
    if (reports.ReportFilesOpen == 1) {
        closeReportFiles(reports);
    }
    // All names are bound before the first file is created.
    for (std::size_t i = 0; i < reports.files.size(); ++i)
        reports.files[i].bind(reportFileName(reportStamp, static_cast<ReportFileIndex>(i)));
    for (auto& file : reports.files) {
        try {
            file.create();
        } catch (const platform::IoError&) {
            // The files after the failed one were not created yet, hence the isOpen test.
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
    // Reached only when every close succeeded; after an exception the flag stays 1.
    reports.ReportFilesOpen = 0;
}

} // namespace params
