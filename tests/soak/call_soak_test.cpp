// The fault soak over a GSM call: through the window, dial the simulated modem, let the call's
// timer run the connection start, read the parameter report and some hourly, daily and monthly
// reports over the call under the seeded fault mix, and end the call. A fault-free run of the
// same steps runs at the same time in a child process; the report files must be the same byte
// for byte, and the counters must show exactly what was injected.

#include "e2e/gsm_call_fixture.h"
#include "soak_fixture.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

using namespace soak;

class CallSoak : public SoakFixture {
protected:
    void prepareDriveC() override { GsmCallFixture::writeTwoNodes(prefix.path()); }

    // What the window said about the call and what the modem was told, one per line.
    QByteArray callTrace() const {
        QByteArray trace = window->c.Label47->text().toUtf8() + '\n';
        for (const std::string& command : simulator->modemCommands())
            trace += QByteArray::fromStdString(command) + '\n';
        return trace;
    }

    SessionResult runCallSession() {
        SessionResult result;
        // The call's 35 s and 5 s at a fraction: the soak is about the exchanges.
        c().Timer2->setInterval(600);
        c().Timer3->setInterval(400);
        c().ComboBox10->setCurrentIndex(soakSpeedIndex);
        c().CheckBox2->setChecked(true);
        c().Button13->click();             // Start: the port only
        c().ComboBox3->setCurrentIndex(0); // node 1 into the phone field
        c().Button7->click();              // dial; Timer2 runs the connection start
        const bool started = runUntil(
            [&] {
                return window->state.reports.ConnectionCount == 1 && !window->exchangeRunning();
            },
            120000);
        EXPECT_TRUE(started) << "no connection start over the call";
        if (!started)
            return result;
        c().Button15->click(); // the parameter report
        for (int day = 1; day <= 2; ++day) {
            pickDate(2024, 3, day);
            c().Button9->click(); // hourly
        }
        pickDate(2024, 4, 10);
        c().Button11->click(); // daily
        c().Button12->click(); // monthly
        result.requests = simulator->requestCount();
        c().Button8->click(); // "Разорвать связь"; Timer3 hangs up
        EXPECT_TRUE(runUntil([&] { return !c().Timer3->isActive(); }, 10000));
        simulator->waitForModemCommandCount(3, std::chrono::seconds(2));
        result.labels = callTrace();
        c().Button14->click(); // Stop closes the files
        result.files = reportFileBytes();
        return result;
    }
};

// The fault-free call, started by the soak below in a child process.
TEST_F(CallSoak, DISABLED_FaultFreeCall) {
    useSimulator(false, GsmCallFixture::callOptions());
    const SessionResult result = runCallSession();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    ReferenceRun::save(result);
}

TEST_F(CallSoak, ReportsOverTheCallAndCountersUnderLineFaults) {
    QElapsedTimer wall;
    wall.start();
    ReferenceRun reference("CallSoak.DISABLED_FaultFreeCall");

    useSimulator(true, GsmCallFixture::callOptions());
    const SessionResult faulted = runCallSession();
    const meterlink::LinkStats stats = window->state.link.stats;
    const SessionResult expected = reference.finish();
    const InjectedFaults injected = injectedFaults(*simulator);

    const bool matches = matchesReference(faulted, expected, stats, injected);
    reportReliability("soak: GSM call, connection start and reports over it, seeded fault mix",
                      std::to_string(stats.requests) + " exchanges (" +
                          std::to_string(injected.faultedExchanges) + " faulted, at most " +
                          std::to_string(injected.longestFailedRun) + " failed tries in a row), " +
                          std::to_string(wall.elapsed() / 1000) + " s",
                      matches ? "reports byte-identical, counters as injected, call ended"
                              : "DIFFERENCE");

    expectMatchesReference(faulted, expected, stats, window->state.link.LinkFailed, injected);
    EXPECT_EQ(faulted.labels.toStdString(), "Завершено\nATD+79001234567\n+++\nATH\n");
    EXPECT_GE(stats.requests, 1000);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    // Every fault of the mix met the call, the rare dropped reply aside.
    for (const auto& rate : soakFaults) {
        if (rate.fault != vq530sim::Fault::Drop) {
            EXPECT_GT(injected.count.at(rate.fault), 0) << rate.name;
        }
    }
}

} // namespace
