/*
 * Runs the reader against a simulated modem and meter or a scripted line, and checks how it treats
 * a modem that is silent, busy in an old call, refusing or dying, and folders it cannot write. A
 * test fills a plan, calls run, then compares three records of the same run: the log, the readings
 * collected in doneReadings and the bytes or commands that reached the line. The modem is asked
 * "AT" before the first dial, and the outcome decides whether nodes are called. The fixture's line
 * and portOpen are replaced where a scripted line stands in for the port.
 */
#include "common/reliability_log.h"
#include "link/scripted_line.h"
#include "reader_fixture.h"
#include "sim/pty_port.h"
#include "vq530read/exports.h"
#include "vq530read/preflight.h"

#include <QJsonObject>
#include <chrono>

namespace {

using namespace std::chrono_literals;

// A meter on a direct line where the reader expects its modem: nothing answers "AT".
TEST_F(ReaderFixture, AModemThatAnswersNothingFailsTheRunBeforeAnyDial) {
    startSimulator();
    auto plan = ReaderFixture::plan(2);
    // Retries are allowed here so that the missing retry round below is the reader's decision and
    // not the plan's.
    plan.retries = 2;
    // Three times the 10 s bound checked below, so waiting out even one connect time-out fails the
    // test.
    plan.connectTimeout = 30s;
    plan.escapeGuard = 50ms;
    plan.modemCheckWait = 300ms;
    plan.choice.clock = true;

    const auto start = std::chrono::steady_clock::now();
    const auto result = run(plan);
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_LT(elapsed, 10s); // neither the connect wait nor a hang-up per node and retry
    EXPECT_TRUE(log.contains(QLatin1String("the modem on COM5 does not answer \"AT\"")))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QLatin1String("retry round"))) << log.toStdString();
    // A modem still in a call would have answered once it was ended; nothing answers here.
    const auto bytes = simulator->receivedBytes();
    // One "AT", then the escape and the hang-up in case a call is still up. With no answer to the
    // hang-up either, "AT" is not sent again and no ATD follows.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "AT\r+++ATH\r");
    // Nodes that were never dialled still get a reading each, carrying the modem's failure, so
    // none goes missing from the results.
    ASSERT_EQ(doneReadings.size(), 2);
    for (const vq530read::NodeReading& reading : doneReadings)
        EXPECT_EQ(reading.failures, QStringList{"the modem does not answer"});
    if (!HasFailure())
        reportReliability("modem that answers nothing (vq530read, 2 nodes, 2 retries)",
                          "1 run, " + std::to_string(bytes.size()) + " bytes sent",
                          "the run fails on \"AT\" once a call it may be in is ended: no "
                          "dial, no retry round");
}

// A modem that a killed reader left in its call (it ignores DTR, as modemprep sets it) passes
// "AT" on to the meter and answers nothing: the call is ended, and the night is read.
TEST_F(ReaderFixture, AModemLeftInACallIsHungUpAndTheNightRead) {
    startSimulator(modemOptions(50));
    {
        // The port is closed at the end of this block without a hang-up, which leaves the
        // simulated modem in data mode for the run that follows.
        PtyPort earlier(simulator->devicePath());
        earlier.write("ATD+79000000001\r");
        // The echo of the dial, then its answer.
        ASSERT_NE(earlier.readText(32, 2000ms).find("CONNECT"), std::string::npos);
    }
    ASSERT_TRUE(simulator->inDataMode());
    // Drops the earlier dial, so that the command list below holds the run's own commands only.
    simulator->clearLog();
    auto plan = ReaderFixture::plan(1);
    plan.escapeGuard = 50ms;
    plan.modemCheckWait = 300ms;
    plan.choice.clock = true;

    const auto result = run(plan);

    EXPECT_EQ(result.exitCode, 0) << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("the modem on COM5 did not answer \"AT\" until the "
                                           "call it was still in was ended")))
        << log.toStdString();
    // The run's first "AT" is absent because the modem in data mode did not take it as a command.
    // The "AT" after ATH is the repeated check, now answered, and the last two entries end the
    // node's own call.
    EXPECT_EQ(simulator->modemCommands(),
              (std::vector<std::string>{"+++", "ATH", "AT", "ATD+79000000001", "+++", "ATH"}));
    ASSERT_EQ(doneReadings.size(), 1);
    EXPECT_TRUE(doneReadings.front().ok())
        << doneReadings.front().failures.join("; ").toStdString();
}

// A modem that refuses "AT" has answered: the log names its answer, not a silence.
TEST_F(ReaderFixture, AModemThatAnswersErrorToAtIsNamedWithItsAnswer) {
    struct Case {
        const char* answer;
        const char* named;
    };
    // An answer in words after the echo of "AT", a bare numeric result code after the echo, and an
    // extended error without an echo. The name logged is the answer without echo and line ends, so
    // "AT\r4\r" gives "4".
    for (const Case& c : {Case{"AT\r\r\nERROR\r\n", "ERROR"}, Case{"AT\r4\r", "4"},
                          Case{"\r\n+CME ERROR: 10\r\n", "+CME ERROR: 10"}}) {
        SCOPED_TRACE(c.named);
        ScriptedLine scripted;
        // Gives the same answer to whatever is sent; the count of sends below is what shows that
        // nothing followed "AT".
        scripted.responder = [&c](const ScriptedLine::Bytes&, int) {
            const std::string answer = c.answer;
            return ScriptedLine::Bytes(answer.begin(), answer.end());
        };
        line = &scripted;
        // The scripted line has no real port behind it, so the port is reported as open for the
        // reader to go on.
        portOpen = [](std::uint8_t) {
            return true;
        };
        auto plan = ReaderFixture::plan(2);
        plan.modemCheckWait = 300ms;
        plan.choice.clock = true;
        // The fixture is shared by the three cases, and the count of two readings below is per
        // case.
        doneReadings.clear();

        const auto result = run(plan);

        EXPECT_EQ(result.exitCode, 1);
        const QString refusal = QStringLiteral("answers \"%1\" to \"AT\"").arg(c.named);
        EXPECT_TRUE(log.contains("the modem on COM5 " + refusal + "; no node is called"))
            << log.toStdString();
        EXPECT_FALSE(log.contains(QLatin1String("does not answer"))) << log.toStdString();
        ASSERT_EQ(scripted.sent.size(), 1u); // "AT" and no dial
        ASSERT_EQ(doneReadings.size(), 2);
        for (const vq530read::NodeReading& reading : doneReadings)
            EXPECT_EQ(reading.failures.join("; ").toStdString(),
                      ("the modem " + refusal).toStdString());
    }
}

// A modem that dies during the night (it answered "AT", then says nothing to the dial, the
// escape, the hang-up and "AT" again) is not dialled over node after node, each costing the
// connect time-out and the hang-up's waits.
TEST_F(ReaderFixture, AModemThatStopsAnsweringIsNotDialledAgain) {
    ScriptedLine scripted;
    // The number counts the sends from 1, so the first "AT" gets its OK and everything after it
    // gets silence.
    scripted.responder = [](const ScriptedLine::Bytes&, int number) {
        const std::string answer = number == 1 ? "\r\nOK\r\n" : "";
        return ScriptedLine::Bytes(answer.begin(), answer.end());
    };
    line = &scripted;
    portOpen = [](std::uint8_t) {
        return true;
    };
    auto plan = ReaderFixture::plan(3);
    plan.connectTimeout = 1s;
    plan.escapeGuard = 50ms;
    plan.modemCheckWait = 300ms;
    plan.retries = 1;
    plan.choice.clock = true;

    const auto result = run(plan);

    EXPECT_EQ(result.exitCode, 1);
    std::vector<std::string> sent;
    for (const auto& bytes : scripted.sent)
        sent.emplace_back(bytes.begin(), bytes.end());
    // Node 1 uses up the whole exchange: the check, the dial that times out after 1 s, the escape,
    // the hang-up and the check again. That last silence settles it for the run, so nodes 2 and 3
    // and the allowed retry round add no bytes.
    EXPECT_EQ(sent,
              (std::vector<std::string>{"AT\r", "ATD+79000000001\r", "+++", "ATH\r", "AT\r"}));
    EXPECT_TRUE(log.contains(QLatin1String("the modem on COM5 stopped answering")))
        << log.toStdString();
    ASSERT_EQ(doneReadings.size(), 3);
    // Only node 1 was dialled, so it alone reports the connect time-out, with the 1 s taken from
    // the plan; the others report the modem.
    for (const vq530read::NodeReading& reading : doneReadings)
        EXPECT_EQ(reading.failures.join("; ").toStdString(),
                  reading.target.node == 1
                      ? "the call did not come up: no answer from the modem within 1 s"
                      : "the modem does not answer")
            << reading.target.node;
}

// The stop is raised once the modem has logged the escape, which comes after the node's reading.
// The run then reports both that it was stopped and exit code 0, since no node was left unread.
TEST_F(ReaderFixture, AStopDuringTheLastHangUpLeavesTheRunRead) {
    startSimulator(modemOptions(100));
    auto plan = ReaderFixture::plan(1);
    plan.choice.clock = true;
    const auto result = run(plan, [&] {
        const auto commands = simulator->modemCommands();
        return std::find(commands.begin(), commands.end(), "+++") != commands.end();
    });
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.exitCode, 0) << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("1 of 1 read"))) << log.toStdString();
    // The ATH after the escape shows that a stop does not cut the hang-up short and leave the
    // modem in its call.
    EXPECT_EQ(simulator->modemCommands(),
              (std::vector<std::string>{"AT", "ATD+79000000001", "+++", "ATH"}));
    if (!HasFailure())
        reportReliability("stop signal during the final hang-up, every node read (vq530read)",
                          "1 run", "exit 0; the hang-up still sent");
}

// The entry has 20 characters and the field takes 15, so "ATD+7900000000123456" loses "23456" and
// "ATD+79000000001" is dialled.
TEST_F(ReaderFixture, APhoneEntryLongerThanTheDialFieldIsNamedAndShownAsDialled) {
    startSimulator(modemOptions(100));
    auto plan = ReaderFixture::plan(1);
    plan.choice.clock = true;
    plan.targets[0].phone = QStringLiteral("ATD+7900000000123456");
    const auto result = run(plan);
    EXPECT_EQ(result.exitCode, 0) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("node 1 (Узел 1): the phone entry "
                                            "\"ATD+7900000000123456\" is longer than the dial "
                                            "field's 15 characters and was cut")))
        << log.toStdString();
    // The line end belongs to the check: without it, a log showing a longer number with the same
    // beginning would pass too.
    EXPECT_TRUE(log.contains(QLatin1String("dialling ATD+79000000001\n"))) << log.toStdString();
    EXPECT_EQ(simulator->modemCommands()[1], "ATD+79000000001");
    ASSERT_EQ(doneReadings.size(), 1);
    // The JSON keeps both forms, the number dialled and the entry as it was given, so a reader of
    // the export can see the cut.
    const QJsonObject json = vq530read::nodeJson(doneReadings[0]);
    EXPECT_EQ(json["phone"].toString(), "ATD+79000000001");
    EXPECT_EQ(json["phoneEntry"].toString(), "ATD+7900000000123456");
    if (!HasFailure())
        reportReliability("phone entry longer than the dial field (vq530read)", "1 entry",
                          "the cut named in the log; the log and JSON show what was dialled");
}

// One way of making a folder unusable and the words expected for it. With both flags false the
// report folder is simply missing.
struct FolderCase {
    const char* what;
    bool reportFolderIsFile; // else it is missing
    bool csvFolderIsFile;
    const char* message;
};

class WriteChecks : public ReaderFixture, public testing::WithParamInterface<FolderCase> {};

// A permission bit stops nobody as root: the folders are made unusable by what they are.
TEST_P(WriteChecks, NameWhatCannotBeWritten) {
    const FolderCase& c = GetParam();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    auto plan = ReaderFixture::plan(1);
    // This folder is not created. The last check below expects no problem while it is still
    // missing, so a missing CSV folder is accepted, unlike a missing report folder.
    plan.csvFolder = elsewhere.path() + "/csv";
    // Frees the path, so that each case can leave it missing, put a file there or make the folder
    // again.
    ASSERT_TRUE(QDir(arcFolder()).removeRecursively());
    const auto makeFile = [](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    if (c.reportFolderIsFile) {
        makeFile(arcFolder());
    } else if (c.csvFolderIsFile) {
        // The report folder has to be usable in this case, or the CSV folder would not be the one
        // at fault.
        ASSERT_TRUE(QDir().mkpath(arcFolder()));
    }
    if (c.csvFolderIsFile)
        makeFile(plan.csvFolder);

    const QString problem = vq530read::writeProblem(plan);
    // The message must name the path that is wrong: the CSV folder when it alone is blocked,
    // otherwise the report folder.
    const QString named = c.csvFolderIsFile && !c.reportFolderIsFile ? plan.csvFolder : arcFolder();
    EXPECT_TRUE(problem.contains(named)) << problem.toStdString();
    EXPECT_TRUE(problem.contains(QLatin1String(c.message))) << problem.toStdString();

    // Undoes the obstacle and asks again with the same plan: an empty answer shows that the
    // problem came from the folders and from nothing else in the plan.
    if (c.csvFolderIsFile) {
        ASSERT_TRUE(QFile::remove(plan.csvFolder));
    }
    if (c.reportFolderIsFile) {
        ASSERT_TRUE(QFile::remove(arcFolder()));
    }
    ASSERT_TRUE(QDir().mkpath(arcFolder()));
    EXPECT_EQ(vq530read::writeProblem(plan), QString());
}

// The case's text becomes part of the test's name, where GoogleTest takes only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, WriteChecks,
    testing::Values(FolderCase{"missing_report_folder", false, false, "does not exist"},
                    FolderCase{"report_folder_is_a_file", true, false, "is not a folder"},
                    FolderCase{"csv_folder_is_a_file", false, true, "cannot create the CSV"}),
    [](const testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.what); });

} // namespace
