/*
 * Runs the hourly, daily, monthly and parameter reports and the rate dump beside a scripted meter
 * and checks what they write, or that they refuse to run. A test first sets the meter's answers,
 * since they are computed as the requests come in, then runs the report on `state`, and then looks
 * at the file, the status texts, the requests sent or the link's state. ArchiveReports starts with
 * the report files open; ReportsWithoutFiles does not, to test the refusals.
 */
#include "archives/report_fixture.h"
#include "meter/archives/daily_report.h"
#include "meter/archives/hourly_report.h"
#include "meter/archives/monthly_report.h"
#include "meter/archives/rate_dump.h"
#include "meter/params/param_report.h"
#include "platform/errors.h"

#include <functional>

namespace {

// Packs a date as the requests carry it, with a two-digit year and the last field zero. An
// override in answerBits applies only when this value equals the request's, so a wrong day or hour
// leaves the model's answer in place without any error.
std::uint32_t code(int yy, int month, int day, int hour) {
    return meterlink::DateCode(static_cast<std::uint32_t>(yy), static_cast<std::uint32_t>(month),
                               static_cast<std::uint32_t>(day), static_cast<std::uint32_t>(hour),
                               0);
}

class ArchiveReports : public ReportFixture {
protected:
    void SetUp() override {
        ReportFixture::SetUp();
        connectionStartValues();
        openReportFiles();
    }
};

TEST_F(ArchiveReports, HourlyReportOfAnEarlyDayWithOddValues) {
    // The key is command, column, kind and date. Without this entry the model would answer column
    // 1 at hour 7 with 1 + 1 + 7/8 + 5/64 = 2.953125.
    meter.answerBits[{11, 1, 0, code(24, 5, 5, 7)}] = 0x7FC00000u; // NaN
    meter.answerBits[{11, 2, 0, code(24, 5, 5, 8)}] = fakemeter::bitsOf(1e38f);
    meter.answerBits[{11, 3, 0, code(24, 5, 5, 9)}] = 0xFF800000u; // -inf
    archives::runHourlyReport(*state, view, QDate(2024, 5, 5));
    expectGolden(written(params::ChasFile), "hourly_2024_05_05.txt");

    EXPECT_EQ(statusTexts, QStringList({"Считывание часовых архивов", "Архивы записаны"}));
    // A step of 4 for an hour gives 0 to 92 over the 24 hours, and the end is reported as 100.
    std::vector<int> positions;
    for (int hour = 0; hour <= 23; ++hour)
        positions.push_back(4 * hour);
    positions.push_back(100);
    EXPECT_EQ(progress, positions);
    EXPECT_EQ(state->link.LinkFailed, 0);
}

TEST_F(ArchiveReports, HourlyReportOfALateDay) {
    archives::runHourlyReport(*state, view, QDate(2024, 5, 28));
    expectGolden(written(params::ChasFile), "hourly_2024_05_28.txt");
}

TEST_F(ArchiveReports, DailyReports) {
    // The picked months differ in what they ask of the calendar: January 2024 reaches back into
    // December 2023, and February 2024 has 29 days.
    const struct {
        QDate picked;
        const char* golden;
    } cases[] = {
        {QDate(2024, 5, 17), "daily_current_2024_05_17.txt"},
        {QDate(2024, 4, 17), "daily_other_2024_04_17.txt"},
        {QDate(2024, 1, 10), "daily_january_2024_01_10.txt"},
        {QDate(2024, 2, 10), "daily_leap_2024_02_10.txt"},
        {QDate(2023, 8, 15), "daily_august_2023_08_15.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        // Each case in its own file, from tables as fresh as the program's at start-up.
        state->ArchiveTables = {};
        auto& file = state->reports[params::SutFile];
        file.bind(params::reportFolder + c.golden);
        file.create();
        statusTexts.clear();
        archives::runDailyReport(*state, view, c.picked);
        expectGolden(written(params::SutFile), c.golden);
        EXPECT_EQ(statusTexts, QStringList({"Считывание суточных архивов", "Архивы записаны"}));
    }
}

TEST_F(ArchiveReports, MonthlyReportWithDecimalComma) {
    // Changes the default for the whole process, and must precede the run for locale objects made
    // during it to have the decimal comma.
    QLocale::setDefault(QLocale(QLocale::Russian));
    // The int literal picks the overload of bitsOf for counts; 239950.0f would send float bits
    // instead. It replaces the model's 3000000 + 12345 * 5 + 25 = 3061750.
    meter.answerBits[{12, 2, 2, code(24, 5, 25, 23)}] = fakemeter::bitsOf(239950);
    archives::runMonthlyReport(*state, view, QDate(2024, 5, 17));
    expectGolden(written(params::MesFile), "monthly_2024_05_comma.txt");
    EXPECT_EQ(statusTexts, QStringList({"Считывание месячных архивов", "Архивы записаны"}));
}

// The monthly report prints every value just short of 240000 counts as 240000, as the meter's
// own reports do; the records the exports and the store get keep a volume as the meter gave
// it, and only an hour count takes the whole day.
TEST_F(ArchiveReports, MonthlyVolumeJustShortOfAWholeDayIsReportedRaisedButRecordedAsRead) {
    using records::Quantity;
    const std::uint32_t month = code(24, 5, 25, 23);
    // `column` selects the meter's answer; `channel` and `quantity` find the record made from it.
    // 239999 counts are recorded as 2399.99 and printed as 2400.000, while 239950 counts of hours,
    // 23.995, are recorded as 24.
    const struct {
        int column;
        std::int32_t count;
        int channel;
        Quantity quantity;
        double recorded;
    } cases[] = {
        {0, 239999, 1, Quantity::Volume, 2399.99}, // 3 decimals: 1/100 m3 a count
        {2, 239950, 3, Quantity::Volume, 239.95},  // 4 decimals: 1/1000 m3 a count
        {3, 239901, 4, Quantity::Volume, 2399010}, // 0 decimals: 10 m3 a count
        {4, 239950, 0, Quantity::MainsHours, 24},  {5, 239901, 1, Quantity::OperatingHours, 24},
    };
    for (const auto& c : cases)
        meter.answerBits[{12, c.column, 2, month}] = fakemeter::bitsOf(c.count);
    std::vector<records::ValueRecord> values;
    view.records.value = [&values](const records::ValueRecord& record) {
        values.push_back(record);
    };
    archives::runMonthlyReport(*state, view, QDate(2024, 5, 17));

    const QStringList lines = platform::fromCp1251(written(params::MesFile)).split("\r\n");
    ASSERT_EQ(lines.size(), 10);
    // Columns with no override show the model's answers: column 1 gives 2000000 + 12345 * 5 + 25 =
    // 2061750 counts, printed as 206175.00, and column 6 gives 7006005, printed as 700.60.
    EXPECT_EQ(lines[7].toStdString(), "| 25: | 2400.000 | 206175.00 | 240.0000 | 2400000 | 24.00 | "
                                      "700.60 | 700.70 | 700.80 | 24.00 | ");
    for (const auto& c : cases) {
        SCOPED_TRACE("column " + std::to_string(c.column));
        const auto found = std::find_if(values.begin(), values.end(), [&c](const auto& v) {
            return v.channel == c.channel && v.quantity == c.quantity;
        });
        ASSERT_NE(found, values.end());
        EXPECT_EQ(found->kind, records::RecordKind::Month);
        EXPECT_TRUE(found->answered);
        EXPECT_DOUBLE_EQ(found->value, c.recorded);
    }
}

TEST_F(ArchiveReports, SilentMeterStillWritesTheBlockFromTheFill) {
    meter.silentFromSend = 0;
    archives::runMonthlyReport(*state, view, QDate(2024, 5, 17));
    // Nine values, with 11 sends for each before the report moves on.
    EXPECT_EQ(meter.sent.size(), 9u * 11u);
    EXPECT_EQ(state->link.LinkFailed, 1);
    const QStringList lines = platform::fromCp1251(written(params::MesFile)).split("\r\n");
    ASSERT_EQ(lines.size(), 10); // nine lines and what follows the last CR LF
    // 16843009 counts: volumes by each channel's divisor, hours by 10000.
    EXPECT_EQ(lines[7], "| 25: | 168430.090 | 1684300.90 | 16843.0090 | 168430090 | 1684.30 | "
                        "1684.30 | 1684.30 | 1684.30 | 1684.30 | ");
}

// A report whose file is not open sends nothing at all (on a silent line every request would
// wait out its tries), says why in the status text and names the file in the error.
class ReportsWithoutFiles : public ReportFixture {
protected:
    void SetUp() override {
        ReportFixture::SetUp();
        connectionStartValues();
    }
    // `named` gives, for each report file, what its error must name.
    void expectEveryReportRefused(const std::function<QString(params::ReportFileIndex)>& named) {
        struct Case {
            const char* name;
            std::function<void()> run;
            params::ReportFileIndex file;
        };
        const Case cases[] = {
            {"hourly", [&] { archives::runHourlyReport(*state, view, QDate(2024, 5, 5)); },
             params::ChasFile},
            {"daily", [&] { archives::runDailyReport(*state, view, QDate(2024, 4, 17)); },
             params::SutFile},
            {"monthly", [&] { archives::runMonthlyReport(*state, view, QDate(2024, 5, 5)); },
             params::MesFile},
            {"parameters", [&] { params::runParameterReport(*state, view); }, params::ParFile},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            meter.sent.clear();
            statusTexts.clear();
            try {
                c.run();
                // Reached only when nothing was thrown; an exception of another type is not caught
                // here and fails the test through the framework.
                ADD_FAILURE() << "no error";
            } catch (const platform::IoError& e) {
                EXPECT_TRUE(e.message().contains(named(c.file))) << e.message().toStdString();
            }
            EXPECT_TRUE(meter.sent.empty());
            EXPECT_EQ(statusTexts, QStringList{"Файл отчета не открыт"});
        }
    }
};

TEST_F(ReportsWithoutFiles, NoConnectionStartOpenedThem) {
    // Only the file's suffix is expected in the error here, whereas StopClosedThem expects the
    // whole path.
    expectEveryReportRefused([](params::ReportFileIndex file) {
        return QString::fromLatin1(params::reportFileSuffixes[file]);
    });
}

TEST_F(ReportsWithoutFiles, StopClosedThem) {
    openReportFiles();
    // The path is still known after closing, so the errors can name it; the files are removed so
    // that the last loop can tell whether a refused report made one again.
    for (auto& file : state->reports.files) {
        file.close();
        QFile::remove(file.hostPath());
    }
    expectEveryReportRefused(
        [this](params::ReportFileIndex file) { return state->reports[file].windowsPath(); });
    for (const auto file : {params::ParFile, params::ChasFile, params::SutFile, params::MesFile})
        EXPECT_FALSE(fileExists(file));
}

TEST_F(ArchiveReports, DatesTheMeterCannotAddressAreRefusedBeforeAnyRequest) {
    const std::function<void(QDate)> runs[] = {
        [&](QDate date) { archives::runHourlyReport(*state, view, date); },
        [&](QDate date) { archives::runDailyReport(*state, view, date); },
        [&](QDate date) { archives::runMonthlyReport(*state, view, date); },
    };
    // The day after the last year, the day before 2000 and an invalid date.
    for (const QDate date : {QDate(2043, 1, 1), QDate(1999, 12, 31), QDate()}) {
        for (const auto& run : runs) {
            try {
                run(date);
                ADD_FAILURE() << "accepted " << date.toString().toStdString();
            } catch (const platform::PlatformError& e) {
                EXPECT_TRUE(e.message().contains("2042")) << e.message().toStdString();
            }
        }
    }
    // The daily report of January 2000 would need the end of December 1999.
    EXPECT_THROW(archives::runDailyReport(*state, view, QDate(2000, 1, 20)),
                 platform::PlatformError);
    // The files are open in this fixture, so it is the date check that has to stop the reports
    // before they send, announce or write anything.
    EXPECT_TRUE(meter.sent.empty());
    EXPECT_TRUE(statusTexts.isEmpty());
    EXPECT_TRUE(written(params::ChasFile).isEmpty());

    // The last addressable year goes out as YY 42.
    archives::runMonthlyReport(*state, view, QDate(2042, 12, 1));
    // at() throws on an empty list, so this also shows that a request went out.
    EXPECT_EQ(meter.sent.at(0).value32(), 4212252300u);
}

TEST_F(ArchiveReports, RateDumpWritesTheFlowColumnsOfSlots0To23) {
    archives::runRateDump(*state); // before any reading: zeros
    state->ArchiveTables.at(1, 0) = 1.5;
    state->ArchiveTables.at(2, 0) = 2.25;
    state->ArchiveTables.at(3, 0) = 0.125;
    state->ArchiveTables.at(4, 0) = 12345.6;
    state->ArchiveTables.at(5, 0) = 99; // not a flow column
    state->ArchiveTables.at(4, 23) = -7;
    state->ArchiveTables.at(1, 24) = 5; // not an hour
    archives::runRateDump(*state);

    const QStringList lines = platform::fromCp1251(written(params::ChasFile)).split("\r\n");
    // The second dump follows the first in the file: 24 lines each and the empty rest after the
    // last CR LF make 49.
    ASSERT_EQ(lines.size(), 49);
    EXPECT_EQ(lines[0], "00 0.000   0.00 0.0000      0 ");
    EXPECT_EQ(lines[23], "23 0.000   0.00 0.0000      0 ");
    // 12345.6 is rounded to 12346, and the 99 of column 5 does not appear.
    EXPECT_EQ(lines[24], "00 1.500   2.25 0.1250  12346 ");
    EXPECT_EQ(lines[25], "01 0.000   0.00 0.0000      0 ");
    EXPECT_EQ(lines[47], "23 0.000   0.00 0.0000     -7 ");
    EXPECT_TRUE(meter.sent.empty());
    EXPECT_TRUE(statusTexts.isEmpty());

    state->reports[params::ChasFile].close();
    EXPECT_THROW(archives::runRateDump(*state), platform::IoError);
}

} // namespace
