#include "flowarc/meter_date_check.h"

namespace flowarc {

QString periodAfterMeterDateQuestion(ReportPeriod period, QDate picked, QDate meterDate) {
    if (!picked.isValid() || !meterDate.isValid())
        return {};
    const QDate periodStart =
        period == ReportPeriod::Day ? picked : QDate(picked.year(), picked.month(), 1);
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

} // namespace flowarc
