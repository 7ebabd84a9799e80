// The fault soak: every flowarc operation through the window against the simulated meter at
// 115200 baud, once with a seeded mix of line faults and once without, in a child process at
// the same time. The faults are set so that no request runs out of tries; then every report
// file must equal the fault-free one byte for byte, and the window's counters must equal what
// the simulator says it injected.

#include "soak_fixture.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

namespace {

using namespace soak;

class FaultSoak : public SoakFixture {
protected:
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
        result.files = reportFileBytes();
        return result;
    }
};

// The fault-free run, started by the soak below in a child process; it leaves what it read in
// the folder the parent names.
TEST_F(FaultSoak, DISABLED_FaultFreeRun) {
    useSimulator(false);
    const SessionResult result = runSession();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    ReferenceRun::save(result);
}

TEST_F(FaultSoak, ReportsAndCountersUnderLineFaults) {
    QElapsedTimer wall;
    wall.start();
    ReferenceRun reference("FaultSoak.DISABLED_FaultFreeRun");

    useSimulator(true);
    const SessionResult faulted = runSession();
    const meterlink::LinkStats stats = window->state.link.stats;
    const SessionResult expected = reference.finish();
    const InjectedFaults injected = injectedFaults(*simulator);

    const std::string outcome = matchesReference(faulted, expected, stats, injected)
                                    ? "reports byte-identical, counters as injected"
                                    : "DIFFERENCE";
    for (const auto& rate : soakFaults)
        reportReliability(std::string("soak: ") + rate.name,
                          std::to_string(injected.count.at(rate.fault)) + " exchanges", outcome);
    reportReliability("soak: all operations at 115200 baud, seeded fault mix",
                      std::to_string(stats.requests) + " exchanges (" +
                          std::to_string(injected.faultedExchanges) + " faulted, at most " +
                          std::to_string(injected.longestFailedRun) + " failed tries in a row), " +
                          std::to_string(wall.elapsed() / 1000) + " s",
                      outcome);

    EXPECT_GE(stats.requests, 10000);
    expectMatchesReference(faulted, expected, stats, window->state.link.LinkFailed, injected);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    for (const auto& rate : soakFaults)
        EXPECT_GT(injected.count.at(rate.fault), 0) << rate.name;
}

} // namespace
