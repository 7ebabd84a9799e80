// Report files on a disk that refuses them: every block is written whole or not at all, the
// failure names the file and the cause, and nothing of a failed block turns up later.

#include "common/file_size_limit.h"
#include "faults/outcome.h"
#include "platform/cp1251.h"
#include "platform/errors.h"
#include "platform/report_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

const QString reportName = QStringLiteral("c:\\vq530_4\\arc\\812D2024_05_17_13_45_mes.txt");

class ReportFileOnABadDisk : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(prefix.isValid());
        qputenv("VQ530_PREFIX", prefix.path().toUtf8());
        ASSERT_TRUE(QDir().mkpath(arcFolder()));
    }
    void TearDown() override { qunsetenv("VQ530_PREFIX"); }

    QString arcFolder() const { return prefix.path() + "/drive_c/vq530_4/arc"; }
    QString hostFile() const { return arcFolder() + "/812D2024_05_17_13_45_mes.txt"; }
    QByteArray content() const {
        QFile file(hostFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    static QStringList block(const QString& tag, int lines) {
        QStringList block;
        for (int i = 0; i < lines; ++i)
            block << QStringLiteral("Прирост интеграторов %1, строка %2").arg(tag).arg(i);
        return block;
    }
    static QByteArray bytesOf(const QStringList& lines) {
        return platform::toCp1251(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    }
    // The failure of a block: its message, or "" when it did not fail.
    static QString failureOf(platform::ReportFile& file, const QStringList& lines) {
        try {
            file.writeBlock(lines);
        } catch (const platform::IoError& e) {
            return e.message();
        }
        return {};
    }

    QTemporaryDir prefix;
};

TEST_F(ReportFileOnABadDisk, BlockCutOffMidwayLeavesTheFileAsItWasAndIsNeverReplayed) {
    platform::ReportFile file;
    file.bind(reportName);
    file.create();
    const QStringList first = block("A", 9);
    file.writeBlock(first);
    const QByteArray before = content();
    ASSERT_EQ(before, bytesOf(first));

    QString failure;
    {
        // Room for part of the next block only.
        const FileSizeLimit limit(static_cast<rlim_t>(before.size() + 100));
        ASSERT_TRUE(limit.active);
        failure = failureOf(file, block("B", 9));
    }
    EXPECT_TRUE(failure.contains(reportName)) << failure.toStdString();
    EXPECT_TRUE(failure.contains(QStringLiteral("File too large"))) << failure.toStdString();
    EXPECT_TRUE(failure.contains(QStringLiteral("was not written"))) << failure.toStdString();
    EXPECT_EQ(content(), before); // nothing half-written

    // Space again: the next block follows the first, and the failed one never turns up.
    const QStringList third = block("C", 9);
    file.writeBlock(third);
    file.close();
    EXPECT_EQ(content(), bytesOf(first) + bytesOf(third));
    reportOutcome("report file: disk full in the middle of a block", "1 block",
                  "file as before the block, error names file and cause, no replay");
}

TEST_F(ReportFileOnABadDisk, FullDiskRefusesEveryBlockWithTheSystemsReason) {
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), hostFile()));
    platform::ReportFile file;
    file.bind(reportName);
    file.create();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString failure = failureOf(file, block("A", 9));
        EXPECT_TRUE(failure.contains(reportName)) << failure.toStdString();
        EXPECT_TRUE(failure.contains(QStringLiteral("No space left on device")))
            << failure.toStdString();
    }
    file.close();
    reportOutcome("report file: full disk", "3 blocks",
                  "each refused with \"No space left on device\" and the file name");
}

TEST_F(ReportFileOnABadDisk, ReadOnlyFolderRefusesTheFileByName) {
    // Permissions do not bind the super-user, who runs CI; a folder of a read-only file system
    // does.
    ASSERT_TRUE(QFile::setPermissions(arcFolder(), QFile::ReadOwner | QFile::ExeOwner));
    if (geteuid() == 0) {
        ASSERT_TRUE(QDir(arcFolder()).removeRecursively());
        ASSERT_TRUE(QFile::link(QStringLiteral("/sys"), arcFolder()));
    }
    platform::ReportFile file;
    file.bind(reportName);
    try {
        file.create();
        FAIL() << "created in a read-only folder";
    } catch (const platform::IoError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot create file ") + reportName))
            << e.message().toStdString();
    }
    EXPECT_FALSE(file.isOpen());
    EXPECT_THROW(file.writeBlock(block("A", 1)), platform::IoError);
    QFile::setPermissions(arcFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    reportOutcome("report file: read-only folder", "1 file",
                  "refused at creation with the file name, nothing written");
}

} // namespace
