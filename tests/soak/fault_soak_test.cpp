// The fault soak: every flowarc operation through the window against the simulated meter at
// 115200 baud, once with a seeded mix of line faults and once without, in a child process at
// the same time. The faults are set so that no request runs out of tries; then every report
// file must equal the fault-free one byte for byte, and the window's counters must equal what
// the simulator says it injected.

#include "common/reliability_log.h"
#include "e2e/window_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <algorithm>
#include <map>

namespace {

constexpr uint32_t soakBaud = 115200;
constexpr int soakSpeedIndex = 8; // 115200 in the window's speed list
const char* const referenceDirVariable = "VQ530_SOAK_REFERENCE_DIR";

// Per try. Fast-failing faults dominate: a dropped reply costs a whole 3-second time-out.
struct FaultRate {
    vq530sim::Fault fault;
    const char* name;
    double probability;
    bool failsTheTry;
};
const std::vector<FaultRate> soakFaults = {
    {vq530sim::Fault::Drop, "dropped replies", 0.002, true},
    {vq530sim::Fault::CorruptChecksum, "wrong checksums", 0.12, true},
    {vq530sim::Fault::GarbageStart, "garbage start bytes", 0.12, true},
    {vq530sim::Fault::Extra, "extra trailing bytes", 0.05, false},
    {vq530sim::Fault::Slow, "slow replies (500 ms, within the time-out)", 0.006, false},
};
constexpr uint32_t soakSeed = 20240517;

struct SessionResult {
    std::map<QString, QByteArray> files; // report file name -> bytes
    QByteArray labels;                   // the readings the window showed, one per line
    int requests = 0;                    // frames the meter received
};

class FaultSoak : public WindowFixture {
protected:
    void useSimulator(bool withFaults) {
        vq530sim::SimulatorOptions options;
        options.baud = soakBaud;
        // A reply split by a stall of a busy machine would leave bytes for the next try and
        // fail it without an injected fault; whole blocks keep the counters exact.
        options.wholeBlocks = true;
        simulator.reset();
        simulator = std::make_unique<vq530sim::Simulator>(options);
        simulator->linkAsCom(prefix.path().toStdString(), 3);
        if (!withFaults)
            return;
        for (std::size_t i = 0; i < soakFaults.size(); ++i)
            simulator->setFaultRate(soakFaults[i].fault, soakFaults[i].probability,
                                    soakSeed + static_cast<uint32_t>(i));
    }

    void pickDate(int year, int month, int day) {
        c().DateTimePicker1->setDate(QDate(year, month, day));
    }

    QByteArray shownReadings() {
        QByteArray text;
        for (QLabel* label : {c().Label2, c().Label3, c().Label4, c().Label5, c().Label6,
                              c().Label7, c().Label8, c().Label9, c().Label10, c().Label11,
                              c().Label12, c().Label13, c().Label40, c().Label41, c().Label42})
            text += label->text().toUtf8() + '\n';
        return text;
    }

    // Every operation of the window: the connection start, current values, the clock read and
    // set, and the four reports.
    SessionResult runSession() {
        SessionResult result;
        c().ComboBox10->setCurrentIndex(soakSpeedIndex);
        c().Button13->click(); // Start: the port, then the connection start
        c().Button4->click();  // current values and the clock
        result.labels += shownReadings();
        c().Button6->click(); // set the meter's clock from the PC's
        c().Button5->click();
        result.labels += shownReadings();
        c().Button15->click(); // the parameter report
        for (int day = 1; day <= 31; ++day) {
            pickDate(2024, 3, day);
            c().Button9->click(); // hourly
        }
        for (int month : {3, 4, 5}) {
            pickDate(2024, month, 10);
            c().Button11->click(); // daily
            c().Button12->click(); // monthly
        }
        result.requests = simulator->requestCount();
        c().Button14->click(); // Stop closes the files
        QDirIterator files(arcFolder(), QDir::Files);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly))
                result.files[file.fileName().section('/', -1)] = file.readAll();
        }
        return result;
    }
};

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The fault-free run, started by the soak below in a child process; it leaves what it read in
// the folder the parent names.
TEST_F(FaultSoak, DISABLED_FaultFreeRun) {
    const QString out = qEnvironmentVariable(referenceDirVariable);
    ASSERT_FALSE(out.isEmpty()) << "run by FaultSoak.ReportsAndCountersUnderLineFaults";
    useSimulator(false);
    const SessionResult result = runSession();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    ASSERT_TRUE(QDir().mkpath(out + "/files"));
    for (const auto& [name, bytes] : result.files)
        writeFile(out + "/files/" + name, bytes);
    writeFile(out + "/labels.txt", result.labels);
    writeFile(out + "/requests.txt", QByteArray::number(result.requests));
}

TEST_F(FaultSoak, ReportsAndCountersUnderLineFaults) {
    QElapsedTimer wall;
    wall.start();
    QTemporaryDir referenceDir;
    ASSERT_TRUE(referenceDir.isValid());
    QProcess reference;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(referenceDirVariable, referenceDir.path());
    reference.setProcessEnvironment(environment);
    reference.setStandardOutputFile(referenceDir.path() + "/run.log");
    reference.setStandardErrorFile(referenceDir.path() + "/run.log", QIODevice::Append);
    reference.start(
        QCoreApplication::applicationFilePath(),
        {"--gtest_also_run_disabled_tests", "--gtest_filter=FaultSoak.DISABLED_FaultFreeRun"});
    ASSERT_TRUE(reference.waitForStarted());

    useSimulator(true);
    const SessionResult faulted = runSession();
    const meterlink::LinkStats stats = window->state.link.stats;

    // Its end may have been seen already, while the window handled its events.
    if (reference.state() != QProcess::NotRunning) {
        ASSERT_TRUE(reference.waitForFinished(-1));
    }
    ASSERT_EQ(reference.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(reference.exitCode(), 0) << readFile(referenceDir.path() + "/run.log").toStdString();
    const QString refFiles = referenceDir.path() + "/files/";
    std::map<QString, QByteArray> expected;
    for (const QString& name : QDir(refFiles).entryList(QDir::Files))
        expected[name] = readFile(refFiles + name);
    const int faultFreeRequests = readFile(referenceDir.path() + "/requests.txt").toInt();

    std::map<vq530sim::Fault, int> injected;
    for (const auto& applied : simulator->faultLog())
        ++injected[applied.fault];
    int failedTries = 0;
    int faultedExchanges = 0;
    for (const auto& rate : soakFaults) {
        faultedExchanges += injected[rate.fault];
        if (rate.failsTheTry)
            failedTries += injected[rate.fault];
    }
    // The margin to a request that runs out of its 11 tries (13 and 16 for some).
    int longestFailedRun = 0;
    int run = 0;
    int previous = 0;
    for (const auto& applied : simulator->faultLog()) {
        const bool fails = std::any_of(soakFaults.begin(), soakFaults.end(), [&](const auto& r) {
            return r.fault == applied.fault && r.failsTheTry;
        });
        if (!fails)
            continue;
        run = applied.requestNumber == previous + 1 ? run + 1 : 1;
        previous = applied.requestNumber;
        longestFailedRun = std::max(longestFailedRun, run);
    }

    // A retry repeats its frame: a repeat after a try that met no failing fault is a failure
    // the soak did not cause. Named with the gap between the tries (about 3 s: no reply seen).
    std::string unexplained;
    {
        std::map<int, bool> failing;
        for (const auto& applied : simulator->faultLog())
            failing[applied.requestNumber] =
                std::any_of(soakFaults.begin(), soakFaults.end(), [&](const auto& r) {
                    return r.fault == applied.fault && r.failsTheTry;
                });
        std::map<int, vq530sim::Fault> faultOf;
        for (const auto& applied : simulator->faultLog())
            faultOf[applied.requestNumber] = applied.fault;
        const auto frames = simulator->requests();
        for (std::size_t i = 1; i < frames.size(); ++i) {
            const int number = static_cast<int>(i); // the 1-based number of frames[i - 1]
            if (frames[i].bytes != frames[i - 1].bytes || failing[number])
                continue;
            const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(
                frames[i].time - frames[i - 1].time);
            unexplained +=
                " request " + std::to_string(number) + " (fault " +
                (faultOf.count(number) ? std::to_string(static_cast<int>(faultOf[number]))
                                       : std::string("none")) +
                ", retried after " + std::to_string(gap.count()) + " ms);";
        }
    }

    const bool sameFiles = faulted.files == expected && expected.size() == 4;
    const bool sameReadings = faulted.labels == readFile(referenceDir.path() + "/labels.txt");
    const bool countersMatch = stats.requests == faulted.requests &&
                               stats.requests == faultFreeRequests + failedTries &&
                               stats.errors == failedTries && stats.timeouts == 0;
    const std::string outcome = sameFiles && sameReadings && countersMatch
                                    ? "reports byte-identical, counters as injected"
                                    : "DIFFERENCE";
    for (const auto& rate : soakFaults)
        reportReliability(std::string("soak: ") + rate.name,
                          std::to_string(injected[rate.fault]) + " exchanges", outcome);
    reportReliability("soak: all operations at 115200 baud, seeded fault mix",
                      std::to_string(stats.requests) + " exchanges (" +
                          std::to_string(faultedExchanges) + " faulted, at most " +
                          std::to_string(longestFailedRun) + " failed tries in a row), " +
                          std::to_string(wall.elapsed() / 1000) + " s",
                      outcome);

    EXPECT_GE(stats.requests, 10000);
    EXPECT_LT(longestFailedRun, 11);
    EXPECT_EQ(stats.timeouts, 0) << "a request ran out of tries: choose rates or seed again";
    EXPECT_EQ(window->state.link.LinkFailed, 0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(expected.size(), 4u);
    for (const auto& [name, bytes] : expected) {
        ASSERT_TRUE(faulted.files.count(name)) << name.toStdString();
        EXPECT_TRUE(faulted.files.at(name) == bytes) << name.toStdString();
    }
    EXPECT_EQ(faulted.files.size(), expected.size());
    EXPECT_EQ(faulted.labels.toStdString(),
              readFile(referenceDir.path() + "/labels.txt").toStdString());
    EXPECT_EQ(stats.requests, faulted.requests);
    EXPECT_EQ(stats.requests, faultFreeRequests + failedTries);
    EXPECT_EQ(stats.errors, failedTries);
    EXPECT_TRUE(unexplained.empty()) << "tries that failed without a fault:" << unexplained;
    for (const auto& rate : soakFaults)
        EXPECT_GT(injected[rate.fault], 0) << rate.name;
}

} // namespace
