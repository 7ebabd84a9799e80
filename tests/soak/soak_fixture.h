#pragma once

// What the soaks share: the seeded fault mix, the window against the simulated meter at
// 115200 baud, the fault-free reference run of the same steps in a child process, and the
// judgement that the faulted run read exactly what the reference read, with counters that
// match what the simulator injected.

#include "common/reliability_log.h"
#include "e2e/window_fixture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <map>
#include <string>

namespace soak {

constexpr uint32_t soakBaud = 115200;
constexpr int soakSpeedIndex = 8; // 115200 in the window's speed list
inline const char* const referenceDirVariable = "VQ530_SOAK_REFERENCE_DIR";

// Per try. Fast-failing faults dominate: a dropped reply costs a whole 3-second time-out.
struct FaultRate {
    vq530sim::Fault fault;
    const char* name;
    double probability;
    bool failsTheTry;
};
inline const std::vector<FaultRate> soakFaults = {
    {vq530sim::Fault::Drop, "dropped replies", 0.002, true},
    {vq530sim::Fault::CorruptChecksum, "wrong checksums", 0.12, true},
    {vq530sim::Fault::GarbageStart, "garbage start bytes", 0.12, true},
    {vq530sim::Fault::Extra, "extra trailing bytes", 0.05, false},
    {vq530sim::Fault::Slow, "slow replies (500 ms, within the time-out)", 0.006, false},
};
constexpr uint32_t soakSeed = 20240517;

inline bool failsTheTry(vq530sim::Fault fault) {
    return std::any_of(soakFaults.begin(), soakFaults.end(), [&](const FaultRate& rate) {
        return rate.fault == fault && rate.failsTheTry;
    });
}

struct SessionResult {
    std::map<QString, QByteArray> files; // report file name -> bytes
    QByteArray labels;                   // the readings the window showed, one per line
    int requests = 0;                    // frames the meter received
};

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the simulator injected, as the window's counters must show it.
struct InjectedFaults {
    std::map<vq530sim::Fault, int> count;
    int failedTries = 0;
    int faultedExchanges = 0;
    int longestFailedRun = 0; // the margin to a request that runs out of its 11 tries
    // Retries after a try that met no failing fault: failures the soak did not cause.
    std::string unexplained;
};

inline InjectedFaults injectedFaults(const vq530sim::Simulator& simulator) {
    InjectedFaults injected;
    const auto log = simulator.faultLog();
    for (const auto& applied : log)
        ++injected.count[applied.fault];
    for (const auto& rate : soakFaults) {
        injected.faultedExchanges += injected.count[rate.fault];
        if (rate.failsTheTry)
            injected.failedTries += injected.count[rate.fault];
    }
    int run = 0;
    int previous = 0;
    for (const auto& applied : log) {
        if (!failsTheTry(applied.fault))
            continue;
        run = applied.requestNumber == previous + 1 ? run + 1 : 1;
        previous = applied.requestNumber;
        injected.longestFailedRun = std::max(injected.longestFailedRun, run);
    }

    // A retry repeats its frame: a repeat after a try that met no failing fault is a failure
    // the soak did not cause. Named with the gap between the tries (about 3 s: no reply seen).
    std::map<int, vq530sim::Fault> faultOf;
    for (const auto& applied : log)
        faultOf[applied.requestNumber] = applied.fault;
    const auto frames = simulator.requests();
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const int number = static_cast<int>(i); // the 1-based number of frames[i - 1]
        const auto fault = faultOf.find(number);
        if (frames[i].bytes != frames[i - 1].bytes ||
            (fault != faultOf.end() && failsTheTry(fault->second)))
            continue;
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(frames[i].time -
                                                                               frames[i - 1].time);
        injected.unexplained +=
            " request " + std::to_string(number) + " (fault " +
            (fault != faultOf.end() ? std::to_string(static_cast<int>(fault->second))
                                    : std::string("none")) +
            ", retried after " + std::to_string(gap.count()) + " ms);";
    }
    return injected;
}

// The fault-free run of the same steps: this test program started again with one disabled
// test of its own, which leaves what it read in a folder named by the parent.
class ReferenceRun {
public:
    explicit ReferenceRun(const QString& testName) {
        EXPECT_TRUE(dir.isValid());
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(referenceDirVariable, dir.path());
        process.setProcessEnvironment(environment);
        process.setStandardOutputFile(dir.path() + "/run.log");
        process.setStandardErrorFile(dir.path() + "/run.log", QIODevice::Append);
        process.start(QCoreApplication::applicationFilePath(),
                      {"--gtest_also_run_disabled_tests", "--gtest_filter=" + testName});
        EXPECT_TRUE(process.waitForStarted());
    }

    // Waits for the child and reads what it left; a failed child fails the calling test.
    SessionResult finish() {
        // Its end may have been seen already, while the window handled its events.
        if (process.state() != QProcess::NotRunning)
            process.waitForFinished(-1);
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << readFile(dir.path() + "/run.log").toStdString();
        SessionResult result;
        const QString files = dir.path() + "/files/";
        for (const QString& name : QDir(files).entryList(QDir::Files))
            result.files[name] = readFile(files + name);
        result.labels = readFile(dir.path() + "/labels.txt");
        result.requests = readFile(dir.path() + "/requests.txt").toInt();
        return result;
    }

    // In the child: leaves `result` where the parent looks for it.
    static void save(const SessionResult& result) {
        const QString out = qEnvironmentVariable(referenceDirVariable);
        ASSERT_FALSE(out.isEmpty()) << "run by the soak test beside it";
        ASSERT_TRUE(QDir().mkpath(out + "/files"));
        for (const auto& [name, bytes] : result.files)
            writeFile(out + "/files/" + name, bytes);
        writeFile(out + "/labels.txt", result.labels);
        writeFile(out + "/requests.txt", QByteArray::number(result.requests));
    }

private:
    QTemporaryDir dir;
    QProcess process;
};

// Whether the faulted run read what the reference read, with the counters of what was injected.
inline bool matchesReference(const SessionResult& faulted, const SessionResult& reference,
                             const meterlink::LinkStats& stats, const InjectedFaults& injected) {
    const bool sameFiles = faulted.files == reference.files && reference.files.size() == 4;
    const bool countersMatch = stats.requests == faulted.requests &&
                               stats.requests == reference.requests + injected.failedTries &&
                               stats.errors == injected.failedTries && stats.timeouts == 0;
    return sameFiles && faulted.labels == reference.labels && countersMatch;
}

// The same judgement, case by case, saying where it differs.
inline void expectMatchesReference(const SessionResult& faulted, const SessionResult& reference,
                                   const meterlink::LinkStats& stats, int LinkFailed,
                                   const InjectedFaults& injected) {
    EXPECT_LT(injected.longestFailedRun, 11);
    EXPECT_EQ(stats.timeouts, 0) << "a request ran out of tries: choose rates or seed again";
    EXPECT_EQ(LinkFailed, 0);
    EXPECT_EQ(reference.files.size(), 4u);
    for (const auto& [name, bytes] : reference.files) {
        ASSERT_TRUE(faulted.files.count(name)) << name.toStdString();
        EXPECT_TRUE(faulted.files.at(name) == bytes) << name.toStdString();
    }
    EXPECT_EQ(faulted.files.size(), reference.files.size());
    EXPECT_EQ(faulted.labels.toStdString(), reference.labels.toStdString());
    EXPECT_EQ(stats.requests, faulted.requests);
    EXPECT_EQ(stats.requests, reference.requests + injected.failedTries);
    EXPECT_EQ(stats.errors, injected.failedTries);
    EXPECT_TRUE(injected.unexplained.empty())
        << "tries that failed without a fault:" << injected.unexplained;
}

class SoakFixture : public WindowFixture {
protected:
    void useSimulator(bool withFaults, vq530sim::SimulatorOptions options = {}) {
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

    // Every report file of the session; call after Stop has closed them.
    std::map<QString, QByteArray> reportFileBytes() const {
        std::map<QString, QByteArray> files;
        QDirIterator found(arcFolder(), QDir::Files);
        while (found.hasNext()) {
            QFile file(found.next());
            if (file.open(QIODevice::ReadOnly))
                files[file.fileName().section('/', -1)] = file.readAll();
        }
        return files;
    }
};

} // namespace soak
