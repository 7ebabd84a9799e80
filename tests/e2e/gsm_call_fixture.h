#pragma once

#include "platform/cp1251.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>

// flowarc's window with two nodes in its node file and the PC's GSM modem, with the meter
// behind it, on COM3.
class GsmCallFixture : public WindowFixture {
protected:
    using Bytes = std::vector<std::uint8_t>;
    static constexpr const char* nodeOnePhone = "ATD+79001234567";

    void prepareDriveC() override { writeTwoNodes(prefix.path()); }
    vq530sim::SimulatorOptions simulatorOptions() const override { return callOptions(); }

public:
    // The node file of the suite: node 1 dials nodeOnePhone.
    static void writeTwoNodes(const QString& prefixPath) {
        QFile file(prefixPath + "/drive_c/vq530_4/gsm_csd.ini");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(platform::toCp1251(
            QString::fromUtf8("[baza]\r\nkol_uzlov=2\r\ntel_1=ATD+79001234567\r\n"
                              "name_u1=Котельная №1\r\ntel_2=ATD+79007654321\r\n"
                              "name_u2=ЦТП-2\r\n")));
    }
    // The PC's modem in front of the meter; the far end answers the dial at once.
    static vq530sim::SimulatorOptions callOptions() {
        vq530sim::SimulatorOptions options;
        options.modemMode = true;
        options.connectDelayMs = 300;
        return options;
    }

protected:
    // Start with "gsm" ticked, then node 1 chosen from the list.
    void startCallConnection() {
        c().CheckBox2->setChecked(true);
        c().Button13->click();
        c().ComboBox3->setCurrentIndex(0);
    }

    static Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

    Bytes keyParameterBytes() const {
        Bytes bytes;
        for (const int index : {0, 3, 10, 20, 30, 40}) {
            const Bytes frame = requestFrame(1, 5, static_cast<uint8_t>(index));
            bytes.insert(bytes.end(), frame.begin(), frame.end());
        }
        return bytes;
    }

    QStringList reportFiles() const { return QDir(arcFolder()).entryList(QDir::Files, QDir::Name); }

    // A whole call as the user makes it: dial node 1, the connection start over the call when
    // Timer2 fires, then "Разорвать связь" and the hang-up when Timer3 fires. Checks the window
    // and every byte the modem received, and that the connection start and the hang-up came
    // no sooner than their timers allow.
    void runWholeCall() {
        const int dialWaitMs = c().Timer2->interval();
        const int hangUpWaitMs = c().Timer3->interval();
        startCallConnection();
        EXPECT_TRUE(framesOnTheLine().empty()); // with "gsm" ticked Start only opens the port
        EXPECT_TRUE(reportFiles().isEmpty());
        EXPECT_EQ(c().Label47->text(), "Статус:");
        ASSERT_EQ(c().Edit1->text(), nodeOnePhone);

        const auto dialed = std::chrono::steady_clock::now();
        c().Button7->click();
        EXPECT_EQ(c().Label47->text(), "Соединение ~30c");
        ASSERT_TRUE(runUntil([&] { return simulator->requestCount() >= 6; }, dialWaitMs + 10000));
        ASSERT_TRUE(runUntil([&] { return c().Button8->isEnabled(); }, 10000));
        EXPECT_GE(simulator->requests().front().time - dialed,
                  std::chrono::milliseconds(dialWaitMs));
        EXPECT_EQ(c().Label47->text(), "Считывание параметров");
        QStringList expectedFiles;
        for (const char* suffix : {"_chas.txt", "_mes.txt", "_par.txt", "_sut.txt"})
            expectedFiles << QStringLiteral("812D2024_05_17_12_30") + suffix;
        EXPECT_EQ(reportFiles(), expectedFiles);

        const auto escaped = std::chrono::steady_clock::now();
        c().Button8->click();
        EXPECT_EQ(c().Label47->text(), "Разрыв  ~5c ");
        ASSERT_TRUE(
            runUntil([&] { return simulator->modemCommands().size() >= 3; }, hangUpWaitMs + 10000));
        EXPECT_GE(simulator->modemCommandLog().back().time - escaped,
                  std::chrono::milliseconds(hangUpWaitMs));
        EXPECT_EQ(c().Label47->text(), "Завершено");
        EXPECT_TRUE(c().Button7->isEnabled());
        EXPECT_TRUE(c().Button8->isEnabled());

        EXPECT_EQ(simulator->modemCommands(),
                  (std::vector<std::string>{nodeOnePhone, "+++", "ATH"}));
        Bytes expected = bytesOf(std::string(nodeOnePhone) + "\r");
        const Bytes frames = keyParameterBytes();
        expected.insert(expected.end(), frames.begin(), frames.end());
        for (const Bytes& tail : {bytesOf("+++"), bytesOf("ATH\r")})
            expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(simulator->receivedBytes(), expected);
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    }
};
