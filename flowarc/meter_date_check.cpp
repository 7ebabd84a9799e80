/*
 * Builds the window's Russian texts about the meter's clock: a question before reading a period it
 * has not reached, the status when that is declined, and a drift warning. The functions keep no
 * state, and an empty string tells the caller there is nothing to ask or warn about.
 */
#include "flowarc/meter_date_check.h"

#include "meter/records/value_flags.h"

namespace flowarc {

QString periodAfterMeterDateQuestion(ReportPeriod period, QDate picked, QDate meterDate) {
    if (!picked.isValid() || !meterDate.isValid())
        return {};
    const QDate periodStart =
        period == ReportPeriod::Day ? picked : QDate(picked.year(), picked.month(), 1);
    // Only the period's start counts. With the meter at 10 May and 20 May picked, the month starts
    // on 1 May and passes, while the day itself raises the question.
    if (periodStart <= meterDate)
        return {};
    const QString chosen = period == ReportPeriod::Day
                               ? QStringLiteral("день ") + picked.toString(u"dd.MM.yyyy")
                               : QStringLiteral("месяц ") + picked.toString(u"MM.yyyy");
    return QStringLiteral("Часы прибора показывают %1, а выбран %2: прибор до него еще не "
                          "дошел, и в его архиве этих записей нет.\n\nВсе равно считать?")
        .arg(meterDate.toString(u"dd.MM.yyyy"), chosen);
}

QString periodNotReadStatus(QDate meterDate) {
    return QStringLiteral("Не считано: дата позже даты прибора ") +
           meterDate.toString(u"dd.MM.yyyy");
}

QString clockDriftStatus(qint64 seconds, qint64 limit) {
    // A drift of exactly the limit still passes.
    if ((seconds < 0 ? -seconds : seconds) <= limit)
        return {};
    const records::DriftParts parts = records::driftParts(seconds);
    QString amount;
    // Two neighbouring units are shown, so a drift of days drops its minutes and seconds.
    if (parts.days > 0)
        amount = QStringLiteral("%1 сут %2 ч").arg(parts.days).arg(parts.hours);
    else if (parts.hours > 0)
        amount = QStringLiteral("%1 ч %2 мин").arg(parts.hours).arg(parts.minutes);
    else
        amount = QStringLiteral("%1 мин %2 с").arg(parts.minutes).arg(parts.seconds);
    return (seconds < 0 ? QStringLiteral("Часы прибора отстают от часов ПК на ")
                        : QStringLiteral("Часы прибора спешат относительно часов ПК на ")) +
           amount;
}

} // namespace flowarc
