#include "meter/archives/selected_date.h"

#include "meter/link/date_code.h"
#include "platform/errors.h"

namespace archives {

int selectedYy(const SelectedDate& selected) {
    return selected.SelectedYear - meterlink::firstCodableYear;
}

void selectDate(SelectedDate& selected, const QDateTime& picked) {
    const QDate date = picked.date();
    selected.SelectedDate = picked;
    selected.SelectedYear = static_cast<std::uint16_t>(date.year());
    selected.SelectedMonth = static_cast<std::uint16_t>(date.month());
    selected.SelectedDay = static_cast<std::uint16_t>(date.day());
    // The length follows the picked year as well: February 2024 gives 29, February 2023 gives 28.
    selected.SelectedMonthDays = static_cast<std::uint8_t>(date.daysInMonth());
}

SelectedDate selectArchiveDate(QDate picked) {
    if (!picked.isValid() || !meterlink::yearIsCodable(picked.year()))
        throw platform::PlatformError(
            QStringLiteral("The archives cannot be read for %1: the meter addresses its records "
                           "by dates from %2 to %3 only.")
                .arg(picked.isValid() ? picked.toString(QStringLiteral("dd.MM.yyyy"))
                                      : QStringLiteral("an invalid date"))
                .arg(meterlink::firstCodableYear)
                .arg(meterlink::lastCodableYear));
    SelectedDate selected;
    selectDate(selected, picked.startOfDay());
    return selected;
}

} // namespace archives
