// The port chosen in the window is kept between runs in the user's configuration folder.

#include "modemprep/mscomm.h"
#include "modemprep/remembered_port.h"
#include "window_fixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <gtest/gtest.h>

using modemtest::configHome;
using modemtest::modemprepSettingsFile;
using modemtest::pumpFor;
using modemtest::pumpUntil;
using modemtest::toBytes;

namespace {

class RememberedPortTest : public modemtest::ModemWindowFixture {
protected:
    // The old window is destroyed before the next one is built. Assigning from make_unique alone
    // would build the new window while the old one still held its port. The fixture stopped the
    // timer of the first window only, so each new one has its own stopped here.
    void restart() {
        form.reset();
        form = std::make_unique<TForm1>();
        form->show();
        form->Timer1->stop();
    }
    // Reads the key straight from the settings file, so the tests can tell what was stored apart
    // from what rememberedPort() makes of it. A key that is not there gives an empty string.
    QString storedPort() const {
        return QSettings(modemprepSettingsFile(), QSettings::IniFormat).value("port").toString();
    }
    // At a first run no item is chosen (-1), yet the box shows the text "1".
    void expectFirstRunBox() {
        EXPECT_EQ(form->ComboBox1->currentIndex(), -1);
        EXPECT_EQ(form->ComboBox1->currentText(), QStringLiteral("1"));
    }
};

TEST_F(RememberedPortTest, TheSettingsLiveInTheTestsConfigurationFolderOnly) {
    EXPECT_EQ(qEnvironmentVariable("XDG_CONFIG_HOME"), configHome());
    // The added slash keeps a sibling folder apart: /home/user2/x starts with /home/user but not
    // with /home/user/.
    EXPECT_FALSE(configHome().startsWith(QDir::homePath() + u'/'));
    EXPECT_TRUE(modemprepSettingsFile().startsWith(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/'));
}

TEST_F(RememberedPortTest, AnOpenedPortIsChosenAgainAfterARestart) {
    // A second modem beside the fixture's one on COM1, so that the bytes received show which line
    // the window opened.
    vq530sim::Simulator com3(vq530sim::SimulatorOptions{.modemMode = true});
    com3.linkAsCom(prefix.path().toStdString(), 3);
    expectFirstRunBox();

    // Items count from 0 and ports from 1, so item 2 is port 3.
    chooseItem(2);
    click("Button24");
    ASSERT_TRUE(form->MSComm1->portOpen());
    EXPECT_TRUE(QFileInfo::exists(modemprepSettingsFile()));
    EXPECT_EQ(modemprep::rememberedPort(), QStringLiteral("3"));
    EXPECT_EQ(storedPort(), QStringLiteral("3"));

    restart();
    EXPECT_EQ(form->ComboBox1->currentIndex(), 2);
    EXPECT_EQ(form->ComboBox1->currentText(), QStringLiteral("3"));
    EXPECT_FALSE(form->MSComm1->portOpen()) << "a restored choice opens nothing by itself";
    click("Button24");
    ASSERT_TRUE(form->MSComm1->portOpen());
    EXPECT_EQ(form->MSComm1->commPort(), 3);
    click("Button2");
    // "AT&F\r" is five bytes. The short wait after it gives surplus bytes time to arrive before
    // the exact comparison.
    EXPECT_TRUE(pumpUntil([&] { return com3.receivedBytes().size() >= 5; }));
    pumpFor(30);
    EXPECT_EQ(toBytes(com3.receivedBytes()), QByteArray("AT&F\r"));
    // The modem on COM1 got nothing, so the restored choice and not the first-run port was used.
    EXPECT_TRUE(line().isEmpty());

    // A later choice replaces it.
    chooseItem(0);
    click("Button24");
    ASSERT_TRUE(form->MSComm1->portOpen());
    restart();
    EXPECT_EQ(form->ComboBox1->currentIndex(), 0);
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join(u'\n').toStdString();
}

TEST_F(RememberedPortTest, APortThatFailedOrWasTypedIsNotRemembered) {
    // The link points at a device that does not exist, so opening COM2 fails and gives one
    // message.
    ASSERT_TRUE(QFile::link(prefix.filePath(QStringLiteral("no-such-device")),
                            prefix.filePath(QStringLiteral("dosdevices/com2"))));
    chooseItem(1);
    click("Button24");
    ASSERT_FALSE(form->MSComm1->portOpen());
    ASSERT_EQ(errors.messages().size(), 1);
    EXPECT_TRUE(modemprep::rememberedPort().isEmpty());

    chooseItem(0);
    click("Button24");
    ASSERT_TRUE(form->MSComm1->portOpen());
    EXPECT_EQ(storedPort(), QStringLiteral("1"));

    // An earlier choice stays when the port is opened from a typed box, which chooses nothing.
    QSettings(modemprepSettingsFile(), QSettings::IniFormat).setValue("port", "5");
    // With no item chosen, the typed 7 does not become the port: COM1, opened just before, stays
    // in force. The stored 5 must survive both, so neither 1 nor 7 may be written over it.
    form->ComboBox1->setCurrentIndex(-1);
    form->ComboBox1->setEditText(QStringLiteral("7"));
    click("Button24");
    ASSERT_TRUE(form->MSComm1->portOpen());
    EXPECT_EQ(form->MSComm1->commPort(), 1);
    EXPECT_EQ(storedPort(), QStringLiteral("5"));
    restart();
    EXPECT_EQ(form->ComboBox1->currentIndex(), 4);
    // Still the one message from COM2: restoring port 5, which has no line here, reports nothing.
    EXPECT_EQ(errors.messages().size(), 1);
}

TEST_F(RememberedPortTest, OnlyAPortTheListOffersIsRestored) {
    struct Case {
        const char* name;
        QByteArray file;
        int item; // -1: the box as at a first run
    };
    // A valid port is a plain digit from 1 to 9 and selects the item one below it, so port=9 gives
    // item 8 and port=10 gives the first-run box. Values that would convert to 3, such as 03 or
    // 3.0, are refused too. The binary case passes its length, 10, because its zero bytes would
    // otherwise end the string early.
    const Case cases[] = {
        {"first item", "[General]\nport=1\n", 0},
        {"last item", "[General]\nport=9\n", 8},
        {"an item between", "[General]\nport=4\n", 3},
        {"zero", "[General]\nport=0\n", -1},
        {"beyond the list", "[General]\nport=10\n", -1},
        {"negative", "[General]\nport=-1\n", -1},
        {"leading zero", "[General]\nport=03\n", -1},
        {"fraction", "[General]\nport=3.0\n", -1},
        {"words", "[General]\nport=COM3\n", -1},
        {"empty", "[General]\nport=\n", -1},
        {"a list", "[General]\nport=3, 4\n", -1},
        {"a byte array", "[General]\nport=@ByteArray(3)\n", -1},
        {"another key", "[General]\nPort=3\n", -1},
        {"another group", "[window]\nport=3\n", -1},
        {"no ini at all", QByteArray("\x00\xff\x01port\x00=3", 10), -1},
        {"Cyrillic text", "[General]\nport=\xd1\x82\xd1\x80\xd0\xb8\n", -1},
    };
    // Opening a file for writing does not create its folder.
    QDir().mkpath(QFileInfo(modemprepSettingsFile()).path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(modemprepSettingsFile());
        // Each case replaces the whole file, so nothing from the case before, or written when its
        // port was opened, carries over.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(c.file), c.file.size());
        file.close();
        restart();
        EXPECT_EQ(form->ComboBox1->currentIndex(), c.item);
        if (c.item < 0) {
            expectFirstRunBox();
            // And the port in force is the first-run one.
            click("Button24");
            ASSERT_TRUE(form->MSComm1->portOpen());
            EXPECT_EQ(form->MSComm1->commPort(), 1);
        }
    }
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join(u'\n').toStdString();
}

} // namespace
