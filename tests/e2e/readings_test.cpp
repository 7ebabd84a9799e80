/*
 * Presses the window's buttons against the simulated meter and checks both ends: the exact frames
 * sent, and the labels shown or the clock the meter then holds.
 */
#include "window_fixture.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {

class ReadingsE2E : public WindowFixture {};

TEST_F(ReadingsE2E, CurrentValuesThenTheClock) {
    c().Button13->click();
    // Drops the connection start's frames, so the comparison sees only this button's.
    simulator->clearLog();
    c().Button4->click();

    std::vector<std::vector<uint8_t>> expected;
    for (uint8_t i = 0; i <= 3; ++i)
        expected.push_back(requestFrame(1, 4, i));
    for (uint8_t i = 0; i <= 12; ++i)
        expected.push_back(requestFrame(1, 8, i));
    expected.push_back(requestFrame(1, 1, 0));
    EXPECT_EQ(framesOnTheLine(), expected);

    // The simulated meter: G = 12.5 + 1.25·i, totals 123456·(i + 1); G max 50, 500, 5, 20000.
    EXPECT_EQ(c().Label2->text(), "G1,м3/час: 12.500");
    EXPECT_EQ(c().Label3->text(), "G2,м3/час:  13.75");
    EXPECT_EQ(c().Label4->text(), "G3,м3/час: 15.0000");
    // The larger the G max, the fewer the decimals: 16.25 at 20000 shows none.
    EXPECT_EQ(c().Label5->text(), "G4,м3/час:     16");
    // Scales differ per channel: 123456 / 100 for V1, 493824 · 10 for V4.
    EXPECT_EQ(c().Label6->text(), "V1,м3:     1234.56");
    EXPECT_EQ(c().Label7->text(), "V2,м3:     24691.2");
    EXPECT_EQ(c().Label8->text(), "V3,м3:     370.368");
    EXPECT_EQ(c().Label9->text(), "V4,м3:  4938240.00");
    // Hours are divided by 10000: i = 9 gives 1234560, so 123.4560; Tс below is i = 8.
    EXPECT_EQ(c().Label10->text(), "В1,ч:    123.4560");
    EXPECT_EQ(c().Label13->text(), "В4,ч:    160.4928");
    EXPECT_EQ(c().Label42->text(), "Tс,ч:    111.1104");
    EXPECT_EQ(c().Label40->text(), "Дата:  2024.05.17 ");
    EXPECT_EQ(c().Label41->text(), "Время:  12:30:45");
    EXPECT_EQ(c().Label52->text(), "Параметры считаны");
    EXPECT_EQ(c().ProgressBar1->value(), 100);
}

TEST_F(ReadingsE2E, SetClockSendsThePcClock) {
    c().Button13->click();
    simulator->clearLog();
    c().Button6->click();
    // Date and time travel as YYMMDDhhmm, so 2405171230 is 2024-05-17 12:30; it fits 32 bits only
    // unsigned.
    EXPECT_EQ(framesOnTheLine(),
              std::vector<std::vector<uint8_t>>{requestFrame(1, 0, 5, 0, 2405171230u)});
    uint32_t code = 0;
    uint8_t seconds = 0;
    simulator->withModel([&](vq530sim::MeterModel& model) {
        code = model.clockCode();
        seconds = model.clockSeconds();
    });
    EXPECT_EQ(code, 2405171230u);
    EXPECT_EQ(seconds, 5);
}

} // namespace
