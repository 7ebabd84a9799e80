// What a user is told when a COM port will not open: the device path and the reason, from the
// machine as it is (links, lock files, the device node), on pseudo-terminals.

#include "common/pty_pair.h"
#include "platform/host_paths.h"
#include "platform/port_problem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::PortFault;

// Gives each test a prefix folder of its own with an empty dosdevices, so the ports mapped there
// are just those the test maps with link(). diagnosePort() then judges what the test has laid out:
// a dangling link, a lock file, or a pseudo-terminal with changed access.
class PortProblemTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Qt allows one application object per process, so an existing one is kept. The object
        // holds on to argc and argv, which is why they are static and outlive this function.
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_platform";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
    }
    void SetUp() override {
        ASSERT_TRUE(prefix.isValid());
        qputenv("VQ530_PREFIX", prefix.path().toUtf8());
        QDir().mkpath(prefix.path() + QStringLiteral("/dosdevices"));
    }
    void TearDown() override { qunsetenv("VQ530_PREFIX"); }

    // Maps a COM port by a symbolic link and returns the link's path. The target need not exist,
    // which is how an unplugged adapter is imitated. QFile::link() does not replace an existing
    // name, so a test can map each port number once.
    QString link(int com, const QString& target) const {
        const QString path = prefix.path() + QStringLiteral("/dosdevices/com%1").arg(com);
        EXPECT_TRUE(QFile::link(target, path));
        return path;
    }

    QTemporaryDir prefix;
};

TEST_F(PortProblemTest, UnpluggedAdapterIsMissingAndNamesTheLinkAndItsTarget) {
    const QString target = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_no-such-adapter");
    const QString mapped = link(3, target);
    const platform::PortProblem problem = platform::diagnosePort(3);
    EXPECT_EQ(problem.fault, PortFault::Missing);
    // The two paths differ when a link is followed: mappedPath is the link in dosdevices,
    // devicePath what it points to, even though nothing exists there.
    EXPECT_EQ(problem.mappedPath, mapped);
    EXPECT_EQ(problem.devicePath, target);
    EXPECT_EQ(platform::portProblemRussian(problem),
              QStringLiteral("COM3: устройства нет (адаптер не подключен?) — ") + target);
    const QString english = platform::portProblemEnglish(problem);
    // Only the start is compared; the advice that follows is checked in the next test.
    EXPECT_TRUE(english.startsWith(QStringLiteral("COM3 is ") + target +
                                   QStringLiteral(" (through ") + mapped +
                                   QStringLiteral("), which does not exist")))
        << english.toStdString();
}

// A device named on the command line has no mapping to mend: the advice is the device itself.
TEST_F(PortProblemTest, AMissingDeviceGivenSoIsNotToldToMendTheMapping) {
    const QString target = QStringLiteral("/dev/serial/by-id/usb-no-such-adapter");
    // This mapping leads to a device that exists, so Missing can only come out if the device set
    // below takes precedence over the link.
    link(4, QStringLiteral("/dev/null"));
    platform::setComPortDevice(4, target);
    const platform::PortProblem given = platform::diagnosePort(4);
    // The setting belongs to the process, not the fixture, so it is cleared before the checks and
    // does not carry over into later tests.
    platform::setComPortDevice(4, QString());
    EXPECT_EQ(given.fault, PortFault::Missing);
    EXPECT_EQ(platform::portProblemEnglish(given),
              QStringLiteral("COM4 is ") + target +
                  QStringLiteral(", which does not exist: plug the adapter in, or give the right "
                                 "device, e.g. a name in /dev/serial/by-id/"));
    // Through the mapping, the mapping is what to mend.
    link(5, target);
    EXPECT_TRUE(platform::portProblemEnglish(platform::diagnosePort(5))
                    .contains(QStringLiteral("or link ") + prefix.path() + "/dosdevices/com5"));
}

TEST_F(PortProblemTest, ReportWritesTheEnglishLineOnStderrAndReturnsTheWindowText) {
    const QString target = QStringLiteral("/dev/serial/by-id/usb-no-such-adapter");
    link(7, target);
    // The one call gives two texts: the English line goes to stderr and is caught here, the
    // Russian one is returned.
    testing::internal::CaptureStderr();
    const QString windowText = platform::reportPortProblem(7);
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(windowText,
              QStringLiteral("COM7: устройства нет (адаптер не подключен?) — ") + target);
    const std::string expectedStart = QCoreApplication::applicationName().toStdString() +
                                      ": COM7 is " + target.toStdString() + " (through ";
    // With position 0, rfind() can match only at the very start, so this is a starts-with check.
    EXPECT_EQ(logged.rfind(expectedStart, 0), 0u) << logged;
    EXPECT_EQ(logged.back(), '\n');
}

TEST_F(PortProblemTest, LockFileOfAnotherLiveProgramMakesThePortBusyAndNamesIt) {
    PtyPair pty;
    link(4, QString::fromStdString(pty.devicePath()));
    // A real process is needed, because the expected holder text has both its name and its pid.
    // The 30 seconds are ample for the diagnosis and limit how long it could linger.
    QProcess holder;
    holder.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(holder.waitForStarted());
    const qint64 pid = holder.processId();
    // The UUCP form: the holder's process id, right-aligned in ten places.
    QString name = QString::fromStdString(pty.devicePath()).mid(5);
    // For a device /dev/pts/4, mid(5) has cut "/dev/" and left "pts/4"; this makes it "pts_4" and
    // the lock file /tmp/LCK..pts_4.
    name.replace(u'/', u'_');
    QFile lock(QStringLiteral("/tmp/LCK..") + name);
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(QStringLiteral("%1\n").arg(pid, 10).toLatin1());
    lock.close();

    // The diagnosis is taken while both the lock file and its process exist. Nothing here holds
    // the terminal exclusively, so Busy has to come from the lock file. Both are cleared away
    // before the checks.
    const platform::PortProblem problem = platform::diagnosePort(4);
    lock.remove();
    holder.kill();
    holder.waitForFinished();

    EXPECT_EQ(problem.fault, PortFault::Busy);
    const QString who = QStringLiteral("sleep, pid %1").arg(pid);
    EXPECT_EQ(problem.holder, who);
    EXPECT_EQ(platform::portProblemRussian(problem),
              QStringLiteral("COM4: порт занят другой программой (") + who +
                  QStringLiteral(") — ") + QString::fromStdString(pty.devicePath()));
    EXPECT_TRUE(platform::portProblemEnglish(problem).contains(
        QStringLiteral("which another program holds (") + who + u')'));
}

TEST_F(PortProblemTest, StaleLockFileOfAFinishedProgramIsNoHindrance) {
    PtyPair pty;
    link(4, QString::fromStdString(pty.devicePath()));
    QProcess finished;
    finished.start(QStringLiteral("true"), {});
    ASSERT_TRUE(finished.waitForStarted());
    // Has to be read before waitForFinished(), since a QProcess that is no longer running gives 0.
    const qint64 pid = finished.processId();
    // Waiting also reaps the child. Until then its pid would still exist as a zombie, and the lock
    // file would not be stale yet.
    ASSERT_TRUE(finished.waitForFinished());
    QString name = QString::fromStdString(pty.devicePath()).mid(5);
    name.replace(u'/', u'_');
    QFile lock(QStringLiteral("/tmp/LCK..") + name);
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(QStringLiteral("%1\n").arg(pid).toLatin1());
    lock.close();

    const platform::PortProblem problem = platform::diagnosePort(4);
    lock.remove();
    EXPECT_EQ(problem.fault, PortFault::None);
    EXPECT_TRUE(platform::portProblemEnglish(problem).contains(QStringLiteral("opens now")));
}

// Root opens what it likes, so these two need an ordinary user.
TEST_F(PortProblemTest, DeviceTheUserMayNotOpenIsNotPermitted) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root is never refused";
    PtyPair pty;
    link(5, QString::fromStdString(pty.devicePath()));
    // Mode 0 takes access from the owner as well, so opening fails with EACCES for this user, who
    // owns the terminal and may therefore change its mode.
    ASSERT_EQ(::chmod(pty.devicePath().c_str(), 0), 0);
    const platform::PortProblem problem = platform::diagnosePort(5);
    EXPECT_EQ(problem.fault, PortFault::NotPermitted);
    EXPECT_TRUE(platform::portProblemRussian(problem).contains(QStringLiteral("нет прав")));
}

TEST_F(PortProblemTest, DeviceHeldExclusivelyIsBusy) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root passes an exclusive hold";
    PtyPair pty;
    link(6, QString::fromStdString(pty.devicePath()));
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
    const int holder = ::open(pty.devicePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    // After TIOCEXCL further opens by an ordinary user fail with EBUSY. The descriptor stays open
    // until the diagnosis is done, and no lock file is written, so the fault comes from the open
    // itself.
    ASSERT_EQ(::ioctl(holder, TIOCEXCL), 0);
    const platform::PortProblem problem = platform::diagnosePort(6);
    ::close(holder);
    EXPECT_EQ(problem.fault, PortFault::Busy);
}

TEST(PortFaultOfOpenError, ErrnoReadsAsWhatTheUserCanDo) {
    // Four errors count as a device that is not there, EIO among them. Both permission errors give
    // NotPermitted, and errors without a meaning of their own, such as EINVAL, give Other.
    const struct {
        int error;
        PortFault fault;
    } cases[] = {
        {ENOENT, PortFault::Missing},     {ENXIO, PortFault::Missing},
        {ENODEV, PortFault::Missing},     {EIO, PortFault::Missing},
        {EBUSY, PortFault::Busy},         {EACCES, PortFault::NotPermitted},
        {EPERM, PortFault::NotPermitted}, {EINVAL, PortFault::Other},
        {ELOOP, PortFault::Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::portFaultOfOpenError(c.error), c.fault) << c.error;
}

TEST(PortProblemText, NotPermittedNamesTheGroupToJoinOnlyWhenThereIsOne) {
    // Filled by hand rather than by diagnosePort(), so the texts do not depend on the groups of
    // the machine running the test.
    platform::PortProblem problem;
    problem.fault = PortFault::NotPermitted;
    problem.comPort = 3;
    // With both paths equal the English text has no "(through ...)" part, unlike that of a port
    // reached by a link.
    problem.mappedPath = problem.devicePath = QStringLiteral("/dev/ttyUSB0");
    problem.group = QStringLiteral("dialout");
    EXPECT_EQ(platform::portProblemRussian(problem),
              QStringLiteral("COM3: нет прав на порт, нужна группа dialout — /dev/ttyUSB0"));
    EXPECT_EQ(platform::portProblemEnglish(problem),
              QStringLiteral("COM3 is /dev/ttyUSB0, which this user may not open: join the group "
                             "dialout (sudo adduser $USER dialout) and log in again"));
    // Without a group the whole hint has to go, not just the name. The Russian check looks for the
    // stem "групп", which matches the word with any ending.
    problem.group.clear();
    EXPECT_FALSE(platform::portProblemRussian(problem).contains(QStringLiteral("групп")));
    EXPECT_FALSE(platform::portProblemEnglish(problem).contains(QStringLiteral("group")));
}

} // namespace
