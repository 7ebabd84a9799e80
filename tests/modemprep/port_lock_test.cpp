// The modem window's comm control takes the same lock per device as the serial library of
// flowarc and vq530read: one refuses the other whatever path each opens, also as root.

#include "common/pty_pair.h"
#include "modemprep/mscomm.h"
#include "platform/errors.h"
#include "platform/host_paths.h"
#include "platform/uart.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

class SharedPortLock : public ::testing::Test {
protected:
    SharedPortLock() {
        qputenv("VQ530_PREFIX", QFile::encodeName(prefix.path()));
        QDir(prefix.path()).mkpath(QStringLiteral("dosdevices"));
        // COM3 is the device through its COM link; COM4 is the device node itself.
        QFile::link(device(), prefix.path() + QStringLiteral("/dosdevices/com3"));
        platform::setComPortDevice(4, device());
    }
    ~SharedPortLock() override {
        Close_Com(4);
        platform::setComPortDevice(4, {});
        qunsetenv("VQ530_PREFIX");
    }

    QString device() const { return QString::fromStdString(pty.devicePath()); }

    // The message of the control's refusal to open; empty when it opened.
    QString openRefusal(TMSComm& comm) {
        try {
            comm.setPortOpen(true);
        } catch (const platform::PlatformError& error) {
            return error.message();
        }
        return {};
    }

    QTemporaryDir prefix;
    PtyPair pty;
};

TEST_F(SharedPortLock, ControlAndSerialLibraryRefuseEachOtherWithTheHolderNamed) {
    const QString self = QStringLiteral("test_modemprep, pid %1").arg(::getpid());
    TMSComm comm;
    comm.setCommPort(3);

    ASSERT_EQ(Open_Com(4, 9600, 8, 0, 0), 0);
    const QString refusal = openRefusal(comm);
    EXPECT_EQ(refusal, QStringLiteral("Cannot open COM3 (%1): the port is in use by %2")
                           .arg(platform::comPortDevice(3), self));
    EXPECT_FALSE(comm.portOpen());
    Close_Com(4);

    EXPECT_EQ(openRefusal(comm), QString());
    ASSERT_TRUE(comm.portOpen());
    EXPECT_EQ(Open_Com(4, 9600, 8, 0, 0), -1);
    TMSComm second;
    second.setCommPort(4);
    EXPECT_TRUE(openRefusal(second).endsWith(QStringLiteral("in use by ") + self));

    // Closing the control frees the device for the others.
    comm.setPortOpen(false);
    EXPECT_EQ(openRefusal(second), QString());
    EXPECT_TRUE(second.portOpen());
}

} // namespace
