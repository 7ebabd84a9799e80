/*
 * Presses the window's Start (Button13) and Stop (Button14) against a simulated meter and checks
 * what they leave behind: port calls, request frames, report files, counters and enabled controls.
 * A click returns once its exchange is over, so results are checked straight after it. Several
 * tests spoil one condition, such as the speed, the address, the report folder or the checksum,
 * and check how far the start got.
 */
#include "window_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {

using Frames = std::vector<std::vector<uint8_t>>;

const QStringList reportSuffixes = {"_par.txt", "_chas.txt", "_sut.txt", "_mes.txt"};

// Lists the requests in the order a connection start sends them. The six indices explain the
// counts below: 6 requests when all goes well, 66 errors when each is tried eleven times.
Frames keyParameterFrames(uint8_t address) {
    Frames frames;
    for (const int index : {0, 3, 10, 20, 30, 40})
        frames.push_back(requestFrame(address, 5, static_cast<uint8_t>(index)));
    return frames;
}

class ConnectionE2E : public WindowFixture {
protected:
    QStringList statusPanels() {
        window->Timer1Timer();
        QStringList texts;
        for (QLabel* panel : c().statusPanels)
            texts << panel->text();
        return texts;
    }
};

TEST_F(ConnectionE2E, StartWithTheDefaultsReadsTheKeyParametersAndCreatesTheFiles) {
    EXPECT_EQ(line.calls.front(), "open 1 9600 800"); // start-up opens COM1 whatever is shown
    c().Button13->click();

    EXPECT_EQ(callsAfterStartUp(),
              (std::vector<std::string>{"close 3", "close 3", "close 3", "open 3 9600 800"}));
    // The memo shows the speed as its index in ComboBox10, not in baud: index 4 goes with the 9600
    // of the open call, and no selection gives -1.
    EXPECT_EQ(memoLines(), (QStringList{"Memo1", "speed=4", "OK=0"}));
    EXPECT_EQ(framesOnTheLine(), keyParameterFrames(1));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    EXPECT_EQ(c().Edit3->text(), "2024_05_17_12_30");
    EXPECT_EQ(c().Edit2->text(), "812D2024_05_17_12_30");
    QStringList expectedFiles;
    for (const QString& suffix : reportSuffixes)
        expectedFiles << "812D2024_05_17_12_30" + suffix;
    // arcFiles() lists by name, so the expected names need the same order: _chas, _mes, _par,
    // _sut.
    expectedFiles.sort();
    EXPECT_EQ(arcFiles(), expectedFiles);
    EXPECT_EQ(window->state.reports.ReportFilesOpen, 1);
    EXPECT_EQ(window->state.reports.ConnectionCount, 1);
    EXPECT_EQ(c().Label1->text(), "n=0");
    EXPECT_EQ(c().Label47->text(), "Считывание параметров");
    EXPECT_TRUE(c().Button8->isEnabled());
    EXPECT_EQ(c().ProgressBar1->value(), 100);
    // G max 50, 500, 5, 20000 in the simulated meter.
    const auto& formats = window->state.ColumnFormats;
    // Entries 0 to 3 and 12 to 15 must get the same formats. A larger G max leaves fewer decimals:
    // 5 gives 4, 50 gives 3, 500 gives 2 and 20000 gives 0.
    for (std::size_t entry : {0u, 12u}) {
        EXPECT_EQ(formats[entry + 0].decimals, 3);
        EXPECT_EQ(formats[entry + 1].decimals, 2);
        EXPECT_EQ(formats[entry + 2].decimals, 4);
        EXPECT_EQ(formats[entry + 3].decimals, 0);
        EXPECT_EQ(formats[entry + 3].width, 6);
    }
    EXPECT_EQ(statusPanels(), (QStringList{"№ запроса=6", "Кол.таймаутов=0", "Кол.ошибок=0",
                                           "Параметры записаны"}));
    EXPECT_FALSE(c().Button13->isEnabled());
    EXPECT_TRUE(c().Button14->isEnabled());
    EXPECT_TRUE(c().Button7->isEnabled());
    EXPECT_TRUE(c().Timer1->isActive());
}

TEST_F(ConnectionE2E, AddressAndPortAreCutToTheirLowEightBits) {
    // 257 is 0x101, whose low eight bits are 1, so the frames must equal those for address 1.
    c().ComboBox11->setEditText("257");
    c().Button13->click();
    EXPECT_EQ(framesOnTheLine(), keyParameterFrames(1));
}

TEST_F(ConnectionE2E, MeterThatFailsEveryCheckCreatesNoFiles) {
    // Rate 1.0 spoils the checksum of each reply, so no try succeeds: six parameters at eleven
    // tries make 66 requests and 66 errors.
    simulator->setFaultRate(vq530sim::Fault::CorruptChecksum, 1.0, 7);
    c().Button13->click();
    EXPECT_TRUE(arcFiles().isEmpty());
    EXPECT_EQ(window->state.reports.ConnectionCount, 0);
    EXPECT_EQ(window->state.reports.ReportFilesOpen, 0);
    EXPECT_TRUE(c().Button8->isEnabled());
    EXPECT_EQ(statusPanels(), (QStringList{"Сбой связи !", "Кол.таймаутов=6", "Кол.ошибок=66",
                                           "Параметры записаны"}));
    EXPECT_EQ(simulator->requestCount(), 66);

    // The next Start clears the failure with its own successful read.
    simulator->clearFaults();
    // Stop has to come first: Start is disabled once pressed, and click() on a disabled button
    // does nothing.
    c().Button14->click();
    c().Button13->click();
    EXPECT_EQ(statusPanels().front(), "№ запроса=6");
    EXPECT_EQ(arcFiles().size(), 4);
}

TEST_F(ConnectionE2E, StartWithoutASpeedOpensNoPortAndEveryRequestFails) {
    // Index -1 means nothing is selected. The closes still run but no open follows, so the
    // simulator sees no request while the errors still reach 6 x 11 = 66.
    c().ComboBox10->setCurrentIndex(-1);
    c().Button13->click();
    EXPECT_EQ(memoLines().at(1), "speed=-1");
    EXPECT_EQ(callsAfterStartUp(), (std::vector<std::string>{"close 3", "close 3", "close 3"}));
    EXPECT_EQ(simulator->requestCount(), 0);
    EXPECT_EQ(window->state.link.LinkFailed, 1);
    EXPECT_EQ(window->state.link.stats.errors, 66);
}

TEST_F(ConnectionE2E, NonNumericAddressStopsStartWithTheConversionMessage) {
    c().ComboBox11->setEditText("abc");
    c().Button13->click();
    EXPECT_EQ(errors, QStringList{"'abc' is not a valid integer value"});
    EXPECT_TRUE(callsAfterStartUp().empty());
    // The conversion fails before any port call but after the buttons were switched and the timer
    // started, so Stop is what brings Start back.
    EXPECT_FALSE(c().Button13->isEnabled());
    EXPECT_TRUE(c().Button14->isEnabled());
    EXPECT_TRUE(c().Timer1->isActive());
    c().Button14->click();
    EXPECT_TRUE(c().Button13->isEnabled());
    EXPECT_FALSE(c().Timer1->isActive());
}

TEST_F(ConnectionE2E, StopClosesThePortAndTheFilesOnce) {
    c().Button13->click();
    c().Button14->click();
    EXPECT_EQ(line.calls.back(), "close 3");
    for (const auto& file : window->state.reports.files)
        EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(window->state.reports.ReportFilesOpen, 0);
    EXPECT_FALSE(c().Button7->isEnabled());
    EXPECT_FALSE(c().Button8->isEnabled());

    c().CheckBox2->setChecked(true); // gsm: Start only opens the port
    c().Button13->click();
    EXPECT_EQ(simulator->requestCount(), 6);
    c().Button14->click();
    EXPECT_EQ(arcFiles().size(), 4);
}

TEST_F(ConnectionE2E, MissingArcFolderEndsTheStartInTheErrorBox) {
    // SetUp made this folder. Without it the first report file cannot be opened, and the start
    // must neither recreate the folder nor count as a connection.
    ASSERT_TRUE(QDir(arcFolder()).removeRecursively());
    c().Button13->click();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.front().contains("812D2024_05_17_12_30_par.txt"))
        << errors.front().toStdString();
    EXPECT_EQ(c().Label52->text(), "Считывание параметров");
    EXPECT_FALSE(c().Button8->isEnabled());
    EXPECT_EQ(window->state.reports.ConnectionCount, 0);
    EXPECT_EQ(window->state.reports.ReportFilesOpen, 0);
    EXPECT_FALSE(QDir(arcFolder()).exists());
    // The window goes on: the meter commands are back.
    EXPECT_TRUE(c().Button4->isEnabled());
    EXPECT_TRUE(c().Button14->isEnabled());
}

TEST_F(ConnectionE2E, SecondStartClosesTheEarlierFilesKeepingTheirContent) {
    c().Button13->click();
    // The fixed clock gives both starts the same file names, so the second one reopens files that
    // already hold text. It must append, or the first line would be lost.
    window->state.reports.files[0].writeLine("first connection");
    c().CheckBox2->setChecked(true);
    c().Button2->click(); // a second connection start within the same connection
    EXPECT_EQ(window->state.reports.ConnectionCount, 2);
    window->state.reports.files[0].writeLine("second connection");
    c().Button14->click();
    QFile par(arcFolder() + "/812D2024_05_17_12_30_par.txt");
    ASSERT_TRUE(par.open(QIODevice::ReadOnly));
    EXPECT_EQ(par.readAll(), QByteArray("first connection\r\nsecond connection\r\n"));
}

TEST_F(ConnectionE2E, SerialNumberThatCannotNameAFileIsRefused) {
    // Index 0 is the first key parameter read and supplies the serial number that begins the file
    // names.
    simulator->withModel([](vq530sim::MeterModel& model) {
        model.setRawValue(5, 0, 0x7FC00000u); // NaN
    });
    c().Button13->click();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.front().contains("serial number")) << errors.front().toStdString();
    EXPECT_TRUE(arcFiles().isEmpty());
}

TEST_F(ConnectionE2E, ClosingTheWindowClosesThePortAndKeepsTheFiles) {
    c().Button13->click();
    window->state.reports.files[1].writeLine("kept");
    // No Stop comes before this, so closing the window must itself close the port and bring the
    // line to disk.
    window->close();
    EXPECT_EQ(line.calls.back(), "close 3");
    QFile chas(arcFolder() + "/812D2024_05_17_12_30_chas.txt");
    ASSERT_TRUE(chas.open(QIODevice::ReadOnly));
    EXPECT_EQ(chas.readAll(), QByteArray("kept\r\n"));
}

TEST_F(ConnectionE2E, ClosingWithoutStartClosesPortZeroOnly) {
    window->close();
    EXPECT_EQ(callsAfterStartUp(), std::vector<std::string>{"close 0"});
}

TEST_F(ConnectionE2E, MeterCommandsAreHeldBackWhileAnExchangeRuns) {
    std::vector<bool> seen;
    // A zero-interval timer fires whenever events are processed, so it samples the buttons from
    // inside the click, while the exchange runs. Each sample replaces the last; with none taken,
    // seen would stay empty and the comparison would fail.
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (window->exchangeRunning())
            seen = {c().Button4->isEnabled(), c().Button14->isEnabled(), c().Button15->isEnabled(),
                    c().Button3->isEnabled()};
    });
    probe.start(0);
    c().Button13->click();
    probe.stop();
    // Stop alone stays available: it ends the operation after the current try.
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false, true}));
    EXPECT_TRUE(c().Button4->isEnabled());
    EXPECT_TRUE(c().Button14->isEnabled());
    EXPECT_FALSE(c().Button13->isEnabled());
}

TEST_F(ConnectionE2E, ReplyDumpAfterStartUp) {
    c().Button3->click();
    // No request was made yet, so these are starting values: l=11 and r=200 are set before any
    // exchange.
    EXPECT_EQ(memoLines(), (QStringList{"Memo1", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0",
                                        "0", "0", "l=11", "r=200", "f=0.0000", "ret=0", "kc__=0"}));
}

} // namespace
