// The date picker speaks Russian whatever the system's locale, and a report asks before it
// reads a period that begins after the meter's date.

#include "common/qt_app.h"
#include "flowarc/form1_controls.h"
#include "flowarc/meter_date_check.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QLocale>
#include <QScopeGuard>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using flowarc::ReportPeriod;

// A positive difference means that the meter's clock is ahead, and the second argument is the
// limit in seconds, itself still allowed. Only the two largest units are named: 301 s gives 5 min
// 1 s, the drift of 63 days 3:30:05 drops its minutes and seconds, and 7259 s gives 2 h 0 min,
// keeping a zero in second place.
TEST(MeterDateCheck, AClockFarFromThePcsIsNamedWithItsDrift) {
    const struct {
        qint64 seconds;
        const char* status;
    } cases[] = {
        {300, ""}, // within the limit
        {-300, ""},
        {301, "Часы прибора спешат относительно часов ПК на 5 мин 1 с"},
        {-(63 * 86400 + 3 * 3600 + 30 * 60 + 5), "Часы прибора отстают от часов ПК на 63 сут 3 ч"},
        {2 * 3600 + 59, "Часы прибора спешат относительно часов ПК на 2 ч 0 мин"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(flowarc::clockDriftStatus(c.seconds, 300), QString::fromUtf8(c.status))
            << c.seconds;
}

// What counts is the first day of the period, not the picked day. With the meter at 15 March,
// picking 31 March for a month asks nothing because March began on the 1st, while 1 April does
// ask. An invalid picked date gives no question.
TEST(MeterDateCheck, AsksOnlyForAPeriodThatBeginsAfterTheMeterDate) {
    const QDate meter(2024, 3, 15);
    const struct {
        ReportPeriod period;
        QDate picked;
        bool asks;
    } cases[] = {
        {ReportPeriod::Day, QDate(2024, 3, 15), false},   // the meter's own day
        {ReportPeriod::Day, QDate(2024, 3, 16), true},    // the day after
        {ReportPeriod::Day, QDate(2023, 12, 31), false},  // long past
        {ReportPeriod::Month, QDate(2024, 3, 31), false}, // the meter's month, to its end
        {ReportPeriod::Month, QDate(2024, 4, 1), true},
        {ReportPeriod::Month, QDate(2025, 1, 10), true},
        {ReportPeriod::Day, QDate(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picked.toString(Qt::ISODate).toStdString());
        const QString question = flowarc::periodAfterMeterDateQuestion(c.period, c.picked, meter);
        // An empty string is the answer "no need to ask".
        EXPECT_EQ(!question.isEmpty(), c.asks) << question.toStdString();
        if (c.asks) {
            EXPECT_TRUE(question.contains("15.03.2024"));
            // The question names a month without its day, so the expected format follows the
            // period.
            EXPECT_TRUE(question.contains(c.period == ReportPeriod::Day
                                              ? c.picked.toString("dd.MM.yyyy")
                                              : c.picked.toString("MM.yyyy")));
        }
    }
    // Without a clock read there is nothing to compare with.
    EXPECT_TRUE(flowarc::periodAfterMeterDateQuestion(ReportPeriod::Day, QDate(2030, 1, 1), QDate())
                    .isEmpty());
}

TEST(DatePicker, SpeaksRussianUnderAnotherLocale) {
    ensureQtApp();
    // The default locale is shared by the whole process and has to be changed before the controls
    // are built, so that one which merely took over the default would turn out English.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The guard also runs when an ASSERT leaves the test early, so later tests do not inherit the
    // English default.
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::system()); });
    QWidget form;
    Form1Controls c;
    createForm1Controls(&form, c);

    QCalendarWidget* calendar = c.DateTimePicker1->calendarWidget();
    ASSERT_NE(calendar, nullptr);
    // The popup calendar is a widget of its own, so its locale is checked apart from the edit
    // field's.
    for (const QLocale& locale : {c.DateTimePicker1->locale(), calendar->locale()}) {
        EXPECT_EQ(locale.language(), QLocale::Russian);
        EXPECT_EQ(locale.standaloneMonthName(5), QString("май"));
    }
    // The United States locale set above would begin the week on Sunday.
    EXPECT_EQ(calendar->firstDayOfWeek(), Qt::Monday);
    c.DateTimePicker1->setDate(QDate(2024, 5, 17));
    EXPECT_EQ(c.DateTimePicker1->text(), "17.05.2024");
}

} // namespace
