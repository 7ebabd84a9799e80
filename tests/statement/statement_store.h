/*
 * Each test gets its own SQLite file: SetUp opens it in a temporary folder, writes one read per
 * node from boiler(), pumps() and storehouse(), and lets the writing handle go. After that only
 * the path is left, and tests reach the data through it, with openForReading() or by handing it to
 * the code they try. The builders take the head of a read from read() and append value records to
 * it, with figures simple enough to check by hand.
 */
#pragma once

#include "common/qt_app.h"
#include "store/readings_store.h"
#include "store/store_records.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

// A real SQLite store holding May 2024 of two nodes, with values answered and not:
//
// "Котельная" (12345), reporting day 25: its period is 26.04 to 25.05, 720 h. V2's month record
// disagrees with its integrators, V4 was not answered (start and month), B3 is above the
// period's hours, Tc 716.25 h leaves 3.75 h without mains.
// "Насосная" (777), no parameters: the calendar month, 744 h; its Tc was not answered.
// "Склад" (555) has only June and stays out of May.
class StatementStore : public testing::Test {
protected:
    void SetUp() override {
        ensureQtApp();
        ASSERT_TRUE(folder.isValid());
        path = folder.filePath(QStringLiteral("readings.sqlite"));
        QString error;
        const auto location = store::parseStoreLocation(path, &error);
        ASSERT_TRUE(location) << error.toStdString();
        auto db = store::ReadingsStore::open(*location, &error);
        ASSERT_TRUE(db) << error.toStdString();
        // The first failed write leaves SetUp, and GoogleTest then skips the test body, so no test
        // works on a half-filled store.
        for (const store::MeterRead& read : {boiler(), pumps(), storehouse()}) {
            const store::WriteOutcome outcome = db->write(read);
            ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
        }
    }

    // The location is used unchecked because SetUp has already parsed the same path. A failed open
    // is only recorded here and the null pointer still comes back, so callers check it before use.
    std::unique_ptr<store::ReadingsStore> openForReading() {
        QString error;
        const auto location = store::parseStoreLocation(path, &error);
        auto db = store::ReadingsStore::open(*location, &error, store::OpenMode::ReadOnly);
        EXPECT_TRUE(db) << error.toStdString();
        return db;
    }

    // The folder and the store in it are deleted with the fixture, so nothing may use the path
    // after the test.
    QTemporaryDir folder;
    QString path;

private:
    using Kind = records::RecordKind;
    using Q = records::Quantity;

    // A day end is stamped with the day's last second: the integrators that open a period starting
    // on 26.04 are those of dayEnd(4, 25), 25.04 at 23:59:59.
    static QDateTime dayEnd(int month, int day) {
        return QDateTime(QDate(2024, month, day), QTime(23, 59, 59));
    }
    static QDateTime monthStart(int month) { return QDateTime(QDate(2024, month, 1), QTime(0, 0)); }

    // Values and parameters stay empty for the builders to fill; a node left without parameters
    // has no reporting day of its own.
    static store::MeterRead read(int number, const QString& name, double serial,
                                 QDateTime started) {
        store::MeterRead read;
        read.program = QStringLiteral("vq530read");
        read.call = true;
        read.node = number;
        read.nodeName = name;
        read.nodePhone = QStringLiteral("ATD+7900000000") + QString::number(number);
        read.started = std::move(started);
        read.serial = serial;
        return read;
    }

    static store::MeterRead boiler() {
        using store_records::value;
        store::MeterRead r = read(1, QStringLiteral("Котельная"), 12345,
                                  QDateTime(QDate(2024, 5, 26), QTime(1, 30)));
        records::ParameterRecord day;
        day.index = 3;
        day.name = QStringLiteral("Отчетный день");
        day.value = 25.9; // the meter truncates it to day 25
        day.answered = true;
        r.parameters << day;
        // V1 agrees: 1150.75 - 1000.5 = 150.25, as in its month record. V2 gives 2100 - 2000 = 100
        // against 90. V4 has an answered end of 50 but no answered start, so it has no difference;
        // code that ignored the flag would get 50 - 999 = -949. Taking the calendar ends for V1
        // would give 5000 - 1 = 4999.
        r.values << value(Kind::DayEnd, dayEnd(4, 25), 1, Q::Volume, 1000.5)
                 << value(Kind::DayEnd, dayEnd(4, 25), 2, Q::Volume, 2000)
                 << value(Kind::DayEnd, dayEnd(4, 25), 3, Q::Volume, 300.25)
                 << value(Kind::DayEnd, dayEnd(4, 25), 4, Q::Volume, 999, false)
                 << value(Kind::DayEnd, dayEnd(5, 25), 1, Q::Volume, 1150.75)
                 << value(Kind::DayEnd, dayEnd(5, 25), 2, Q::Volume, 2100)
                 << value(Kind::DayEnd, dayEnd(5, 25), 3, Q::Volume, 400.25)
                 << value(Kind::DayEnd, dayEnd(5, 25), 4, Q::Volume, 50)
                 // The calendar month's ends, which a reporting day must not take.
                 << value(Kind::DayEnd, dayEnd(4, 30), 1, Q::Volume, 1)
                 << value(Kind::DayEnd, dayEnd(5, 31), 1, Q::Volume, 5000)
                 << value(Kind::Month, monthStart(5), 1, Q::Volume, 150.25)
                 << value(Kind::Month, monthStart(5), 2, Q::Volume, 90)
                 << value(Kind::Month, monthStart(5), 3, Q::Volume, 100)
                 << value(Kind::Month, monthStart(5), 4, Q::Volume, 777, false)
                 << value(Kind::Month, monthStart(5), 1, Q::OperatingHours, 720)
                 << value(Kind::Month, monthStart(5), 2, Q::OperatingHours, 700.5)
                 << value(Kind::Month, monthStart(5), 3, Q::OperatingHours, 730)
                 << value(Kind::Month, monthStart(5), 4, Q::OperatingHours, 0)
                 << value(Kind::Month, monthStart(5), 0, Q::MainsHours, 716.25);
        return r;
    }

    static store::MeterRead pumps() {
        using store_records::value;
        store::MeterRead r =
            read(2, QStringLiteral("Насосная"), 777, QDateTime(QDate(2024, 6, 1), QTime(1, 30)));
        for (int channel = 1; channel <= 4; ++channel) {
            const double start = 10.0 * channel;
            // Channel 1 goes from 10 to 15.5, channel 2 stays at 20, channel 3 goes from 30 to 31
            // and channel 4 from 40 to 41. Channel 2's zero is an answered value, unlike the mains
            // hours below.
            const double used = channel == 1 ? 5.5 : channel == 2 ? 0 : 1;
            r.values << value(Kind::DayEnd, dayEnd(4, 30), channel, Q::Volume, start)
                     << value(Kind::DayEnd, dayEnd(5, 31), channel, Q::Volume, start + used)
                     << value(Kind::Month, monthStart(5), channel, Q::Volume, used)
                     << value(Kind::Month, monthStart(5), channel, Q::OperatingHours, 744);
        }
        // The zero is only a filler beside the false flag, and must not be read as a month without
        // mains.
        r.values << value(Kind::Month, monthStart(5), 0, Q::MainsHours, 0, false);
        return r;
    }

    // June has an end reading but no start, since no day end of 31 May is written.
    static store::MeterRead storehouse() {
        using store_records::value;
        store::MeterRead r =
            read(3, QStringLiteral("Склад"), 555, QDateTime(QDate(2024, 7, 1), QTime(1, 30)));
        r.values << value(Kind::Month, monthStart(6), 1, Q::Volume, 3)
                 << value(Kind::DayEnd, dayEnd(6, 30), 1, Q::Volume, 3)
                 // A day inside May that is neither end of its period.
                 << value(Kind::DayEnd, dayEnd(5, 10), 1, Q::Volume, 2);
        return r;
    }
};
