/*
 * Checks how command-line arguments become a read plan or a refusal. Nearly every test hands its
 * arguments to planOf, which parses them with the program's own option list and calls readPlanFrom
 * with a fixed date and a three-node directory, so an outcome depends on the arguments alone.
 * Accepted plans are compared field by field, while refusals are matched on pieces of their error
 * text. Where the date or the missing directory is the point, a test calls nightlyChoice or
 * readPlanFrom itself; the last test compares the option list with the README.
 */
#include "meter/gsm/node_directory.h"
#include "vq530read/read_options.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Every default date in the expectations counts back from this day: 16 May for the hourly report,
// May for the daily one, April for the monthly one. It also names the shared night, "2024-05-17".
const QDate today(2024, 5, 17);

// Goes through the node file's own parser, so the tests see nodes as a run would. Only node 1 has
// a name line, and the phones differ so that a mixed-up target shows. Number 4 is the first one
// missing, which the refusal table relies on.
gsm::NodeDirectory threeNodes() {
    return gsm::nodeDirectoryFromBytes("[baza]\r\nkol_uzlov=3\r\ntel_1=ATD+79001111111\r\n"
                                       "name_u1=One\r\ntel_2=ATD+79002222222\r\ntel_3=ATD3\r\n");
}

// On a refusal the plan is empty and the error says why, so tests print the error whenever a plan
// they expected is absent.
struct PlanOutcome {
    std::optional<vq530read::ReadPlan> plan;
    QString error;
};

// The arguments are taken by value because the program name is put in front of them. The default
// directory is a temporary that lives until the end of the caller's full expression, so the
// pointer handed to readPlanFrom is good for this call only.
PlanOutcome planOf(QStringList arguments, const gsm::NodeDirectory& nodes = threeNodes()) {
    QCommandLineParser parser;
    parser.addOptions(vq530read::vq530readOptions());
    arguments.prepend(QStringLiteral("vq530read"));
    // Unlike process(), parse() reports a bad command line instead of ending the test program. An
    // unknown option fails here, so a refusal case must use arguments Qt accepts and leave the
    // objection to readPlanFrom.
    EXPECT_TRUE(parser.parse(arguments)) << parser.errorText().toStdString();
    PlanOutcome outcome;
    outcome.plan = vq530read::readPlanFrom(parser, today, &nodes, &outcome.error);
    return outcome;
}

TEST(ReadPlan, DefaultsAreTheNightlySetOverADirectLine) {
    const auto outcome = planOf({"--port", "3"});
    ASSERT_TRUE(outcome.plan) << outcome.error.toStdString();
    const auto& plan = *outcome.plan;
    EXPECT_FALSE(plan.viaModem);
    ASSERT_EQ(plan.targets.size(), 1);
    // Node 0 marks the single target of a direct line. Real nodes count from 1, which is why
    // --node 0 is refused.
    EXPECT_EQ(plan.targets[0].node, 0);
    EXPECT_EQ(plan.line.port, 3);
    EXPECT_EQ(plan.line.speed, 9600u);
    EXPECT_EQ(plan.line.address, 1);
    const auto& c = plan.choice;
    EXPECT_TRUE(c.parameters && c.clock && c.hourly && c.daily && c.monthly);
    EXPECT_FALSE(c.current);
    // A month is held as its first day, so the daily report of May is 2024-05-01.
    EXPECT_EQ(c.hourlyDay, QDate(2024, 5, 16));
    EXPECT_EQ(c.dailyMonth, QDate(2024, 5, 1));
    EXPECT_EQ(c.monthlyMonth, QDate(2024, 4, 1));
    EXPECT_EQ(plan.retries, 1);
    EXPECT_EQ(plan.connectTimeout, std::chrono::seconds(60));
    EXPECT_EQ(plan.escapeGuard, std::chrono::milliseconds(1000));
}

TEST(ReadPlan, ADevicePathStandsInForTheComMapping) {
    const auto outcome = planOf({"--device", "/dev/serial/by-id/usb-FTDI-if00-port0"});
    ASSERT_TRUE(outcome.plan) << outcome.error.toStdString();
    // With no --port the line still gets a number, counted from 1 in the order of the devices; two
    // devices get 1 and 2.
    EXPECT_EQ(outcome.plan->line.port, 1);
    EXPECT_EQ(outcome.plan->line.device, "/dev/serial/by-id/usb-FTDI-if00-port0");
}

// Several modems: the first line is the plan's line, the others read beside it.
TEST(ReadPlan, SeveralPortsOrDevicesAreSeveralModems) {
    struct Case {
        QStringList arguments;
        QList<int> ports;
        QStringList devices;
    };
    // Ports may come as a comma list, as repeated options or with spaces around them. When devices
    // are given too, they pair with the ports by position: 4 with /dev/a, 9 with /dev/b.
    const Case cases[] = {
        {{"--port", "5,6,7", "--all-nodes"}, {5, 6, 7}, {"", "", ""}},
        {{"-p", "5", "-p", " 8 ", "--node", "1", "--speed", "19200"}, {5, 8}, {"", ""}},
        {{"-d", "/dev/ttyUSB0", "-d", "/dev/ttyUSB1", "--all-nodes"},
         {1, 2},
         {"/dev/ttyUSB0", "/dev/ttyUSB1"}},
        {{"-p", "4,9", "-d", "/dev/a", "-d", "/dev/b", "--all-nodes"},
         {4, 9},
         {"/dev/a", "/dev/b"}},
    };
    for (const Case& c : cases) {
        const auto outcome = planOf(c.arguments);
        ASSERT_TRUE(outcome.plan) << outcome.error.toStdString();
        // Putting the plan's own line in front of the others restores the order given, so index i
        // matches the expected port and device.
        QList<vq530read::LineChoice> lines{outcome.plan->line};
        lines << outcome.plan->otherModems;
        ASSERT_EQ(lines.size(), c.ports.size()) << c.arguments.join(' ').toStdString();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].port, c.ports[i]);
            EXPECT_EQ(lines[i].device, c.devices[i]);
            EXPECT_EQ(lines[i].speed, outcome.plan->line.speed); // one speed for every modem
        }
    }
}

// The daily month is the month of yesterday, and the monthly report is the month before that. On 1
// March 2024 yesterday is 29 February, giving February and January; taking the month of today
// would ask for a March with no finished day.
TEST(ReadPlan, OnTheFirstOfAMonthTheDailyReportIsTheMonthJustEnded) {
    const auto choice = vq530read::nightlyChoice(QDate(2024, 3, 1));
    EXPECT_EQ(choice.hourlyDay, QDate(2024, 2, 29));
    EXPECT_EQ(choice.dailyMonth, QDate(2024, 2, 1));
    EXPECT_EQ(choice.monthlyMonth, QDate(2024, 1, 1));
}

TEST(ReadPlan, NodesComeFromTheNodeFileInTheOrderGiven) {
    // The two options expand to 3, 1, 2, 3. The second 3 is dropped and the first keeps its place,
    // leaving three targets in the order 3, 1, 2.
    const auto outcome = planOf({"-p", "5", "--node", "3,1", "--node", "2-3"});
    ASSERT_TRUE(outcome.plan) << outcome.error.toStdString();
    const auto& targets = outcome.plan->targets;
    ASSERT_EQ(targets.size(), 3);
    EXPECT_TRUE(outcome.plan->viaModem);
    EXPECT_EQ(targets[0].node, 3);
    EXPECT_EQ(targets[0].phone, "ATD3");
    EXPECT_EQ(targets[1].node, 1);
    EXPECT_EQ(targets[1].name, "One");
    EXPECT_EQ(targets[2].node, 2);

    // 2042-12-31 is the last day accepted, and zero retries is a valid choice, not a missing
    // value.
    const auto all = planOf({"-p", "5", "--all-nodes", "--read", "hourly,current", "--hourly-day",
                             "2042-12-31", "--retries", "0"});
    ASSERT_TRUE(all.plan) << all.error.toStdString();
    EXPECT_EQ(all.plan->targets.size(), 3);
    EXPECT_TRUE(all.plan->choice.hourly && all.plan->choice.current);
    EXPECT_FALSE(all.plan->choice.parameters || all.plan->choice.daily);
    EXPECT_EQ(all.plan->choice.hourlyDay, QDate(2042, 12, 31));
    EXPECT_EQ(all.plan->retries, 0);
}

// Holds only a piece of the message, enough to show which rule refused the arguments without
// fixing the whole wording.
struct RefusedCase {
    QStringList arguments;
    const char* messagePart;
};

class RefusedPlans : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedPlans, NameWhatIsWrong) {
    const auto outcome = planOf(GetParam().arguments);
    EXPECT_FALSE(outcome.plan);
    EXPECT_TRUE(outcome.error.contains(QLatin1String(GetParam().messagePart)))
        << outcome.error.toStdString();
}

// Several cases sit just past a limit: port 0 and port 256 around 1 to 255, 1999-12-31 and 2043-01
// around the years 2000 to 2042. January 2000 is refused for the daily report although its year is
// in range. The trailing comma in "3," leaves an empty port, which is refused, not skipped.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedPlans,
    testing::Values(
        RefusedCase{{}, "--port or --device is required"},
        RefusedCase{{"--device", ""}, "--device needs the path"},
        RefusedCase{{"-p", "0"}, "--port wants a whole number from 1 to 255"},
        RefusedCase{{"-p", "COM3"}, "--port wants"},
        RefusedCase{{"-p", "3", "--speed", "14400"}, "not one of the line speeds"},
        RefusedCase{{"-p", "3", "--address", "256"}, "--address wants"},
        RefusedCase{{"-p", "3", "--read", "hourly", "--hourly-day", "1999-12-31"},
                    "outside the years 2000 to 2042"},
        RefusedCase{{"-p", "3", "--read", "monthly", "--monthly-month", "2043-01"},
                    "The monthly-month 2043-01 lies outside the years 2000 to 2042"},
        RefusedCase{{"-p", "3", "--read", "daily", "--daily-month", "2000-01"}, "January 2000"},
        RefusedCase{{"-p", "3", "--read", "hourly", "--hourly-day", "2024-02-30"},
                    "wants a date as YYYY-MM-DD"},
        RefusedCase{{"-p", "3", "--read", "weekly"}, "does not know 'weekly'"},
        RefusedCase{{"-p", "3", "--node", "4"}, "Node 4 is not in the node file"},
        RefusedCase{{"-p", "3", "--node", "2-1"}, "--node wants node numbers"},
        RefusedCase{{"-p", "3", "--node", "0"}, "--node wants node numbers"},
        RefusedCase{{"-p", "3", "--node", "1", "--all-nodes"}, "not both"},
        RefusedCase{{"-p", "3", "--connect-timeout", "0"}, "--connect-timeout wants"},
        RefusedCase{{"-p", "3", "--escape-guard", "5"}, "--escape-guard wants"},
        RefusedCase{{"-p", "3", "--retries", "-1"}, "--retries wants"},
        RefusedCase{{"-p", "3,3", "--all-nodes"}, "--port 3 is given twice"},
        RefusedCase{{"-p", "3,", "--all-nodes"}, "--port wants"},
        RefusedCase{{"-p", "3", "-p", "4,256", "--all-nodes"}, "--port wants"},
        RefusedCase{{"-p", "3,4", "-d", "/dev/a", "--all-nodes"}, "one --port for each --device"},
        RefusedCase{{"-d", "/dev/a", "-d", "", "--all-nodes"}, "--device needs the path"},
        RefusedCase{{"-p", "3,4"}, "Several lines are for modems"},
        RefusedCase{{"-p", "3,4", "--all-nodes", "--modem-group", "north"}, "wants NAME=PORTS"},
        RefusedCase{{"-p", "3,4", "--all-nodes", "--modem-group", "=3"}, "wants NAME=PORTS"},
        RefusedCase{{"-p", "3,4", "--all-nodes", "--modem-group", "north=5"},
                    "'5' is not one of --port's ports"},
        RefusedCase{{"-p", "3,4", "--all-nodes", "--modem-group", "north=3,x"},
                    "'x' is not one of --port's ports"}));

// A node marked done in a shared night is passed by in every host's nightly run: only a run
// that reads the whole nightly set at its own dates may mark it.
TEST(ReadPlan, ASharedNightIsForTheNightlySetAtItsOwnDates) {
    // --share-night has to stay last: the final check takes the first five arguments to get the
    // same command without it.
    const QStringList shared = {
        "-p", "5", "--all-nodes", "--store", "postgresql://vq@db/fleet", "--share-night"};
    struct Case {
        QStringList more;
        const char* named; // what the refusal names; none: the night is shared
    };
    // A set is judged by what it reads, not by how it is spelled: the list without clock passes,
    // while the one without monthly is refused. An explicit date is refused when it differs from
    // the night's own, such as 10 May against 16 May.
    const Case cases[] = {
        {{}, nullptr},
        {{"--full"}, nullptr},
        {{"--read", "nightly"}, nullptr},
        {{"--read", "all"}, nullptr},
        {{"--read", "parameters,hourly,daily,monthly"}, nullptr}, // the clock comes with a store
        {{"--read", "clock"}, "--read clock"},
        {{"--read", "current"}, "--read current"},
        {{"--read", "parameters,clock,hourly,daily"}, "--read parameters,clock,hourly,daily"},
        {{"--hourly-day", "2024-05-10"}, "--hourly-day 2024-05-10"},
        {{"--read", "all", "--daily-month", "2024-04"}, "--daily-month 2024-04"},
        {{"--full", "--monthly-month", "2024-03"}, "--monthly-month 2024-03"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.more.join(' ').toStdString());
        const auto outcome = planOf(shared + c.more);
        if (!c.named) {
            ASSERT_TRUE(outcome.plan) << outcome.error.toStdString();
            EXPECT_TRUE(outcome.plan->shareNight);
            EXPECT_EQ(outcome.plan->night, "2024-05-17");
            continue;
        }
        EXPECT_FALSE(outcome.plan);
        // The refusal must open by naming the offending option with its value and close with the
        // way out.
        EXPECT_TRUE(outcome.error.startsWith("--share-night shares the nightly set, and " +
                                             QString::fromLatin1(c.named) + " reads something"))
            << outcome.error.toStdString();
        EXPECT_TRUE(outcome.error.endsWith("Run it without --share-night."))
            << outcome.error.toStdString();
        // The same read without sharing is the operator's to make.
        EXPECT_TRUE(planOf(shared.mid(0, 5) + c.more).plan);
    }
}

TEST(ReadPlan, ModemGroupsNameTheirModems) {
    // Port 4 is in both groups and so carries both names, in the order the groups were given. The
    // spaces in the second option check that the name and the ports are trimmed.
    const auto outcome = planOf({"-p", "3,4,5", "--all-nodes", "--modem-group", "north=3,4",
                                 "--modem-group", " south = 4 , 5"});
    ASSERT_TRUE(outcome.plan) << outcome.error.toStdString();
    EXPECT_TRUE(outcome.plan->modemGroups);
    EXPECT_EQ(outcome.plan->line.groups, QStringList{"north"});
    ASSERT_EQ(outcome.plan->otherModems.size(), 2);
    EXPECT_EQ(outcome.plan->otherModems[0].groups, (QStringList{"north", "south"}));
    EXPECT_EQ(outcome.plan->otherModems[1].groups, QStringList{"south"});
    EXPECT_FALSE(planOf({"-p", "3,4", "--all-nodes"}).plan->modemGroups);
}

TEST(ReadPlan, AnEmptyNodeFileIsRefusedForNodes) {
    // An empty directory is passed here, not a null one. Asking for all of no nodes must be
    // refused, not turned into a plan without targets.
    const auto outcome = planOf({"-p", "3", "--all-nodes"}, gsm::NodeDirectory{});
    EXPECT_FALSE(outcome.plan);
    EXPECT_TRUE(outcome.error.contains(QLatin1String("lists no nodes")));
}

TEST(ReadPlan, AReportNotChosenDoesNotJudgeItsDate) {
    // The default dates follow the PC clock; a clock past 2042 only matters for what is read.
    QCommandLineParser parser;
    parser.addOptions(vq530read::vq530readOptions());
    ASSERT_TRUE(parser.parse({"vq530read", "-p", "3", "--read", "current"}));
    QString error;
    // No directory is needed as long as no option asks for nodes.
    EXPECT_TRUE(vq530read::readPlanFrom(parser, QDate(2050, 1, 1), nullptr, &error));
    // Parsing again replaces the earlier arguments. Without --read the nightly set is chosen, so
    // its default dates in 2049 now count and are refused.
    ASSERT_TRUE(parser.parse({"vq530read", "-p", "3"}));
    EXPECT_FALSE(vq530read::readPlanFrom(parser, QDate(2050, 1, 1), nullptr, &error));
}

TEST(ReadOptions, EveryOptionIsInTheReadme) {
    QFile readme(QStringLiteral(VQ_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    for (const QCommandLineOption& option : vq530read::vq530readOptions()) {
        // Takes the last of an option's names, so an option with a short form must list its long
        // name last.
        const QString name = QStringLiteral("--") + option.names().constLast();
        EXPECT_TRUE(text.contains(name)) << name.toStdString();
        EXPECT_FALSE(option.description().isEmpty()) << name.toStdString();
    }
}

} // namespace
