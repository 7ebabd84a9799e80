// The statement without a store, from report files: the monthly report's record and report
// day, the hourly reports' integrators at the period's ends.
#include "flowview/flowview_fixture.h"
#include "flowview/statement/report_statement.h"
#include "statement_files.h"

#include <QTemporaryDir>

namespace {

// The monthly golden (serial 812, report day 25) and two hourly reports made of the hourly
// golden, moved to the ends of the period 26.04 to 25.05; the April one with V1 lower by
// exactly the month's V1, so channel 1 agrees and channels 2 to 4 (unchanged integrators,
// volumes in the month) do not.
class ReportStatement : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QFile::copy(archiveGolden("monthly_2024_05_comma.txt"),
                                folder.filePath("812D2024_05_26_10_00_mes.txt")));
        const QByteArray hourly = readGolden(archiveGolden("hourly_2024_05_28.txt"));
        ASSERT_TRUE(hourly.contains("2024.05.28") && hourly.contains("192294.430"));
        QByteArray end = hourly;
        write("812D2024_05_26_10_00_chas.txt", end.replace("2024.05.28", "2024.05.25"));
        QByteArray start = hourly;
        write("812D2024_04_26_10_00_chas.txt",
              start.replace("2024.05.28", "2024.04.25").replace("192294.430", "181676.930"));
    }

    void write(const QString& name, const QByteArray& bytes) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QTemporaryDir folder;
};

TEST_F(ReportStatement, FilesGiveTheReportDayIntegratorsAndDisagreements) {
    QStringList problems;
    QString error;
    const auto built =
        statement::statementOfReports(QDate(2024, 5, 1), {folder.path()}, &problems, &error);
    ASSERT_TRUE(built) << error.toStdString();
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    ASSERT_EQ(built->nodes.size(), 1);
    const statement::NodeStatement& meter = built->nodes[0];
    EXPECT_EQ(meter.serial, "812");
    EXPECT_EQ(meter.reportingDay, 25);
    EXPECT_EQ(meter.firstDay, QDate(2024, 4, 26));
    EXPECT_EQ(meter.channels[0].difference, 10617.5);
    EXPECT_EQ(meter.channels[0].monthVolume, 10617.5);
    EXPECT_FALSE(meter.channels[0].volumeDisagrees);
    EXPECT_EQ(meter.channels[1].difference, 0);
    EXPECT_EQ(meter.channels[1].monthVolume, 206175);
    EXPECT_EQ(meter.channels[1].operatingHours, 700.6);
    EXPECT_EQ(meter.mainsHours, 700.4);
    EXPECT_EQ(meter.hoursWithoutMains, 19.6);
    ASSERT_EQ(meter.flags.size(), 3);
    for (const statement::Flag& flag : meter.flags)
        EXPECT_EQ(flag.fault, statement::Fault::VolumeDisagrees) << flag.channel;

    // Another month: the files hold nothing of it.
    EXPECT_FALSE(
        statement::statementOfReports(QDate(2024, 6, 1), {folder.path()}, &problems, &error));
    EXPECT_EQ(error, "the report files hold no records of 2024-06");
}

// A counter the meter did not answer is printed as its request's fill (16843009 counts): the
// statement names it as unanswered and leaves it out, never takes it for an integrator.
TEST_F(ReportStatement, ACountersFillIsNamedAsUnansweredAndLeftOut) {
    QByteArray end = readGolden(archiveGolden("hourly_2024_05_28.txt"));
    write("812D2024_05_26_10_00_chas.txt",
          end.replace("2024.05.28", "2024.05.25").replace("192294.430", "168430.090"));
    QByteArray month = readGolden(archiveGolden("monthly_2024_05_comma.txt"));
    ASSERT_EQ(month.count("240,0000"), 1);
    write("812D2024_05_26_10_00_mes.txt", month.replace("240,0000", "16843,0090"));

    QStringList problems;
    QString error;
    const auto built =
        statement::statementOfReports(QDate(2024, 5, 1), {folder.path()}, &problems, &error);
    ASSERT_TRUE(built) << error.toStdString();
    ASSERT_EQ(built->nodes.size(), 1);
    const statement::NodeStatement& meter = built->nodes[0];
    EXPECT_FALSE(meter.channels[0].endVolume);
    EXPECT_FALSE(meter.channels[0].difference);
    EXPECT_EQ(meter.channels[0].monthVolume, 10617.5);
    EXPECT_FALSE(meter.channels[2].monthVolume);
    EXPECT_TRUE(meter.channels[2].endVolume);
    QStringList unanswered;
    for (const statement::Flag& flag : meter.flags)
        if (flag.fault == statement::Fault::NotAnswered)
            unanswered
                << QStringLiteral("%1 %2").arg(static_cast<int>(flag.item)).arg(flag.channel);
    EXPECT_EQ(
        unanswered,
        QStringList({QStringLiteral("%1 1").arg(static_cast<int>(statement::Item::EndVolume)),
                     QStringLiteral("%1 3").arg(static_cast<int>(statement::Item::MonthVolume))}));
    // The month's total holds the three answered volumes only.
    EXPECT_EQ(meter.monthVolumeTotal(), 10617.5 + 206175 + 40617500);
}

// The day read twice, once with its V1 integrator unanswered: the answer is stated, whichever
// read came later.
TEST_F(ReportStatement, AReadThatWasAnsweredWinsOverOneOfTheSameDayThatWasNot) {
    const QByteArray good = readGolden(archiveGolden("hourly_2024_05_28.txt"));
    QByteArray failed = good;
    failed.replace("192294.430", "168430.090");
    const struct {
        const char* earlier;
        const char* later;
    } orders[] = {{"good", "failed"}, {"failed", "good"}};
    for (const auto& order : orders) {
        SCOPED_TRACE(order.later);
        const auto day = [&](const char* which) {
            QByteArray bytes = QByteArray(which) == "good" ? good : failed;
            return bytes.replace("2024.05.28", "2024.05.25");
        };
        write("812D2024_05_26_10_00_chas.txt", day(order.earlier));
        write("812D2024_05_26_11_00_chas.txt", day(order.later));
        QStringList problems;
        QString error;
        const auto built =
            statement::statementOfReports(QDate(2024, 5, 1), {folder.path()}, &problems, &error);
        ASSERT_TRUE(built) << error.toStdString();
        ASSERT_EQ(built->nodes.size(), 1);
        const statement::NodeStatement& meter = built->nodes[0];
        EXPECT_EQ(meter.channels[0].endVolume, 192294.43);
        EXPECT_EQ(meter.channels[0].difference, 10617.5);
        for (const statement::Flag& flag : meter.flags)
            EXPECT_NE(flag.fault, statement::Fault::NotAnswered) << flag.channel;
    }
}

TEST_F(ReportStatement, ProgramWritesTheWorkbookFromAFolder) {
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString xlsx = out.filePath("may.xlsx");
    const ProgramRun run = runFlowview({"--statement", "2024-05", "--xlsx", xlsx, folder.path()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    auto cells = sheetCells(xlsx, 1);
    EXPECT_EQ(cells["B3"].value, "812");
    EXPECT_EQ(cells["D10"].value, "10617.5");
    EXPECT_EQ(cells["E10"].value, "10617.5");
    EXPECT_TRUE(cells["G11"].value.contains("не совпадает")) << cells["G11"].value.toStdString();
    EXPECT_EQ(cells["E14"].formula, "SUM(E10:E13)");

    // The statement never writes over a report it reads.
    const QString report = folder.filePath("812D2024_05_26_10_00_mes.txt");
    const ProgramRun refused = runFlowview({"--statement", "2024-05", "--pdf", report, report});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("is one of the report files read"))
        << refused.err.toStdString();
}

TEST_F(ReportStatement, WhatTheFilesLackIsNamedAsTheFilesNotAStore) {
    const QByteArray hourly = readGolden(archiveGolden("hourly_2024_05_28.txt"));
    struct Case {
        const char* removed;
        QList<QByteArray> hourlyDays; // written anew, of the hourly golden
        const char* cell;
        const char* text;
    };
    // Cumulative: the second takes the report day away as well, so the calendar month's ends.
    for (const Case& c : {
             Case{"812D2024_04_26_10_00_chas.txt",
                  {},
                  "G10",
                  "канал 1, показания на начало периода: нет данных в файлах отчетов"},
             Case{"812D2024_05_26_10_00_mes.txt",
                  {"2024.04.30", "2024.05.31"},
                  "B4",
                  "с 01.05.2024 по 31.05.2024 (744 ч), отчетный день в файлах отчетов не записан"},
         }) {
        SCOPED_TRACE(c.removed);
        ASSERT_TRUE(QFile::remove(folder.filePath(c.removed)));
        for (const QByteArray& day : c.hourlyDays) {
            QByteArray bytes = hourly;
            write("812D" + QString::fromLatin1(day).replace('.', '_') + "_23_00_chas.txt",
                  bytes.replace("2024.05.28", day));
        }
        QTemporaryDir out;
        const QString xlsx = out.filePath("may.xlsx");
        const ProgramRun run =
            runFlowview({"--statement", "2024-05", "--xlsx", xlsx, folder.path()});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const auto cells = sheetCells(xlsx, 1);
        EXPECT_TRUE(cells[c.cell].value.startsWith(c.text)) << cells[c.cell].value.toStdString();
        for (auto it = cells.begin(); it != cells.end(); ++it)
            EXPECT_FALSE(it->value.contains("хранилищ"))
                << it.key().toStdString() << ": " << it->value.toStdString();
    }
}

} // namespace
