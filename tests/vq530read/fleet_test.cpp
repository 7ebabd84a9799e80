// A night over several modems at once: every node is read once, by whichever modem is free,
// the calls overlap, and a meter that has gone silent costs its node's budget, not the night.
#include "reader_fixture.h"
#include "tools/vq530sim/fleet.h"

#include <algorithm>
#include <chrono>

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

class FleetFixture : public ReaderFixture {
protected:
    static constexpr std::uint8_t secondPort = 6;
    static constexpr int meters = 4;

    // Two simulated modems (COM5, COM6), each reaching the same fleet of meters 1 to 4.
    void startModems(int silentMeter = 0) {
        startSimulator(modemOptions(150));
        second = std::make_unique<vq530sim::Simulator>(modemOptions(150));
        second->linkAsCom(prefix.path().toStdString(), secondPort);
        for (vq530sim::Simulator* modem : {simulator.get(), second.get()})
            for (int k = 1; k <= meters; ++k) {
                vq530sim::FleetMeter meter = vq530sim::fleetMeter(k);
                if (k == silentMeter)
                    meter.silentAfter = 6; // the connection start, then nothing
                modem->addFleetMeter(vq530sim::fleetNumber(k), std::move(meter));
            }
    }

    void TearDown() override {
        second.reset();
        ReaderFixture::TearDown();
    }

    vq530read::ReadPlan fleetPlan() const {
        auto plan = ReaderFixture::plan(meters);
        for (int k = 1; k <= meters; ++k)
            plan.targets[k - 1].phone =
                QStringLiteral("ATD%1").arg(QString::fromStdString(vq530sim::fleetNumber(k)));
        vq530read::LineChoice other = plan.line;
        other.port = secondPort;
        plan.otherModems = {other};
        plan.choice.clock = true;
        plan.escapeGuard = 50ms;
        return plan;
    }

    int requestsOf(const vq530sim::Simulator& modem, int meter) const {
        return modem.fleetRequestCount(vq530sim::fleetNumber(meter));
    }

    // From the dial to the hang-up of the modem's first call.
    static std::pair<SteadyClock::time_point, SteadyClock::time_point>
    firstCall(const vq530sim::Simulator& modem) {
        std::pair<SteadyClock::time_point, SteadyClock::time_point> call{};
        for (const auto& command : modem.modemCommandLog()) {
            if (command.text.rfind("ATD", 0) == 0 && call.first == SteadyClock::time_point{})
                call.first = command.time;
            if (command.text == "ATH" && call.second == SteadyClock::time_point{})
                call.second = command.time;
        }
        return call;
    }

    std::unique_ptr<vq530sim::Simulator> second;
};

TEST_F(FleetFixture, TwoModemsReadEveryNodeOnceWithOverlappingCalls) {
    startModems();
    const auto result = run(fleetPlan());

    EXPECT_EQ(result.exitCode, 0) << log.toStdString();
    ASSERT_EQ(doneReadings.size(), meters);
    QList<int> nodes;
    for (const auto& reading : doneReadings) {
        nodes << reading.target.node;
        EXPECT_TRUE(reading.ok()) << reading.failures.join("; ").toStdString();
        // The meter behind the node's number, with its own serial and clock.
        EXPECT_EQ(reading.serial, 1000 + reading.target.node);
        EXPECT_TRUE(reading.meterClock.has_value());
    }
    std::sort(nodes.begin(), nodes.end());
    EXPECT_EQ(nodes, (QList<int>{1, 2, 3, 4}));
    // Each meter was called over one modem only, and both modems worked.
    int firstModemMeters = 0;
    for (int k = 1; k <= meters; ++k) {
        EXPECT_NE(requestsOf(*simulator, k) > 0, requestsOf(*second, k) > 0) << "meter " << k;
        firstModemMeters += requestsOf(*simulator, k) > 0 ? 1 : 0;
    }
    EXPECT_GT(firstModemMeters, 0);
    EXPECT_LT(firstModemMeters, meters);
    const auto [firstStart, firstEnd] = firstCall(*simulator);
    const auto [secondStart, secondEnd] = firstCall(*second);
    EXPECT_LT(firstStart, secondEnd);
    EXPECT_LT(secondStart, firstEnd);
    EXPECT_TRUE(log.contains(" on COM6")) << log.toStdString();
}

TEST_F(FleetFixture, ASilentMeterIsGivenUpWithinItsBudgetAndRetriedOnTheOtherModem) {
    startModems(2);
    auto plan = fleetPlan();
    plan.nodeBudget = 1s;
    plan.retries = 1;
    const auto start = SteadyClock::now();
    const auto result = run(plan);
    const auto took = SteadyClock::now() - start;

    EXPECT_EQ(result.exitCode, 1);
    ASSERT_EQ(doneReadings.size(), meters);
    for (const auto& reading : doneReadings)
        if (reading.target.node == 2)
            EXPECT_EQ(reading.failures, QStringList{"the node's time budget of 1 s ran out"});
        else
            EXPECT_TRUE(reading.ok()) << reading.failures.join("; ").toStdString();
    // Its second try went to the modem that had not failed it.
    EXPECT_GT(requestsOf(*simulator, 2), 0);
    EXPECT_GT(requestsOf(*second, 2), 0);
    EXPECT_TRUE(log.contains("retry round 1 of 1 for 1 node(s)")) << log.toStdString();
    // Two budgets and their hang-ups, while the other nodes were read beside them.
    EXPECT_LT(took, 6s);
}

} // namespace
