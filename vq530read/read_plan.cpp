/*
 * Works out a nightly run's report dates, all counted back from yesterday.
 */
#include "vq530read/read_plan.h"

namespace vq530read {

ReadChoice nightlyChoice(QDate today) {
    ReadChoice choice;
    choice.parameters = true;
    choice.clock = true;
    choice.hourly = true;
    choice.daily = true;
    choice.monthly = true;
    const QDate yesterday = today.addDays(-1);
    choice.hourlyDay = yesterday;
    // Run on 1 January, this gives 1 December and monthlyMonth 1 November, both last year.
    choice.dailyMonth = QDate(yesterday.year(), yesterday.month(), 1);
    choice.monthlyMonth = choice.dailyMonth.addMonths(-1);
    return choice;
}

} // namespace vq530read
