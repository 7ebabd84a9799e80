// One lock per serial device, whatever path names it: a COM link, a /dev/serial/by-id style
// link and the device node itself, opened at once, on pseudo-terminals. The suite runs as root
// in CI, where the terminal's exclusive mode stops nobody: the lock alone must refuse.

#include "common/pty_pair.h"
#include "common/reliability_log.h"
#include "core_app.h"
#include "platform/host_paths.h"
#include "platform/port_lock.h"
#include "platform/port_problem.h"
#include "platform/uart.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum class Name { ComLink, ById, Device };

const char* nameText(Name name) {
    switch (name) {
    case Name::ComLink:
        return "COM link";
    case Name::ById:
        return "by-id link";
    case Name::Device:
        return "device";
    }
    return "?";
}

QString self() {
    return QStringLiteral("test_platform, pid %1").arg(::getpid());
}

// A child process that holds the lock of `path` until it is killed; its pid, or -1.
pid_t lockingChild(const QString& path, uid_t uid = 0) {
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        if (uid != 0 && ::setuid(uid) != 0)
            ::_exit(3);
        platform::PortLock lock;
        const char taken = lock.acquire(path) && lock.held() ? 'y' : 'n';
        (void)!::write(ready[1], &taken, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char taken = 0;
    const bool told = child > 0 && ::read(ready[0], &taken, 1) == 1;
    ::close(ready[0]);
    if (told && taken == 'y')
        return child;
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return -1;
}

void killAndReap(pid_t child) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// Exit code of a child that tries the lock of `path` as `uid`: 0 taken, 1 refused with a holder
// named, 2 no lock to be had at all.
int tryLockAs(const QString& path, uid_t uid) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (uid != 0 && ::setuid(uid) != 0)
            ::_exit(3);
        platform::PortLock lock;
        if (lock.acquire(path))
            ::_exit(lock.held() ? 0 : 2);
        ::_exit(lock.holder().isEmpty() ? 2 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PortLockTest : public testing::Test {
protected:
    void SetUp() override {
        ensureCoreApp();
        ASSERT_TRUE(prefix.isValid());
        qputenv("VQ530_PREFIX", prefix.path().toUtf8());
        const QString dosdevices = prefix.path() + QStringLiteral("/dosdevices");
        const QString byIdFolder = prefix.path() + QStringLiteral("/serial/by-id");
        ASSERT_TRUE(QDir().mkpath(dosdevices) && QDir().mkpath(byIdFolder));
        byId = byIdFolder + QStringLiteral("/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        ASSERT_TRUE(QFile::link(device(), byId));
        // COM5 is the device by its COM link, COM6 by its by-id name, COM7 by its node.
        ASSERT_TRUE(QFile::link(device(), dosdevices + QStringLiteral("/com5")));
        ASSERT_TRUE(QFile::link(byId, dosdevices + QStringLiteral("/com6")));
        platform::setComPortDevice(7, device());
    }
    void TearDown() override {
        for (const int port : {5, 6, 7})
            Close_Com(static_cast<std::uint8_t>(port));
        platform::setComPortDevice(7, {});
        qunsetenv("VQ530_PREFIX");
    }

    QString device() const { return QString::fromStdString(pty.devicePath()); }
    QString path(Name name) const {
        switch (name) {
        case Name::ComLink:
            return platform::comPortDevice(5);
        case Name::ById:
            return byId;
        case Name::Device:
            break;
        }
        return device();
    }
    static std::uint8_t comPort(Name name) {
        return name == Name::ComLink ? 5 : name == Name::ById ? 6 : 7;
    }

    QTemporaryDir prefix;
    PtyPair pty;
    QString byId;
};

TEST_F(PortLockTest, EveryNameOfTheDeviceLeadsToOneLockFile) {
    const QString file = platform::portLockFile(device());
    ASSERT_FALSE(file.isEmpty());
    EXPECT_EQ(platform::portLockFile(path(Name::ComLink)), file);
    EXPECT_EQ(platform::portLockFile(path(Name::ById)), file);
    PtyPair other;
    EXPECT_NE(platform::portLockFile(QString::fromStdString(other.devicePath())), file);
    // What names no device has no lock; its open fails on its own.
    EXPECT_EQ(platform::portLockFile(prefix.path() + QStringLiteral("/nothing-here")), QString());
    EXPECT_EQ(platform::portLockFile(QDir::tempPath()), QString());
}

TEST_F(PortLockTest, SecondOpenerByAnyNameIsRefusedWithTheHolderNamed) {
    constexpr std::array names{Name::ComLink, Name::ById, Name::Device};
    for (const Name first : names) {
        for (const Name second : names) {
            if (first == second)
                continue;
            const std::string label = std::string(nameText(first)) + " then " + nameText(second);
            ASSERT_EQ(Open_Com(comPort(first), 9600, 8, 0, 0), 0) << label;
            EXPECT_EQ(Open_Com(comPort(second), 9600, 8, 0, 0), -1) << label;
            EXPECT_FALSE(platform::uartPortOpen(comPort(second))) << label;
            const platform::PortProblem problem = platform::diagnosePort(comPort(second));
            EXPECT_EQ(problem.fault, platform::PortFault::Busy) << label;
            EXPECT_EQ(problem.holder, self()) << label;
            EXPECT_TRUE(platform::portProblemEnglish(problem).contains(
                QStringLiteral("which another program holds (") + self() + u')'))
                << label;
            platform::PortLock direct;
            EXPECT_FALSE(direct.acquire(path(second))) << label;
            EXPECT_EQ(direct.holder(), self()) << label;
            // The first opener keeps the line.
            const std::array<std::uint8_t, 3> bytes{1, 2, 3};
            EXPECT_EQ(Send_Binary(comPort(first), bytes.data(), 3), 3) << label;
            EXPECT_EQ(pty.read(3, std::chrono::milliseconds(1000)),
                      (std::vector<unsigned char>{1, 2, 3}))
                << label;
            // Closed, it is free for the other name at once.
            Close_Com(comPort(first));
            EXPECT_EQ(platform::portLockHolder(device()), QString()) << label;
            EXPECT_EQ(Open_Com(comPort(second), 9600, 8, 0, 0), 0) << label;
            Close_Com(comPort(second));
        }
    }
    if (!HasFailure())
        reportReliability("one port opened by two of its names (COM link, by-id link, device)",
                          "6 ordered pairs",
                          "second opener refused with the holder named; the first keeps the "
                          "line; free again at its close");
}

TEST_F(PortLockTest, AnotherProcessHoldsItUntilItDiesAndItsLockIsTakenOver) {
    const pid_t holder = lockingChild(byId);
    ASSERT_GT(holder, 0);
    const QString named = QStringLiteral("test_platform, pid %1").arg(holder);
    EXPECT_EQ(Open_Com(5, 9600, 8, 0, 0), -1);
    const platform::PortProblem problem = platform::diagnosePort(5);
    EXPECT_EQ(problem.fault, platform::PortFault::Busy);
    EXPECT_EQ(problem.holder, named);
    EXPECT_EQ(platform::portLockHolder(device()), named);
    EXPECT_EQ(Open_Com(7, 9600, 8, 0, 0), -1);

    // Killed, it unlinks nothing: its file stays, unlocked, and is taken over.
    killAndReap(holder);
    const QString file = platform::portLockFile(device());
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(platform::portLockHolder(device()), QString());
    ASSERT_EQ(Open_Com(5, 9600, 8, 0, 0), 0);
    EXPECT_EQ(platform::portLockHolder(byId), self());
    Close_Com(5);
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(PortLockTest, LineLostReleasesTheLock) {
    ASSERT_EQ(Open_Com(5, 9600, 8, 0, 0), 0);
    const QString file = platform::portLockFile(device());
    EXPECT_TRUE(QFile::exists(file));
    pty.hangUp();
    std::array<std::uint8_t, 11> buffer{};
    std::uint16_t word = 0;
    Receive_Binary(5, buffer.data(), 200, 11, &word);
    ASSERT_FALSE(platform::uartPortOpen(5));
    EXPECT_FALSE(QFile::exists(file));
}

// Root and an ordinary user lock in the same place and refuse each other; whoever comes after
// a holder that died takes its lock over, whoever created the file.
TEST_F(PortLockTest, RootAndAnOrdinaryUserRefuseEachOther) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two users";
    constexpr uid_t nobody = 65534;
    // The user must reach the by-id link in the test's own folder.
    for (const QString& folder :
         {QStringLiteral(""), QStringLiteral("/serial"), QStringLiteral("/serial/by-id")})
        ASSERT_EQ(::chmod(QFile::encodeName(prefix.path() + folder).constData(), 0755), 0);
    const struct {
        uid_t holder;
        uid_t opener;
    } cases[] = {{0, 0}, {0, nobody}, {nobody, 0}, {nobody, nobody}};
    for (const auto& c : cases) {
        const pid_t holder = lockingChild(device(), c.holder);
        ASSERT_GT(holder, 0) << c.holder;
        EXPECT_EQ(tryLockAs(byId, c.opener), 1) << c.holder << " then " << c.opener;
        killAndReap(holder);
        EXPECT_EQ(tryLockAs(byId, c.opener), 0) << c.holder << " then " << c.opener;
    }
    // A lock file left by a user is taken over by the serial library too.
    const pid_t holder = lockingChild(device(), nobody);
    ASSERT_GT(holder, 0);
    EXPECT_EQ(Open_Com(6, 9600, 8, 0, 0), -1);
    killAndReap(holder);
    EXPECT_EQ(Open_Com(6, 9600, 8, 0, 0), 0);
    if (!HasFailure())
        reportReliability("one port locked by root and by an ordinary user",
                          std::to_string(std::size(cases)) + " holder and opener pairs",
                          "each refuses the other; a dead holder's lock is taken over");
}

} // namespace
