/*
 * Words the statement in Russian for its different outputs, so that they agree on titles, periods,
 * remarks and numbers. A flag's text is put together from the name of the value, its channel and
 * the fault, with figures formatted by the same volumeText and hoursText that print the table
 * cells. Both of these go through numberText, which settles the decimal comma and the non-finite
 * values. The functions keep no state and return plain text, so escaping for HTML is left to the
 * caller.
 */
#include "flowview/statement/statement_texts.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace statement {

namespace {

// The mains hours belong to the whole node, so that case leaves the switch and returns a text
// without the channel prefix. With no default branch, a compiler that warns about unhandled
// enumerators points here when Item grows.
QString itemText(Item item, int channel) {
    const QString prefix = QStringLiteral("канал %1, ").arg(channel);
    switch (item) {
    case Item::StartVolume:
        return prefix + QStringLiteral("показания на начало периода");
    case Item::EndVolume:
        return prefix + QStringLiteral("показания на конец периода");
    case Item::Difference:
        return prefix + QStringLiteral("разность показаний");
    case Item::MonthVolume:
        return prefix + QStringLiteral("потребление за месяц");
    case Item::OperatingHours:
        return prefix + QStringLiteral("время наработки");
    case Item::MainsHours:
        break;
    }
    return QStringLiteral("время работы при наличии сети (Tc)");
}

// Fixed notation from QString::number has no exponent, no digit groups and at most one point, so
// replacing the point is enough: 1234.5 becomes "1234,5". NaN and infinity are handled first,
// since a precision means nothing for them.
QString numberText(double value, int precision) {
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("∞") : QStringLiteral("-∞");
    return QString::number(value, 'f', precision).replace(u'.', u',');
}

} // namespace

QString titleText(const QDate& month) {
    // The standalone form gives the month in the nominative, "май", where the form used inside a
    // full date would be "мая".
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    return QStringLiteral("Ведомость за месяц: %1 %2")
        .arg(russian.standaloneMonthName(month.month(), QLocale::LongFormat).toLower())
        .arg(month.year());
}

QString nodeName(const NodeStatement& node) {
    return node.node.isEmpty() ? QStringLiteral("прямое подключение") : node.node;
}

QString nodeText(const NodeStatement& node) {
    return QStringLiteral("Узел: ") + nodeName(node);
}

QString periodText(const NodeStatement& node) {
    // From 1 to 31 May 2024 with 744 hours this reads "с 01.05.2024 по 31.05.2024 (744 ч)".
    const QString days =
        QStringLiteral("с %1 по %2 (%3 ч)")
            .arg(node.firstDay.toString(u"dd.MM.yyyy"), node.lastDay.toString(u"dd.MM.yyyy"),
                 numberText(node.periodHours, 0));
    // A known reporting day settles the text whatever the source; the branches below only explain
    // why there is none.
    if (node.reportingDay)
        return days +
               QStringLiteral(", отчетный день %1 по параметрам прибора").arg(*node.reportingDay);
    if (node.source == Source::ReportFiles)
        // The month's bounds of report files are the calendar month's, not a stored record's.
        return days + QStringLiteral(", отчетный день в файлах отчетов не записан");
    QString text = days + QStringLiteral(", отчетный день в хранилище не записан");
    // The stored record's bounds are added only when its start is known.
    if (!node.storedStart.isEmpty())
        text += QStringLiteral("; месячная запись хранилища: %1 – %2")
                    .arg(node.storedStart, node.storedEnd);
    return text;
}

// What value and limit hold depends on the fault: for AboveHours the hours counted and the
// period's hours, for VolumeDisagrees the month's volume and the difference of readings. The first
// four faults use neither.
QString flagText(const Flag& flag, Source source) {
    const QString item = itemText(flag.item, flag.channel);
    switch (flag.fault) {
    case Fault::Missing:
        return item + (source == Source::Store ? QStringLiteral(": нет данных в хранилище")
                                               : QStringLiteral(": нет данных в файлах отчетов"));
    case Fault::NotAnswered:
        return item + QStringLiteral(": прибор не ответил");
    case Fault::NotFinite:
        return item + QStringLiteral(": недопустимое значение");
    case Fault::PeriodNotOver:
        return item + QStringLiteral(": снято, когда период не закончился по часам счётчика");
    case Fault::AboveHours:
        return item + QStringLiteral(": %1 ч больше часов периода (%2 ч)")
                          .arg(hoursText(flag.value), hoursText(flag.limit));
    // Here value is the reading at the start and limit the lower one at the end. The text names
    // the end first, hence %2 before %1: 120.5 and 3 give "3 м3 меньше, чем на начало 120,5 м3".
    case Fault::WentBack:
        return item + QStringLiteral(": показания на конец периода %2 м3 меньше, чем на начало "
                                     "%1 м3 (сброс или переполнение интегратора)")
                          .arg(volumeText(flag.value), volumeText(flag.limit));
    case Fault::VolumeDisagrees:
        break;
    }
    return item + QStringLiteral(" %1 м3 не совпадает с разностью показаний %2 м3")
                      .arg(volumeText(flag.value), volumeText(flag.limit));
}

QString volumeText(const std::optional<double>& value) {
    if (!value)
        return QStringLiteral("—");
    return numberText(*value, QLocale::FloatingPointShortest);
}

// So 716 prints as "716,00" and 716.255 as "716,255"; digits beyond the fourth decimal are rounded
// away.
QString hoursText(const std::optional<double>& value) {
    if (!value)
        return QStringLiteral("—");
    // The meter counts hours in 1/10000 h: rounded to two decimals, a count such as 716.255
    // would read 716.25 here and 716.26 in a spreadsheet; every decimal it has is shown.
    return numberText(*value, std::clamp(decimalsOf(*value), 2, hoursDecimals));
}

} // namespace statement
