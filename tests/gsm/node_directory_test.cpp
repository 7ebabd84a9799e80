/*
 * Feeds node lists to the directory reader in two ways: as bytes in memory through
 * nodeDirectoryFromBytes, and as files on disk through LoadNodeDirectory. The table of byte cases
 * pins down what the parser accepts, ignores or cuts, and compares nodes by number, with slot 0
 * left empty. The disk tests add what happens before parsing: a path that is absent gives an empty
 * directory silently, while a wrong kind of file or one that is too large gives an empty directory
 * and a message in the caller's string.
 */
#include "meter/gsm/node_directory.h"
#include "platform/cp1251.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One row of the parser's table. The name becomes part of the test's name, so it must be unique
// and made of letters, digits and underscores. An empty list of names or phones checks nothing, so
// a row that expects blanks has to spell them out, as {"A", "", ""} does.
struct NodeFileCase {
    const char* name;
    QByteArray bytes;
    int listedNodes;
    QStringList names;  // nodes 1 to listedNodes, in order (checked only when given)
    QStringList phones; // likewise
};

// The source text is UTF-8, but the parser is given one byte per letter here, so Cyrillic names
// have to be converted first.
QByteArray cp1251(const char* utf8) {
    return platform::toCp1251(QString::fromUtf8(utf8));
}

// Bytes of a literal, NULs included.
template <std::size_t N> QByteArray raw(const char (&text)[N]) {
    // N counts the terminating NUL of the literal, hence N - 1: "ab" has N = 3 and gives 2 bytes.
    // The explicit length matters, since a QByteArray made from a bare pointer stops at the first
    // NUL.
    return QByteArray(text, static_cast<qsizetype>(N - 1));
}

// Announces count nodes but writes entries for the first written of them, so the two can differ.
// manyNodes(2, 2) gives 69 bytes: 21 for the section and the count, then 24 for each node.
QByteArray manyNodes(int count, int written) {
    QByteArray text = "[baza]\r\nkol_uzlov=" + QByteArray::number(count) + "\r\n";
    for (int n = 1; n <= written; ++n)
        text += "tel_" + QByteArray::number(n) + "=ATD" + QByteArray::number(n) + "\r\nname_u" +
                QByteArray::number(n) + "=N" + QByteArray::number(n) + "\r\n";
    return text;
}

class NodeFileBytes : public testing::TestWithParam<NodeFileCase> {};

TEST_P(NodeFileBytes, GiveTheNodesOfTheList) {
    const NodeFileCase& sample = GetParam();
    const gsm::NodeDirectory directory = gsm::nodeDirectoryFromBytes(sample.bytes);
    // ASSERT stops here on a wrong count, so the node by node checks don't bury it under further
    // failures. Element i of a list belongs to node i + 1.
    ASSERT_EQ(directory.listedNodes(), sample.listedNodes);
    EXPECT_TRUE(directory.names[0].isEmpty());
    EXPECT_TRUE(directory.phones[0].isEmpty());
    for (int i = 0; i < sample.names.size(); ++i)
        EXPECT_EQ(directory.names[static_cast<std::size_t>(i + 1)], sample.names[i]) << i + 1;
    for (int i = 0; i < sample.phones.size(); ++i)
        EXPECT_EQ(directory.phones[static_cast<std::size_t>(i + 1)], sample.phones[i]) << i + 1;
}

// The count is read as 2 from 0x2, 10 from $A, 0 from -4 or a word, and 255 from 300. Section and
// key names match in either case, and blanks around keys and values are dropped. In the control
// character row the literal is cut after \x1b and \x00 because a hexadecimal escape takes every
// hexadecimal digit that follows: joined up, \x1b2 would be one escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, NodeFileBytes,
    testing::Values(
        NodeFileCase{"empty", "", 0, {}, {}},
        NodeFileCase{"no_section_baza", "[other]\r\nkol_uzlov=2\r\ntel_1=ATD1\r\n", 0, {}, {}},
        NodeFileCase{"keys_before_any_section", "kol_uzlov=2\r\n[baza]\r\n", 0, {}, {}},
        NodeFileCase{"count_not_a_number", "[baza]\r\nkol_uzlov=two\r\n", 0, {}, {}},
        NodeFileCase{"negative_count", "[baza]\r\nkol_uzlov=-4\r\ntel_1=ATD1\r\n", 0, {}, {}},
        NodeFileCase{"count_3_with_one_node",
                     "[baza]\r\nkol_uzlov=3\r\ntel_1=ATD+79001234567\r\nname_u1=A\r\n",
                     3,
                     {"A", "", ""},
                     {"ATD+79001234567", "", ""}},
        NodeFileCase{"hexadecimal_count_0x", "[baza]\r\nkol_uzlov=0x2\r\n", 2, {"", ""}, {}},
        NodeFileCase{"hexadecimal_count_dollar", "[BAZA]\r\nKOL_UZLOV = $A\r\n", 10, {}, {}},
        NodeFileCase{"phone_without_name",
                     "[baza]\nkol_uzlov=1\ntel_1=ATD+79007654321\n",
                     1,
                     {""},
                     {"ATD+79007654321"}},
        NodeFileCase{"key_order_and_blanks_do_not_matter",
                     "  ; comment\r\n[baza]\r\nname_u2 = B \r\ntel_2=ATD2\r\n kol_uzlov = 2\r\n"
                     "tel_1= ATD1\r\nname_u1=A\r\n",
                     2,
                     {"A", "B"},
                     {"ATD1", "ATD2"}},
        NodeFileCase{"names_in_windows_1251",
                     cp1251("[baza]\r\nkol_uzlov=2\r\nname_u1=Котельная №1\r\nname_u2=ЦТП-2\r\n"),
                     2,
                     {QString::fromUtf8("Котельная №1"), QString::fromUtf8("ЦТП-2")},
                     {}},
        NodeFileCase{"more_than_255_nodes", manyNodes(300, 300), 255, {}, {}},
        NodeFileCase{"a_cr_alone_ends_a_line",
                     "[baza]\rkol_uzlov=1\rtel_1=ATD1\rname_u1=A\r",
                     1,
                     {"A"},
                     {"ATD1"}},
        NodeFileCase{"control_characters_never_reach_the_phone_entry",
                     raw("[baza]\nkol_uzlov=1\ntel_1=ATD1\x1b"
                         "2\x00"
                         "3\x7f\n"),
                     1,
                     {},
                     {"ATD123"}},
        NodeFileCase{"junk_bytes", raw("\x00\xff\x13[\x80\x81]=\n\x01=\x02"), 0, {}, {}}),
    [](const testing::TestParamInfo<NodeFileCase>& info) { return std::string(info.param.name); });

// count keeps the number the file gave, 300, while listedNodes() stops at 255, so loops over the
// slots must use the latter. As a plain TEST it belongs to suite NodeFileBytes, whereas the table
// runs as Cases/NodeFileBytes and needs its own filter.
TEST(NodeFileBytes, NodesBeyondTheLastSlotAreIgnored) {
    const gsm::NodeDirectory directory = gsm::nodeDirectoryFromBytes(manyNodes(300, 300));
    EXPECT_EQ(directory.count, 300);
    EXPECT_EQ(directory.phones[255], "ATD255");
    EXPECT_EQ(directory.names[255], "N255");
}

// The node file is the user's: anything but a regular file of reasonable size reads as none.
class NodeFileOnDisk : public testing::Test {
protected:
    QString path() const { return folder.filePath("gsm_csd.ini"); }
    // The file object closes at the end of this helper, which flushes the bytes before a test
    // loads them.
    void write(const QByteArray& bytes) {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    QTemporaryDir folder;
    QString problem;
};

TEST_F(NodeFileOnDisk, AMissingFileReadsAsEmptyWithoutAWord) {
    EXPECT_EQ(gsm::LoadNodeDirectory(path(), &problem).listedNodes(), 0);
    EXPECT_TRUE(problem.isEmpty());
}

TEST_F(NodeFileOnDisk, ARegularFileIsRead) {
    write("[baza]\r\nkol_uzlov=1\r\ntel_1=ATD1\r\n");
    EXPECT_EQ(gsm::LoadNodeDirectory(path(), &problem).phones[1], "ATD1");
    EXPECT_TRUE(problem.isEmpty());
}

// The folder takes the very name the file should have, so the path exists but can't be read as a
// file.
TEST_F(NodeFileOnDisk, AFolderInsteadOfTheFileIsRefusedWithOneLine) {
    ASSERT_TRUE(QDir(folder.path()).mkdir("gsm_csd.ini"));
    EXPECT_EQ(gsm::LoadNodeDirectory(path(), &problem).listedNodes(), 0);
    EXPECT_TRUE(problem.contains("not a regular file")) << problem.toStdString();
    EXPECT_FALSE(problem.contains('\n'));
}

// The file starts with a valid list of two nodes and is 69 bytes over the limit. A result of 0
// nodes therefore shows that it was refused whole, not cut at 1 MiB and parsed.
TEST_F(NodeFileOnDisk, AFileOverOneMebibyteIsRefused) {
    QByteArray bytes = manyNodes(2, 2);
    bytes.append(QByteArray(1024 * 1024, ';'));
    write(bytes);
    EXPECT_EQ(gsm::LoadNodeDirectory(path(), &problem).listedNodes(), 0);
    EXPECT_TRUE(problem.contains("larger than 1 MiB")) << problem.toStdString();
}

// A check for existence that follows links reports a broken link as absent, which would pass
// silently like a missing file. The message is what tells the two apart.
TEST_F(NodeFileOnDisk, ABrokenLinkIsRefused) {
    ASSERT_TRUE(QFile::link(folder.filePath("nowhere"), path()));
    EXPECT_EQ(gsm::LoadNodeDirectory(path(), &problem).listedNodes(), 0);
    EXPECT_FALSE(problem.isEmpty());
}

// A device reports a size of 0, so the size limit alone would let it through; the kind of file has
// to decide.
TEST_F(NodeFileOnDisk, ADeviceIsNotReadFrom) {
    // A character device would never end, or would block: it is refused before any read.
    EXPECT_EQ(gsm::LoadNodeDirectory("/dev/zero", &problem).listedNodes(), 0);
    EXPECT_TRUE(problem.contains("not a regular file")) << problem.toStdString();
}

} // namespace
