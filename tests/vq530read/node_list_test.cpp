// A node list names any number of nodes; every row it cannot use is named with its file and
// line, and the run goes on with the others.
#include "meter/gsm/node_directory.h"
#include "reader_fixture.h"
#include "vq530read/node_list.h"
#include "vq530read/read_options.h"

#include <QCommandLineParser>
#include <chrono>

namespace {

using namespace std::chrono_literals;

// No such file is opened in the tests that pass bytes; the name only serves to be quoted in the
// messages.
const QString fileName = QStringLiteral("nodes.csv");
const QByteArray header = "name,phone,address,group\r\n";

// One row of a list and what must become of it: a node that can be called, or one with a fault.
struct RowCase {
    const char* what;
    QByteArray row;
    // The one target the row gives.
    QString name;
    // Left empty in the faulty rows, where neither it nor the address is compared.
    QString phone;
    // Empty means the row gives no address and the one from --address is used. It has to be
    // optional because 0 is an address like any other.
    std::optional<std::uint8_t> address;
    QString fault; // empty: the row can be called
};

class NodeListRows : public testing::TestWithParam<RowCase> {};

TEST_P(NodeListRows, EachRowIsItsNodeOrNamedWithItsLineAndWhy) {
    const RowCase& c = GetParam();
    // The row under test is the second row, on line 3, after a good first row.
    QString problem;
    const auto list = vq530read::nodeListFromBytes(
        header + "First,ATD+79000000001,,north\r\n" + c.row + "\r\n", fileName, &problem);
    ASSERT_TRUE(list) << problem.toStdString();
    // A row that cannot be used still takes its place and its node number, so the rows after it
    // keep theirs.
    ASSERT_EQ(list->targets.size(), 2);
    EXPECT_EQ(list->targets[0].node, 1);
    EXPECT_EQ(list->targets[0].fault, QString());
    EXPECT_EQ(list->targets[0].group, "north"); // its modem group, trimmed
    const vq530read::ReadTarget& target = list->targets[1];
    EXPECT_EQ(target.node, 2);
    // A faulty row keeps its name as far as it could be split: the unquoted "Pump, hall 2" leaves
    // "Pump", while a broken quote or a line that is not UTF-8 leaves none.
    EXPECT_EQ(target.name, c.name);
    if (c.fault.isEmpty()) {
        EXPECT_EQ(target.fault, QString());
        EXPECT_EQ(target.phone, c.phone);
        EXPECT_EQ(target.address, c.address);
    } else {
        EXPECT_EQ(target.fault, QStringLiteral("nodes.csv line 3: ") + c.fault);
    }
}

// The addresses cover both ends of the range, 0 and 255, and 256 just past it. A bare number gets
// ATD in front and loses the spaces around it, whereas a whole dial command stays as written,
// small letters included. Rows with a colon in the phone field are judged as host:port, so their
// faults speak of the port, the brackets or the host.
INSTANTIATE_TEST_SUITE_P(
    Cases, NodeListRows,
    testing::Values(
        RowCase{"whole dial command and an address",
                "Boiler,ATD+79001234567,7,north",
                "Boiler",
                "ATD+79001234567",
                7,
                {}},
        RowCase{"a number is dialled with ATD, empty address is --address",
                "Котельная №2, +79001234567 ,,",
                "Котельная №2",
                "ATD+79001234567",
                {},
                {}},
        RowCase{"address 0 is an address", "A,atdt5551234,0,", "A", "atdt5551234", 0, {}},
        RowCase{"quoted fields with a comma and doubled quotes",
                R"("Pump ""East"", hall 2","ATD+7900",255,"g, 1")",
                "Pump \"East\", hall 2",
                "ATD+7900",
                255,
                {}},
        RowCase{"missing phone", "NoPhone,,3,", "NoPhone", {}, {}, "no phone"},
        RowCase{"address out of range",
                "Far,ATD1,256,",
                "Far",
                {},
                {},
                "the address \"256\" is not a whole number from 0 to 255"},
        RowCase{"address not a number",
                "Far,ATD1,x7,",
                "Far",
                {},
                {},
                "the address \"x7\" is not a whole number from 0 to 255"},
        RowCase{"too few fields",
                "Short,ATD1",
                "Short",
                {},
                {},
                "too few fields: 2 where the header has 4"},
        RowCase{"an unquoted comma gives too many fields",
                "Pump, hall 2,ATD1,3,",
                "Pump",
                {},
                {},
                "too many fields: 5 where the header has 4 (a comma inside a field needs "
                "quotes)"},
        RowCase{"host:port with a port out of range",
                "Net,10.0.0.5:65536,,",
                "Net",
                {},
                {},
                "\"10.0.0.5:65536\" is not a host:port entry: the port is not a whole number "
                "from 1 to 65535"},
        RowCase{"IPv6 address without brackets",
                "Net,fd00::5:4001,,",
                "Net",
                {},
                {},
                "\"fd00::5:4001\" is not a host:port entry: an IPv6 address goes in brackets, as "
                "[fd00::5]:4001"},
        RowCase{"host:port without a host",
                "Net,:4001,,",
                "Net",
                {},
                {},
                "\":4001\" is not a host:port entry: no host"},
        RowCase{"unclosed quote",
                "\"Open,ATD1,,",
                {},
                {},
                {},
                "a quoted field is not closed on its line"},
        RowCase{"text after a closing quote",
                "\"A\"b,ATD1,,",
                {},
                {},
                {},
                "text after a quoted field's closing quote"},
        RowCase{"control character in the phone",
                "Ctl,\"ATD1\tX\",,",
                "Ctl",
                {},
                {},
                "the phone holds a control character"},
        RowCase{"not UTF-8", "\xCA\xEE\xF2,ATD1,,", {}, {}, {}, "the line is not UTF-8"}),
    [](const testing::TestParamInfo<RowCase>& info) {
        // The description becomes the test's name, with an underscore for each character a name
        // may not hold. Two descriptions that differ only in such characters would give the same
        // name, which the test library refuses.
        std::string name;
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can have.
        for (const char* p = info.param.what; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// The phone column holds the network address here. The brackets around an IPv6 address only
// separate it from the port and are not part of the host; spaces around the entry are dropped.
TEST(NodeList, HostPortRowsAreMetersReadOverTcp) {
    QString problem;
    const auto list = vq530read::nodeListFromBytes(header + "A,10.0.0.5:4001,,\r\n"
                                                            "B,[fd00::5]:502,9,\r\n"
                                                            "C, meter.example:4001 ,,\r\n",
                                                   fileName, &problem);
    ASSERT_TRUE(list) << problem.toStdString();
    // One entry per row, in the order of the rows; an empty address again stands for the one from
    // --address.
    const struct {
        QString host;
        std::uint16_t port;
        std::optional<std::uint8_t> address;
    } expected[] = {{"10.0.0.5", 4001, {}}, {"fd00::5", 502, 9}, {"meter.example", 4001, {}}};
    ASSERT_EQ(list->targets.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const auto& target = list->targets[i];
        EXPECT_EQ(target.fault, QString());
        EXPECT_EQ(target.phone, QString()); // no call: the modem is not used
        EXPECT_EQ(target.tcpHost, expected[i].host);
        EXPECT_EQ(target.tcpPort, expected[i].port);
        EXPECT_EQ(target.address, expected[i].address);
    }
}

// Unlike a bad row, which costs one node, these faults refuse the whole list: no targets come
// back, only one message with the file's name.
TEST(NodeList, AListWithoutHeaderOrNodesIsRefusedInOneLine) {
    // A header must have the name and phone columns, each once: a missing phone and a doubled
    // phone are both refused. The header is also what tells a list from a bare row of data, and
    // lines holding just spaces do not count as nodes.
    const struct {
        QByteArray bytes;
        QString problem;
    } cases[] = {
        {"", "node list nodes.csv: the file is empty: no header row \"name,phone,address,group\""},
        {header, "node list nodes.csv: no node under the header row"},
        {header + "\r\n  \r\n", "node list nodes.csv: no node under the header row"},
        {"Boiler,ATD+79001234567,7,\r\n",
         "node list nodes.csv: line 1 is not the header row \"name,phone,address,group\""},
        {"name,address\r\nA,1\r\n",
         "node list nodes.csv: line 1 is not the header row \"name,phone,address,group\""},
        {"name,phone,phone\r\nA,1,2\r\n",
         "node list nodes.csv: line 1 is not the header row \"name,phone,address,group\""},
    };
    for (const auto& c : cases) {
        QString problem;
        EXPECT_FALSE(vq530read::nodeListFromBytes(c.bytes, fileName, &problem)) << c.bytes.data();
        EXPECT_EQ(problem, c.problem) << c.bytes.data();
    }
}

TEST(NodeList, HeaderColumnsInAnyOrderWithABomAndBlankLinesBetweenRows) {
    QString problem;
    // The mark in front of the first column must not become part of its name, and the column names
    // are matched without regard to case or spaces. Address and group may be left out, and line
    // feeds alone end the rows.
    const auto list = vq530read::nodeListFromBytes(
        "\xEF\xBB\xBF Phone , NAME\n+7901,A\n\n+7902,B\n", fileName, &problem);
    ASSERT_TRUE(list) << problem.toStdString();
    ASSERT_EQ(list->targets.size(), 2);
    EXPECT_EQ(list->targets[1].node, 2); // blank lines are no rows
    EXPECT_EQ(list->targets[1].name, "B");
    EXPECT_EQ(list->targets[1].phone, "ATD+7902");
    EXPECT_FALSE(list->targets[1].address);
}

// More nodes than the 255 the node file can hold, which is the reason to use a list.
TEST(NodeList, ThreeHundredRowsAreThreeHundredNodes) {
    QByteArray bytes = header;
    // The address wraps to stay within a byte: row 255 has 255, row 256 has 0 and row 300 has 44.
    // The phone is 100000000 plus the row, so row 300 ends as 79100000300.
    for (int row = 1; row <= 300; ++row)
        bytes += "Node " + QByteArray::number(row) + ",ATD+79" +
                 QByteArray::number(100000000 + row) + "," + QByteArray::number(row % 256) +
                 ",g\r\n";
    QString problem;
    const auto list = vq530read::nodeListFromBytes(bytes, fileName, &problem);
    ASSERT_TRUE(list) << problem.toStdString();
    ASSERT_EQ(list->targets.size(), 300);
    for (int i = 0; i < 300; ++i) {
        // Number, phone and address all follow from the row, so a skipped or doubled row would
        // show at the first index after it.
        const vq530read::ReadTarget& target = list->targets[i];
        EXPECT_EQ(target.node, i + 1);
        EXPECT_EQ(target.fault, QString());
        EXPECT_EQ(target.address, std::optional<std::uint8_t>((i + 1) % 256));
    }
    EXPECT_EQ(list->targets[299].name, "Node 300");
    EXPECT_EQ(list->targets[299].phone, "ATD+79100000300");
}

// This one goes to the disk. A missing file and a directory in place of a file get different
// reasons, and the message holds the path as it was given.
TEST(NodeList, AFileThatCannotBeReadIsNamed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString problem;
    EXPECT_FALSE(vq530read::loadNodeList(dir.path() + "/none.csv", &problem));
    EXPECT_EQ(problem, "node list " + dir.path() + "/none.csv cannot be read: no such file");
    EXPECT_FALSE(vq530read::loadNodeList(dir.path(), &problem));
    EXPECT_EQ(problem, "node list " + dir.path() + " cannot be read: it is not a regular file");
}

// Runs the arguments through the same options and plan building as the program, with a fixed date;
// on a refusal the result is empty and the error is set. It also checks that the node file is
// wanted exactly when no --node-list is given.
std::optional<vq530read::ReadPlan> planOf(QStringList arguments, const gsm::NodeDirectory& nodes,
                                          QString* error) {
    QCommandLineParser parser;
    parser.addOptions(vq530read::vq530readOptions());
    // The parser takes the first argument for the program's name and would otherwise swallow the
    // first option.
    arguments.prepend(QStringLiteral("vq530read"));
    // A non-fatal check, since a fatal one cannot be used in a function that returns a value.
    EXPECT_TRUE(parser.parse(arguments)) << parser.errorText().toStdString();
    EXPECT_EQ(vq530read::wantsNodeFile(parser), !arguments.contains("--node-list"));
    return vq530read::readPlanFrom(parser, QDate(2024, 5, 17), &nodes, error);
}

// A node file in memory with a phone entry for every node counted, also beyond 255, so that the
// limit alone decides who is called.
gsm::NodeDirectory nodeFileOf(int count) {
    QByteArray bytes = "[baza]\r\nkol_uzlov=" + QByteArray::number(count) + "\r\n";
    for (int node = 1; node <= count; ++node)
        bytes += "tel_" + QByteArray::number(node) + "=ATD+7900000000" + QByteArray::number(node) +
                 "\r\n";
    return gsm::nodeDirectoryFromBytes(bytes);
}

TEST(NodeList, ComesAloneAndReadsOverTheModem) {
    QString error;
    // The plan only carries the file's name: the list is not opened here, so it need not exist,
    // and no node file is needed either.
    const auto plan = planOf({"--port", "5", "--node-list", "nodes.csv"}, {}, &error);
    ASSERT_TRUE(plan) << error.toStdString();
    EXPECT_TRUE(plan->viaModem);
    EXPECT_EQ(plan->nodeListFile, "nodes.csv");
    EXPECT_TRUE(plan->targets.isEmpty()); // given once the list is read

    // The node file passed here has both nodes, so the clash of the options is the sole reason
    // left for refusing.
    for (const QStringList& other : {QStringList{"--node", "1"}, QStringList{"--all-nodes"}}) {
        // Cleared so that a message from the round before cannot pass for this one's.
        error.clear();
        EXPECT_FALSE(planOf(QStringList{"--port", "5", "--node-list", "nodes.csv"} + other,
                            nodeFileOf(2), &error));
        EXPECT_EQ(error, "Give either --node-list or --node/--all-nodes, not both.");
    }
}

// Too many nodes is a notice and not an error: the plan is still made, for nodes 1 to 255. Exactly
// 255 is within the limit and gives no notice.
TEST(NodeList, ANodeFileOfMoreThan255NodesNamesTheNodesNotCalled) {
    QString error;
    const auto plan = planOf({"--port", "5", "--all-nodes"}, nodeFileOf(300), &error);
    ASSERT_TRUE(plan) << error.toStdString();
    EXPECT_EQ(plan->targets.size(), 255);
    EXPECT_EQ(plan->notices,
              QStringList{"the node file c:\\vq530_4\\gsm_csd.ini counts 300 nodes (kol_uzlov), "
                          "but holds at most 255: nodes 256 to 300 are not called; give a node "
                          "list (--node-list) for more"});
    const auto within = planOf({"--port", "5", "--all-nodes"}, nodeFileOf(255), &error);
    // A plan must be there before its notices are looked at, as reading an empty optional is
    // undefined.
    ASSERT_TRUE(within);
    EXPECT_TRUE(within->notices.isEmpty());
}

// Takes a list through a whole run: row 2 has an address out of range and must be reported without
// a dial, while rows 1 and 3 are read.
TEST_F(ReaderFixture, ANodeListRunCallsTheGoodRowsAtTheirAddressesAndNamesTheBadOne) {
    startSimulator(modemOptions(100));
    QString problem;
    const auto list = vq530read::nodeListFromBytes(header + "A,ATD+79000000001,,\r\n"
                                                            "B,ATD+79000000002,300,\r\n"
                                                            "C,+79000000003,7,\r\n",
                                                   fileName, &problem);
    ASSERT_TRUE(list) << problem.toStdString();
    // Starts without targets of its own, since they come from the list; the other settings are
    // those of the fixture.
    auto plan = ReaderFixture::plan(0);
    plan.viaModem = true;
    plan.targets = list->targets;
    plan.escapeGuard = 100ms;
    plan.retries = 1; // the bad row gets no retry: there is nothing to try
    plan.choice.clock = true;

    const auto result = run(plan);

    // One node that could not be read is enough for 1, although the other two were.
    EXPECT_EQ(result.exitCode, 1);
    const QString fault =
        "nodes.csv line 3: the address \"300\" is not a whole number from 0 to 255";
    EXPECT_TRUE(log.contains(fault + "; node 2 (B) is not called")) << log.toStdString();
    EXPECT_TRUE(log.contains("failed: node 2 (B): " + fault)) << log.toStdString();
    EXPECT_TRUE(log.contains("2 of 3 read")) << log.toStdString();
    EXPECT_FALSE(log.contains("retry round")) << log.toStdString();
    // The modem is greeted once for the run, then each call is a dial, the escape and the hang-up.
    // Nothing is dialled between the first and the third row, and the third row's bare number has
    // got its ATD.
    EXPECT_EQ(simulator->modemCommands(),
              (std::vector<std::string>{"AT", "ATD+79000000001", "+++", "ATH", "ATD+79000000003",
                                        "+++", "ATH"}));
    ASSERT_EQ(doneReadings.size(), 3);
    // The readings are in the order they were finished, not that of the list: node 2 first, then
    // the two nodes that were called.
    EXPECT_EQ(doneReadings[0].target.node, 2); // named at once, before any call
    EXPECT_EQ(doneReadings[0].failures, QStringList{fault});
    EXPECT_TRUE(doneReadings[1].ok() && doneReadings[2].ok());
    // Node 1's meter is asked at --address (1), node 3's at its own address 7.
    const auto requests = simulator->requests();
    // 2 x (6 + 1) = 14; a request to the bad row's meter or a repeated one would change the count.
    ASSERT_EQ(requests.size(), 14u); // the connection start's six and the clock, per node
    // The second byte of a request is the meter's address: requests 0 to 6 belong to the first
    // call and 7 to 13 to the second.
    for (std::size_t i = 0; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].bytes[1], i < 7 ? 1 : 7) << i;
}

// Here just node 1 is asked for, yet the notice about the nodes beyond 255 still appears, because
// it is about the file and not about the nodes chosen.
TEST_F(ReaderFixture, ANodeFileOfMoreThan255NodesIsNamedInTheRunLog) {
    startSimulator(modemOptions(100));
    QString error;
    auto plan = planOf({"--port", "5", "--node", "1", "--read", "clock", "--escape-guard", "100",
                        "--retries", "0"},
                       nodeFileOf(300), &error);
    ASSERT_TRUE(plan) << error.toStdString();
    const auto result = run(*plan);
    // A notice does not count as a failure: the one node asked for was read, so the run ends with
    // 0.
    EXPECT_EQ(result.exitCode, 0) << log.toStdString();
    // The notice has to be the very start of the log, ahead of any line about a call.
    EXPECT_TRUE(log.startsWith("the node file c:\\vq530_4\\gsm_csd.ini counts 300 nodes "
                               "(kol_uzlov), but holds at most 255: nodes 256 to 300 are not "
                               "called"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("1 of 1 read")) << log.toStdString();
}

} // namespace
