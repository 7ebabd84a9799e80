/*
 * Checks how drive C paths and COM port numbers become host paths, and how ReportFile writes
 * through them. The environment variable VQ530_PREFIX steers all of it and belongs to the whole
 * process: PrefixFixture points it at a temporary folder and unsets it afterwards, while the
 * HostPaths tests handle it themselves. A ReportFile has to be bound to a name and created before
 * it takes lines.
 */
#include "platform/cp1251.h"
#include "platform/errors.h"
#include "platform/host_paths.h"
#include "platform/report_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class PrefixFixture : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(prefix.isValid());
        qputenv("VQ530_PREFIX", prefix.path().toUtf8());
    }
    void TearDown() override { qunsetenv("VQ530_PREFIX"); }
    // The marker tells a file that cannot be opened from one that is empty.
    QByteArray contentOf(const QString& hostPath) {
        QFile file(hostPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QTemporaryDir prefix;
};

TEST_F(PrefixFixture, DriveCAndComPortsLiveUnderThePrefix) {
    EXPECT_EQ(
        platform::hostPathOf(QStringLiteral("c:\\vq530_4\\arc\\812D2024_03_05_14_07_par.txt")),
        prefix.path() + "/drive_c/vq530_4/arc/812D2024_03_05_14_07_par.txt");
    EXPECT_EQ(platform::hostPathOf(QStringLiteral("C:\\vq530_4\\gsm_csd.ini")),
              prefix.path() + "/drive_c/vq530_4/gsm_csd.ini");
    // Without a link, COM n is ttyS(n - 1), so this check has to come before the link is made.
    EXPECT_EQ(platform::comPortDevice(3), QStringLiteral("/dev/ttyS2"));
    QDir().mkpath(prefix.path() + "/dosdevices");
    QFile::link("/dev/null", prefix.path() + "/dosdevices/com3");
    // The link's own path comes back, not the /dev/null it leads to.
    EXPECT_EQ(platform::comPortDevice(3), prefix.path() + "/dosdevices/com3");
}

TEST(HostPaths, DefaultPrefixIsInTheHomeFolder) {
    qunsetenv("VQ530_PREFIX");
    EXPECT_EQ(platform::prefixRoot(), QDir::homePath() + "/.vq530");
}

// A relative prefix is the folder it names from the current one, and every path made of it says
// so: a service's instance file that sets VQ530_PREFIX=~/.vq530 (systemd expands no "~") looks
// in /~/.vq530, and its messages must not name the vq530 user's ~/.vq530 instead.
TEST(HostPaths, ARelativePrefixIsNamedFromTheCurrentFolder) {
    const QString here = QDir::currentPath();
    const struct {
        const char* prefix;
        QString root;
    } cases[] = {
        {"demo", here + "/demo"},
        {"~/.vq530", here + "/~/.vq530"},
        {"./a/../b/", here + "/b"},
        {"/var/lib/vq530/", "/var/lib/vq530"},
    };
    // The prefix is looked up afresh on each call, so one process can go through all the cases.
    // Dot segments and a closing slash drop out: "./a/../b/" ends as "/b" under the current
    // folder.
    for (const auto& each : cases) {
        qputenv("VQ530_PREFIX", each.prefix);
        EXPECT_EQ(platform::prefixRoot().toStdString(), each.root.toStdString()) << each.prefix;
        EXPECT_EQ(platform::hostPathOf(QStringLiteral("c:\\vq530_4\\gsm_csd.ini")).toStdString(),
                  (each.root + "/drive_c/vq530_4/gsm_csd.ini").toStdString())
            << each.prefix;
    }
    qunsetenv("VQ530_PREFIX");
}

TEST_F(PrefixFixture, ReportFileWritesCp1251LinesAndAppends) {
    QDir().mkpath(prefix.path() + "/drive_c/vq530_4/arc");
    const QString name = QStringLiteral("c:\\vq530_4\\arc\\1D_par.txt");
    platform::ReportFile file;
    file.bind(name);
    file.create();
    file.writeLine(QStringLiteral("Отчетный день"));
    file.writeLine(QString());
    file.close();
    EXPECT_FALSE(file.isOpen());
    file.create(); // the same name again: appended, never truncated
    file.writeLine(QStringLiteral("№2"));
    // Read while the file is still open, so each line must have reached it without waiting for
    // close().
    EXPECT_EQ(contentOf(file.hostPath()),
              platform::toCp1251(QStringLiteral("Отчетный день\r\n\r\n№2\r\n")));
    file.close();
    file.close(); // harmless
}

TEST_F(PrefixFixture, ReportFileFailuresRaiseIoErrors) {
    platform::ReportFile file;
    EXPECT_THROW(file.writeLine(QStringLiteral("x")), platform::IoError);
    file.bind(QStringLiteral("c:\\vq530_4\\arc\\x_par.txt")); // the folder does not exist
    try {
        file.create();
        FAIL() << "created without its folder";
    } catch (const platform::IoError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("x_par.txt"))) << e.message().toStdString();
    }
    EXPECT_FALSE(QDir(prefix.path() + "/drive_c").exists()); // folders are never created
    // A failed create() leaves the file closed, so writing still throws as it did before bind().
    EXPECT_THROW(file.writeLine(QStringLiteral("x")), platform::IoError);
}

} // namespace
