/*
 * Reads serial number, connection time and report kind out of a file name. parseReportFileName()
 * wants the whole name to fit the pattern, while hasReportSuffix() looks at the ending alone; both
 * leave the suffix to kindOfSuffix().
 */
#include "flowview/report/report_file_name.h"

#include <QRegularExpression>

namespace flowview {

namespace {

std::optional<ReportKind> kindOfSuffix(const QString& suffix) {
    const QString s = suffix.toLower();
    if (s == u"par")
        return ReportKind::Parameters;
    if (s == u"chas")
        return ReportKind::Hourly;
    if (s == u"sut")
        return ReportKind::Daily;
    if (s == u"mes")
        return ReportKind::Monthly;
    return std::nullopt;
}

} // namespace

std::optional<ReportFileName> parseReportFileName(const QString& fileName) {
    // "123D2024_05_06_07_08_chas.txt" gives serial 123, 2024-05-06 07:08 and the hourly kind.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d+)D(\\d{4})_(\\d{2})_(\\d{2})_(\\d{2})_(\\d{2})_([a-z]+)\\.txt$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    const auto kind = kindOfSuffix(match.captured(7));
    if (!kind)
        return std::nullopt;
    const QDate date(match.captured(2).toInt(), match.captured(3).toInt(),
                     match.captured(4).toInt());
    const QTime time(match.captured(5).toInt(), match.captured(6).toInt());
    ReportFileName name;
    name.serial = match.captured(1);
    // Digits that make no date or time, such as month 13, leave connectionTime invalid; serial and
    // kind are still returned.
    if (date.isValid() && time.isValid())
        name.connectionTime = wallClock(date, time);
    name.kind = *kind;
    return name;
}

bool hasReportSuffix(const QString& fileName) {
    const qsizetype underscore = fileName.lastIndexOf(u'_');
    if (underscore < 0 || !fileName.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive))
        return false;
    // Four characters, the length of ".txt", come off the end: "x_CHAS.txt" leaves "CHAS", which
    // kindOfSuffix() lowers before comparing.
    return kindOfSuffix(fileName.mid(underscore + 1).chopped(4)).has_value();
}

} // namespace flowview
