#pragma once

#include <QDate>
#include <QDateTime>
#include <cstdint>

namespace archives {

// The date of the picker as the archive operations use it.
struct SelectedDate {
    QDateTime SelectedDate;
    std::uint16_t SelectedYear = 0;
    std::uint16_t SelectedMonth = 0;
    std::uint16_t SelectedDay = 0;
    std::uint8_t SelectedMonthDays = 0;
};

// Splits a picker value into its parts and the number of days of its month.
void selectDate(SelectedDate& selected, const QDateTime& picked);

// The year as the meter's DateCode counts it, from 2000.
int selectedYy(const SelectedDate& selected);

// What an archive operation does with the picked day before its first request: throws
// platform::PlatformError when the year is outside 2000..2042, which the meter's date code
// cannot carry, otherwise splits it. The operation keeps the result for its whole length.
SelectedDate selectArchiveDate(QDate picked);

} // namespace archives
