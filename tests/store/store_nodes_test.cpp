// The reader may call the nodes the store already knows: each name and phone entry once,
// a host:port entry as a meter read over TCP, the direct line left out.

#include "store_fixture.h"
#include "store_records.h"
#include "vq530read/store_nodes.h"

namespace {

class StoreNodes : public StoreFixture {};

store::MeterRead nodeRead(int node, const QString& name, const QString& phone) {
    store::MeterRead read;
    read.program = QStringLiteral("vq530read");
    read.call = node != 0;
    read.node = node;
    read.nodeName = name;
    read.nodePhone = phone;
    read.started = store_records::at(17, 1);
    read.serial = 812;
    return read;
}

TEST_P(StoreNodes, EachCalledNodeOnceUnderItsLowestNumberAndTcpEntriesAsSuch) {
    {
        auto db = openStore();
        ASSERT_TRUE(db);
        const QList<store::MeterRead> reads = {
            nodeRead(0, {}, {}), // the direct line
            nodeRead(3, "Котельная", "ATD+79001234567"),
            nodeRead(1, "Котельная", "ATD+79001234567"), // the same node from another list
            nodeRead(2, "Насосная", "10.0.0.5:4001"),
            nodeRead(2, "Насосная", "ATD+79007654321"), // its phone entry changed
        };
        for (const auto& read : reads)
            ASSERT_TRUE(db->write(read).ok);
    }
    QString problem;
    const auto list = vq530read::nodesFromStore(location, &problem);
    ASSERT_TRUE(list) << problem.toStdString();
    ASSERT_EQ(list->targets.size(), 3);
    EXPECT_EQ(list->targets[0].node, 1);
    EXPECT_EQ(list->targets[0].name, "Котельная");
    EXPECT_EQ(list->targets[0].phone, "ATD+79001234567");
    EXPECT_EQ(list->targets[1].node, 2);
    EXPECT_EQ(list->targets[1].tcpHost, "10.0.0.5");
    EXPECT_EQ(list->targets[1].tcpPort, 4001);
    EXPECT_EQ(list->targets[1].phone, QString());
    EXPECT_EQ(list->targets[2].phone, "ATD+79007654321");
    for (const auto& target : list->targets)
        EXPECT_EQ(target.fault, QString());
}

TEST_P(StoreNodes, AStoreWithoutNodesIsOneLine) {
    openStore(); // the schema, no node
    QString problem;
    EXPECT_FALSE(vq530read::nodesFromStore(location, &problem));
    EXPECT_TRUE(problem.contains("knows no nodes yet")) << problem.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, StoreNodes, testing::Values(Engine::Sqlite, Engine::Postgres),
                         engineName);

} // namespace
