// Speed, address and port of the last connection the meter answered come back at the next run,
// from the test program's own configuration folder.

#include "window_fixture.h"

#include <QComboBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>

namespace {

class RememberedLinkE2E : public WindowFixture {
protected:
    static QString settingsFile() {
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               "/vq530/flowarc.conf";
    }
    void restart() {
        window.reset();
        window = std::make_unique<TForm1>(&line, [] { return fixedClock(); });
    }
    QStringList shownChoice() {
        return {c().ComboBox10->currentText(), c().ComboBox11->currentText(),
                c().ComboBox1->currentText()};
    }
    void chooseAndStart(int speedIndex, const QString& address, const QString& port) {
        c().ComboBox10->setCurrentIndex(speedIndex);
        c().ComboBox11->setEditText(address);
        c().ComboBox1->setEditText(port);
        c().Button13->click();
    }
};

TEST_F(RememberedLinkE2E, AnsweredStartIsOfferedAgainAfterARestart) {
    // The folder is the test program's own, never the user's.
    ASSERT_TRUE(settingsFile().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + '/'));
    ASSERT_FALSE(QFile::exists(settingsFile()));
    EXPECT_EQ(shownChoice(), (QStringList{"9600,N,8,1", "1", "3"})); // the first run as ever

    chooseAndStart(5, "7", "3");
    ASSERT_EQ(window->state.reports.ReportFilesOpen, 1);
    EXPECT_EQ(framesOnTheLine().front(), requestFrame(7, 5, 0));
    restart();
    EXPECT_EQ(shownChoice(), (QStringList{"19200,N,8,1", "7", "3"}));

    // A Start that the meter did not answer is not remembered: a missing port, then a meter
    // whose every answer fails its check.
    ASSERT_TRUE(QFile::link(prefix.path() + "/gone", prefix.path() + "/dosdevices/com5"));
    chooseAndStart(2, "9", "5");
    c().Button14->click();
    simulator->setFaultRate(vq530sim::Fault::CorruptChecksum, 1.0, 7);
    chooseAndStart(8, "11", "3");
    ASSERT_EQ(window->state.link.LinkFailed, 1);
    restart();
    EXPECT_EQ(shownChoice(), (QStringList{"19200,N,8,1", "7", "3"}));
}

TEST_F(RememberedLinkE2E, UnusableStoredValuesAreIgnoredOneByOne) {
    const struct {
        const char* speed;
        const char* address;
        const char* port;
        QStringList shown;
    } cases[] = {
        {"115200", "255", "9", {"115200,N,8,1", "255", "9"}},
        {"12345", "256", "0", {"9600,N,8,1", "1", "3"}},
        {"9600.5", "-1", "10", {"9600,N,8,1", "1", "3"}},
        {"fast", "0", " 4", {"9600,N,8,1", "0", "4"}},
        {"600", "", "COM2", {"600,N,8,1", "1", "3"}},
    };
    for (const auto& stored : cases) {
        SCOPED_TRACE(stored.speed);
        {
            QSettings file(settingsFile(), QSettings::IniFormat);
            file.clear();
            file.setValue("speed", stored.speed);
            file.setValue("address", stored.address);
            file.setValue("port", stored.port);
        }
        restart();
        EXPECT_EQ(shownChoice(), stored.shown);
    }
}

} // namespace
