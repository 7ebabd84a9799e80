/*
 * Checks how a program tells that its output goes to the systemd journal and how it marks lines
 * for it. JOURNAL_STREAM holds a device and an inode, and output counts as the journal only if the
 * open file has both. The parsing is tested with fixed numbers first, then the whole check with
 * real temporary files. The last test covers the priority prefix put before each line of a
 * message.
 */
#include "platform/journal_priority.h"

#include <QTemporaryFile>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace {

using platform::LogPriority;

TEST(JournalStream, NamesOnlyItsOwnDeviceAndInode) {
    // The stream at device 64769, inode 1234567.
    const std::uint64_t device = 64769;
    const std::uint64_t inode = 1234567;
    // The value must be two plain decimal numbers with one colon between them and nothing else.
    // They are compared as numbers, so leading zeros are accepted, while 0xfd01 is refused
    // although it equals 64769. 18446744073709551616 is one more than 64 bits hold and must be
    // refused, not wrapped to 0.
    const struct {
        const char* name;
        const char* value; // JOURNAL_STREAM, null when unset
        bool journal;
    } cases[] = {
        {"unset", nullptr, false},
        {"matching", "64769:1234567", true},
        {"other inode", "64769:1234568", false},
        {"other device", "64770:1234567", false},
        {"swapped", "1234567:64769", false},
        {"empty", "", false},
        {"no colon", "647691234567", false},
        {"no device", ":1234567", false},
        {"no inode", "64769:", false},
        {"trailing text", "64769:1234567x", false},
        {"trailing colon", "64769:1234567:", false},
        {"blank", "64769: 1234567", false},
        {"sign", "+64769:1234567", false},
        {"negative", "-64769:1234567", false},
        {"hexadecimal", "0xfd01:1234567", false},
        {"beyond 64 bits", "64769:18446744073709551616", false},
        {"leading zeros", "064769:01234567", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::journalStreamNames(c.value, device, inode), c.journal) << c.name;
    // The largest 64-bit number is still accepted, and so is an inode of 0.
    EXPECT_TRUE(platform::journalStreamNames("18446744073709551615:0", UINT64_MAX, 0));
}

// The variable against a real open file: named, it is the journal; another file is not.
class JournalStreamOfFile : public testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("JOURNAL_STREAM");
        // Copied at once, because a later setenv may invalidate the pointer from getenv. An empty
        // optional keeps "unset" apart from "set but empty", so that TearDown can restore either.
        saved = old ? std::optional<std::string>(old) : std::nullopt;
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(other.open());
    }
    void TearDown() override {
        if (saved)
            ::setenv("JOURNAL_STREAM", saved->c_str(), 1);
        else
            ::unsetenv("JOURNAL_STREAM");
    }
    // Builds the value in the form the variable has, device and inode in decimal, from the open
    // file itself.
    static std::string streamOf(int fd) {
        struct stat status {};
        EXPECT_EQ(::fstat(fd, &status), 0);
        return std::to_string(status.st_dev) + ':' + std::to_string(status.st_ino);
    }

    std::optional<std::string> saved;
    QTemporaryFile file;
    QTemporaryFile other;
};

TEST_F(JournalStreamOfFile, IsTheJournalOnlyWhenTheVariableNamesIt) {
    const int fd = static_cast<int>(file.handle());
    ::unsetenv("JOURNAL_STREAM");
    EXPECT_FALSE(platform::isJournalStream(fd));
    ::setenv("JOURNAL_STREAM", streamOf(fd).c_str(), 1);
    EXPECT_TRUE(platform::isJournalStream(fd));
    EXPECT_FALSE(platform::isJournalStream(static_cast<int>(other.handle())));
    // A descriptor that is not open gives false even while the variable names a real file.
    EXPECT_FALSE(platform::isJournalStream(-1));
    ::setenv("JOURNAL_STREAM", (streamOf(fd) + "junk").c_str(), 1);
    EXPECT_FALSE(platform::isJournalStream(fd));
}

TEST(JournalPriority, PrefixesEveryLine) {
    // The numbers are the syslog levels: 3 error, 4 warning and 6 information. A newline at the
    // very end starts no new line, so "a\n" gets one prefix, but an empty line in the middle gets
    // its own. Empty text still gives one prefix, and a prefix already in the text is kept as
    // ordinary text.
    const struct {
        LogPriority priority;
        QString text;
        QString expected;
    } cases[] = {
        {LogPriority::Error, QStringLiteral("node 3: FAILED"), QStringLiteral("<3>node 3: FAILED")},
        {LogPriority::Warning, QStringLiteral("hang-up"), QStringLiteral("<4>hang-up")},
        {LogPriority::Info, QStringLiteral("2 of 2 read"), QStringLiteral("<6>2 of 2 read")},
        {LogPriority::Info, QString(), QStringLiteral("<6>")},
        {LogPriority::Error, QStringLiteral("a\nb"), QStringLiteral("<3>a\n<3>b")},
        {LogPriority::Error, QStringLiteral("a\n"), QStringLiteral("<3>a\n")},
        {LogPriority::Warning, QStringLiteral("a\n\nb"), QStringLiteral("<4>a\n<4>\n<4>b")},
        {LogPriority::Info, QStringLiteral("<5>text"), QStringLiteral("<6><5>text")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::withJournalPriority(c.priority, c.text), c.expected)
            << c.text.toStdString();
}

} // namespace
