// A night over several modems at once: every node is read once, by whichever modem is free,
// the calls overlap, and a meter that has gone silent costs its node's budget, not the night.
#include "reader_fixture.h"
#include "tools/vq530sim/fleet.h"

#include <QMap>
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

// A modem lost before its first call (its port does not open, it does not answer "AT") calls
// no node: the node it had taken is the other modem's to read, without costing a try of it.
TEST_F(FleetFixture, ALostModemLeavesItsNodeToTheOtherModem) {
    struct Case {
        const char* name;
        bool secondPortThere; // else the link of COM6 leads nowhere
        const char* logged;
    };
    const QList<Case> cases = {
        {"the port does not open", false, "cannot open COM6: "},
        {"the modem answers nothing", true, "the modem on COM6 does not answer \"AT\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startModems();
        second.reset();
        // Behind COM6 a meter on a direct line, which has no answer to "AT".
        if (c.secondPortThere) {
            second = std::make_unique<vq530sim::Simulator>(vq530sim::SimulatorOptions{});
            second->linkAsCom(prefix.path().toStdString(), secondPort);
        }
        auto plan = fleetPlan();
        plan.modemCheckWait = 300ms;
        doneReadings.clear();
        const auto result = run(plan);

        EXPECT_EQ(result.exitCode, 0) << log.toStdString();
        ASSERT_EQ(doneReadings.size(), meters) << log.toStdString();
        for (const auto& reading : doneReadings)
            EXPECT_TRUE(reading.ok())
                << reading.target.node << ": " << reading.failures.join("; ").toStdString();
        for (int k = 1; k <= meters; ++k)
            EXPECT_GT(requestsOf(*simulator, k), 0) << "meter " << k;
        EXPECT_TRUE(log.contains(QLatin1String(c.logged))) << log.toStdString();
        EXPECT_TRUE(log.contains(QLatin1String("4 of 4 read"))) << log.toStdString();
        second.reset();
        simulator.reset();
    }
}

// Nodes of a modem group are called over that group's modems only; a node of a group without a
// modem is named and not called, and a group whose modems are all lost fails its nodes with the
// reason while the other group reads on.
TEST_F(FleetFixture, AModemGroupsNodesGoToItsModemsOnly) {
    struct Case {
        const char* name;
        bool secondModemThere;
        QMap<int, QStringList> failures; // by node; the others are read
    };
    const QString noModem = "the group \"c\" has no modem (--modem-group c=PORTS)";
    const QList<Case> cases = {
        {"both modems", true, {{4, {noModem}}}},
        {"the second modem's port does not open",
         false,
         {{3, {"the port did not open", "no modem of the group \"b\" is left to call it"}},
          {4, {noModem}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startModems();
        if (!c.secondModemThere)
            second.reset();
        auto plan = fleetPlan();
        plan.retries = 1; // the round after a lost modem finds no other for its group
        plan.modemGroups = true;
        plan.line.groups = {"a"};
        plan.otherModems[0].groups = {"b"};
        const QStringList groups = {"a", "a", "b", "c"};
        for (int k = 0; k < meters; ++k)
            plan.targets[k].group = groups[k];
        doneReadings.clear();
        run(plan);

        ASSERT_EQ(doneReadings.size(), meters) << log.toStdString();
        for (const auto& reading : doneReadings) {
            const int node = reading.target.node;
            if (c.failures.contains(node))
                EXPECT_EQ(reading.failures, c.failures[node]) << node;
            else
                EXPECT_TRUE(reading.ok()) << node << reading.failures.join("; ").toStdString();
        }
        for (int k = 1; k <= meters; ++k) {
            EXPECT_EQ(requestsOf(*simulator, k) > 0, groups[k - 1] == "a") << "meter " << k;
            if (second) {
                EXPECT_EQ(requestsOf(*second, k) > 0, groups[k - 1] == "b") << "meter " << k;
            }
        }
        EXPECT_TRUE(log.contains(noModem)) << log.toStdString();
        second.reset();
        simulator.reset();
    }
}

} // namespace
