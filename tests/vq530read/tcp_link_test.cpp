// A meter behind an RS-232-to-Ethernet converter is read over TCP with the exchange's own rules;
// a connection refused or lost fails the node as a dropped call does, and the next is read.
#include "meter/records/value_decoding.h"
#include "reader_fixture.h"
#include "tools/vq530sim/tcp_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A loopback port that nobody listens on: bound once to learn a free one, then let go.
std::uint16_t closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

class TcpFixture : public ReaderFixture {
protected:
    void startConverter() {
        startSimulator();
        relay = std::make_unique<vq530sim::TcpRelay>(simulator->devicePath());
    }

    void TearDown() override {
        relay.reset();
        ReaderFixture::TearDown();
    }

    static vq530read::ReadTarget tcpTarget(int node, std::uint16_t port) {
        vq530read::ReadTarget target;
        target.node = node;
        target.name = QStringLiteral("Сеть %1").arg(node);
        target.tcpHost = QStringLiteral("127.0.0.1");
        target.tcpPort = port;
        return target;
    }

    std::unique_ptr<vq530sim::TcpRelay> relay;
};

TEST_F(TcpFixture, AMeterBehindAConverterIsReadAsOverItsLineAndARefusedOneFailsAlone) {
    startConverter();
    auto plan = ReaderFixture::plan();
    const std::uint16_t nobody = closedPort();
    plan.targets = {tcpTarget(1, nobody), tcpTarget(2, relay->port())};
    plan.choice.clock = true;
    plan.choice.monthly = true;
    plan.choice.monthlyMonth = QDate(2024, 4, 1);

    const auto result = run(plan);

    EXPECT_EQ(result.exitCode, 1) << log.toStdString();
    ASSERT_EQ(doneReadings.size(), 2);
    EXPECT_EQ(doneReadings[0].failures,
              QStringList{QStringLiteral("the connection did not come up: cannot connect to "
                                         "127.0.0.1:%1: Connection refused")
                              .arg(nobody)});
    EXPECT_FALSE(doneReadings[0].requests.has_value()); // the meter was never asked
    const auto& read = doneReadings[1];
    EXPECT_TRUE(read.ok()) << read.failures.join("; ").toStdString();
    EXPECT_EQ(read.serial, 812);
    ASSERT_TRUE(read.meterClock);
    EXPECT_EQ(*read.meterClock, records::meterWallTime(QDate(2024, 5, 17), QTime(12, 30, 45)));
    EXPECT_TRUE(read.monthlyComplete);
    EXPECT_EQ(read.requests, simulator->requestCount()); // every request went over TCP
    EXPECT_FALSE(arcFile("812D2024_05_17_12_30_mes.txt").isEmpty());
    EXPECT_TRUE(log.contains(
        QStringLiteral("node 2 (Сеть 2): connecting to 127.0.0.1:%1").arg(relay->port())))
        << log.toStdString();
    EXPECT_EQ(relay->connectionsAccepted(), 1);
}

// A node list may hold meters over the network beside those behind the modem: a modem that is
// lost (its port does not open, it answers nothing) fails its own nodes, not the others.
TEST_F(TcpFixture, AMeterOverTheNetworkIsReadWhenTheModemIsLost) {
    struct Case {
        const char* name;
        std::uint8_t modemPort; // COM5 is the meter's line, no modem; nothing is linked as COM6
        const char* failure;
    };
    for (const Case& c :
         {Case{"the port does not open", 6, "the port did not open"},
          Case{"the modem answers nothing", comPort, "the modem does not answer"}}) {
        SCOPED_TRACE(c.name);
        startConverter();
        auto plan = ReaderFixture::plan(3);
        plan.line.port = c.modemPort;
        plan.modemCheckWait = 300ms;
        plan.retries = 1;
        plan.targets[1] = tcpTarget(2, relay->port());
        plan.choice.clock = true;
        doneReadings.clear();

        const auto result = run(plan);

        EXPECT_EQ(result.exitCode, 1) << log.toStdString();
        ASSERT_EQ(doneReadings.size(), 3) << log.toStdString();
        for (const auto& reading : doneReadings) {
            if (reading.target.node == 2) {
                EXPECT_TRUE(reading.ok()) << reading.failures.join("; ").toStdString();
                EXPECT_EQ(reading.serial, 812);
            } else {
                EXPECT_EQ(reading.failures.join("; ").toStdString(), c.failure)
                    << reading.target.node;
            }
        }
        EXPECT_EQ(relay->connectionsAccepted(), 1);
        EXPECT_TRUE(log.contains(QLatin1String("1 of 3 read"))) << log.toStdString();
        relay.reset();
        simulator.reset();
    }
}

TEST_F(TcpFixture, AConnectionLostMidReadFailsTheNodeAndWritesNoBlock) {
    startConverter();
    auto plan = ReaderFixture::plan();
    plan.targets = {tcpTarget(1, relay->port())};
    plan.choice.monthly = true;
    plan.choice.monthlyMonth = QDate(2024, 4, 1);
    bool dropped = false;
    const auto result = run(plan, [&] {
        // The converter loses its network once the connection start has been answered.
        if (!dropped && simulator->requestCount() >= 8) {
            dropped = true;
            relay->dropConnection();
        }
        return false;
    });

    EXPECT_EQ(result.exitCode, 1);
    ASSERT_TRUE(dropped);
    ASSERT_EQ(doneReadings.size(), 1);
    EXPECT_EQ(doneReadings[0].failures, QStringList{"the line was lost: the connection closed"});
    EXPECT_FALSE(doneReadings[0].monthlyComplete);
    EXPECT_TRUE(arcFile("812D2024_05_17_12_30_mes.txt").isEmpty());
}

} // namespace
