// The serial control on a pseudo-terminal whose far end the test writes and reads itself.

#include "modemprep/comm_settings.h"
#include "modemprep/mscomm.h"
#include "platform/errors.h"
#include "support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

using modemtest::pumpFor;
using modemtest::pumpUntil;

namespace {

// The far end of a line: the master side of a pseudo-terminal, linked as COM3.
class FarEnd {
public:
    // A constructor cannot use gtest's fatal assertions, so a failed step just leaves ready()
    // false and openPort() reports it. The slave side can be opened once grantpt and unlockpt have
    // succeeded, and the directory must exist before the link is made.
    explicit FarEnd(const QString& prefix) {
        // Non-blocking mode lets received() return when nothing is waiting instead of hanging the
        // test.
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        QDir(prefix).mkpath(QStringLiteral("dosdevices"));
        linked = QFile::link(QString::fromLocal8Bit(ptsname(master)),
                             prefix + QStringLiteral("/dosdevices/com3"));
    }
    ~FarEnd() {
        if (master >= 0)
            ::close(master);
    }
    // A copy would close the same descriptor a second time.
    FarEnd(const FarEnd&) = delete;
    FarEnd& operator=(const FarEnd&) = delete;

    bool ready() const { return master >= 0 && linked; }
    // A short write counts as a failure, so a test can rely on the whole text having entered the
    // line.
    void send(const QByteArray& bytes) const {
        ASSERT_EQ(::write(master, bytes.constData(), bytes.size()), bytes.size());
    }
    // Reads until the terminal has nothing more to give, which ends the loop with an error result.
    // It returns what has arrived so far, so callers that expect a given length have to collect
    // over several calls.
    QByteArray received() const {
        QByteArray all;
        char chunk[256];
        ssize_t n;
        while ((n = ::read(master, chunk, sizeof chunk)) > 0)
            all.append(chunk, static_cast<qsizetype>(n));
        return all;
    }
    // The line settings in force, as the port set them on the terminal.
    termios lineSettings() const {
        // On Linux the master side reports the settings of the slave, which is the side the
        // control opens.
        termios t{};
        tcgetattr(master, &t);
        return t;
    }

private:
    int master = -1;
    bool linked = false;
};

class CommControlTest : public ::testing::Test {
protected:
    // This body runs after the members are built, so the variable is set after the control exists
    // but before a test opens a port.
    CommControlTest() { qputenv("VQ530_PREFIX", QFile::encodeName(prefix.path())); }
    ~CommControlTest() override { qunsetenv("VQ530_PREFIX"); }

    void openPort() {
        ASSERT_TRUE(far.ready());
        // The number has to match the com3 link that FarEnd creates.
        comm.setCommPort(3);
        comm.setPortOpen(true);
        ASSERT_TRUE(comm.portOpen());
    }

    // The order of these members matters: the link is made inside the directory, so prefix comes
    // before far. Destruction runs backwards, so the control goes first, then the far end, and the
    // directory last.
    QTemporaryDir prefix;
    FarEnd far{prefix.path()};
    TMSComm comm;
};

TEST_F(CommControlTest, InputTakesWhatWaitsByInputLenNullDiscardAndInputMode) {
    struct Case {
        const char* name;
        qint16 inputLen;
        bool nullDiscard;
        TMSComm::InputMode mode;
        QByteArray arriving;
        QVariant firstRead;
        qint16 leftWaiting;
    };
    // The length is given because the text holds a NUL, at which a plain C string would end.
    const QByteArray answer("\r\n\xCE\xCA\0!\r\n", 8); // "ОК", a NUL, "!"
    // The length 10 counts UTF-8 bytes: each of the two Cyrillic letters takes two, the other six
    // characters one each. With InputLen 4 the read takes CR, LF and the two letters, and the NUL,
    // "!", CR and LF stay, so 4 are left waiting.
    const Case cases[] = {
        {"all as text", 0, false, TMSComm::InputMode::Text, answer,
         QString::fromUtf8("\r\nОК\0!\r\n", 10), 0},
        {"NULs dropped", 0, true, TMSComm::InputMode::Text, answer,
         QString::fromUtf8("\r\nОК!\r\n"), 0},
        {"at most InputLen", 4, false, TMSComm::InputMode::Text, answer,
         QString::fromUtf8("\r\nОК"), 4},
        {"bytes as they are", 0, false, TMSComm::InputMode::Binary, answer, answer, 0},
    };
    openPort();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        comm.setInputLen(c.inputLen);
        comm.setNullDiscard(c.nullDiscard);
        comm.setInputMode(c.mode);
        far.send(c.arriving);
        // All 8 bytes are awaited even in the case that drops NULs, so the NUL still counts while
        // it waits and disappears when it is read.
        ASSERT_TRUE(pumpUntil([&] { return comm.inBufferCount() >= c.arriving.size(); }));
        const QVariant got = comm.input();
        // The type is checked on its own: text mode must give a string and binary mode a byte
        // array.
        EXPECT_EQ(got.typeId(), c.firstRead.typeId());
        EXPECT_EQ(got, c.firstRead);
        EXPECT_EQ(comm.inBufferCount(), c.leftWaiting);
        // An InputLen of 0 takes everything that waits, so the 4 bytes left by the limited read
        // don't leak into the next case.
        comm.setInputLen(0);
        comm.input(); // leaves the buffer empty for the next case
    }
}

TEST_F(CommControlTest, ReceiveBufferHoldsInBufferSizeAndTheRestFollows) {
    openPort();
    comm.setInBufferSize(1024);
    const QByteArray burst(1500, 'x');
    far.send(burst);
    ASSERT_TRUE(pumpUntil([&] { return comm.inBufferCount() >= 1024; }));
    // Time for the buffer to grow past its limit if the limit were not kept.
    pumpFor(30);
    EXPECT_EQ(comm.inBufferCount(), 1024);
    EXPECT_EQ(comm.input().toString().size(), 1024);
    // 1500 - 1024 = 476 bytes were held back and come in once the first read has made room.
    ASSERT_TRUE(pumpUntil([&] { return comm.inBufferCount() >= 476; }));
    EXPECT_EQ(comm.input().toString().size(), 476);
}

TEST_F(CommControlTest, OutputSendsTextAsCp1251AndBytesAsTheyAre) {
    openPort();
    comm.setOutput(QStringLiteral("ATD+7№\r"));
    comm.setOutput(QByteArray("\x00\xFF", 2));
    // The bytes may come in several pieces, so they are gathered until 9 are there: 5 for "ATD+7",
    // one for "№", the CR, and the two raw bytes, of which the NUL must not end the output.
    QByteArray got;
    pumpUntil([&] {
        got += far.received();
        return got.size() >= 9;
    });
    EXPECT_EQ(got, QByteArray("ATD+7\xB9\r\x00\xFF", 9));
}

TEST_F(CommControlTest, SettingsReachTheLineAtOpenAndWhileOpen) {
    // Set while the port is closed, so the check after opening shows that stored settings are
    // applied then.
    comm.setSettings(QStringLiteral("9600,N,8,1"));
    openPort();
    termios t = far.lineSettings();
    EXPECT_EQ(cfgetospeed(&t), B9600);
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t{CS8});
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t{0});

    // A pseudo-terminal keeps 8 data bits without parity whatever it is told; speed and stop
    // bits it takes.
    comm.setSettings(QStringLiteral("4800,n,8,2"));
    t = far.lineSettings();
    EXPECT_EQ(cfgetospeed(&t), B4800);
    EXPECT_EQ(t.c_cflag & CSTOPB, tcflag_t{CSTOPB});

    // Three fields instead of four are refused, and the settings in force stay as they were, with
    // the lower-case n kept as written.
    EXPECT_THROW(comm.setSettings(QStringLiteral("9600,N,8")), platform::PlatformError);
    EXPECT_EQ(comm.settings(), QStringLiteral("4800,n,8,2"));
}

TEST_F(CommControlTest, ClosedPortWaitsNothingAndRefusesReadAndWrite) {
    EXPECT_FALSE(comm.portOpen());
    // Asking for the count on a closed port gives 0 without an error, while reading and writing
    // throw. The poll can thus run with the port closed.
    EXPECT_EQ(comm.inBufferCount(), 0);
    EXPECT_THROW(comm.input(), platform::PlatformError);
    EXPECT_THROW(comm.setOutput(QStringLiteral("AT\r")), platform::PlatformError);

    openPort();
    comm.setPortOpen(false);
    EXPECT_FALSE(comm.portOpen());
    // The far end can still write after the close, but the control must no longer count what
    // arrives.
    far.send("OK");
    pumpFor(30);
    EXPECT_EQ(comm.inBufferCount(), 0);
    EXPECT_THROW(comm.setOutput(QStringLiteral("AT\r")), platform::PlatformError);
}

TEST(CommSettingsText, ParsesTheFourFields) {
    struct Case {
        const char* text;
        bool valid;
        qint32 baud;
        QSerialPort::Parity parity;
        QSerialPort::DataBits dataBits;
        QSerialPort::StopBits stopBits;
    };
    using P = QSerialPort;
    // The rows show that the parity letter may be in either case and that spaces around a field
    // are ignored. A speed of 0 or one that is no number is refused, as are unknown parity, data
    // bits or stop bits. In the refused rows the remaining columns are fillers that are not
    // compared.
    const Case cases[] = {
        {"9600,N,8,1", true, 9600, P::NoParity, P::Data8, P::OneStop},
        {"115200,e,7,2", true, 115200, P::EvenParity, P::Data7, P::TwoStop},
        {"1200,O,5,1.5", true, 1200, P::OddParity, P::Data5, P::OneAndHalfStop},
        {" 600 , M , 6 , 1 ", true, 600, P::MarkParity, P::Data6, P::OneStop},
        {"9600,N,8", false, 0, P::NoParity, P::Data8, P::OneStop},
        {"9600,X,8,1", false, 0, P::NoParity, P::Data8, P::OneStop},
        {"9600,N,9,1", false, 0, P::NoParity, P::Data8, P::OneStop},
        {"9600,N,8,3", false, 0, P::NoParity, P::Data8, P::OneStop},
        {"0,N,8,1", false, 0, P::NoParity, P::Data8, P::OneStop},
        {"fast,N,8,1", false, 0, P::NoParity, P::Data8, P::OneStop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = modemprep::parseCommSettings(QString::fromLatin1(c.text));
        // Must be fatal: past this point a row marked valid has a parsed value to read, and a
        // refused one leaves the loop body early.
        ASSERT_EQ(parsed.has_value(), c.valid);
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->baudRate, c.baud);
        EXPECT_EQ(parsed->parity, c.parity);
        EXPECT_EQ(parsed->dataBits, c.dataBits);
        EXPECT_EQ(parsed->stopBits, c.stopBits);
    }
}

} // namespace
