/*
 * Turns parse messages, report kinds and periods into text, with an English and a Russian form for
 * messages and kinds.
 */
#include "flowview/report/report_block.h"

namespace flowview {

QString ParseMessage::toString() const {
    // Without a line the number is left out, so a message about the whole file reads "path: text"
    // and not "path:0: text".
    if (line <= 0)
        return QStringLiteral("%1: %2").arg(filePath, text);
    return QStringLiteral("%1:%2: %3").arg(filePath).arg(line).arg(text);
}

QString ParseMessage::windowText() const {
    if (line <= 0)
        return QStringLiteral("%1: %2").arg(filePath, russian);
    return QStringLiteral("%1, строка %2: %3").arg(filePath).arg(line).arg(russian);
}

QString kindName(ReportKind kind) {
    switch (kind) {
    case ReportKind::Parameters:
        return QStringLiteral("parameters");
    case ReportKind::Hourly:
        return QStringLiteral("hourly");
    case ReportKind::Daily:
        return QStringLiteral("daily");
    case ReportKind::Monthly:
        return QStringLiteral("monthly");
    }
    // Reached only with a value outside the enumeration; the empty text also keeps the switch free
    // of a default case.
    return {};
}

QString kindTitle(ReportKind kind) {
    switch (kind) {
    case ReportKind::Parameters:
        return QStringLiteral("Параметры");
    case ReportKind::Hourly:
        return QStringLiteral("Часовой");
    case ReportKind::Daily:
        return QStringLiteral("Суточный");
    case ReportKind::Monthly:
        return QStringLiteral("Месячный");
    }
    return {};
}

// The form follows the kind: an hourly block of 5 May 2024 gives "2024.05.05", a daily or monthly
// one "2024.05". Parameters have no period, so their connection time stands in, or an empty text
// if it is not known.
QString periodText(const ReportBlock& block) {
    switch (block.kind) {
    case ReportKind::Hourly:
        return block.period.toString(QStringLiteral("yyyy.MM.dd"));
    case ReportKind::Daily:
    case ReportKind::Monthly:
        return block.period.toString(QStringLiteral("yyyy.MM"));
    case ReportKind::Parameters:
        return block.connectionTime.isValid()
                   ? block.connectionTime.toString(QStringLiteral("yyyy.MM.dd hh:mm"))
                   : QString();
    }
    return {};
}

} // namespace flowview
