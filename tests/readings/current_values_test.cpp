/*
 * Checks the label texts for current flow, volume and running time, and the rule that picks the
 * number of decimals. Raw values go into the state, the channel formats are derived from the
 * maximum flow, and the label functions then combine both. Channels count from 1 in the label
 * functions but from 0 in the stored values.
 */
#include "meter/flow_state.h"
#include "meter/params/column_formats.h"
#include "meter/readings/current_values.h"

#include <QLocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

class CurrentValueTexts : public testing::Test {
protected:
    void SetUp() override {
        // The default locale is global to the process, so it is kept for TearDown. The C locale
        // makes the expected decimal point independent of the machine.
        saved = QLocale();
        QLocale::setDefault(QLocale::c());
        meterlink::fillDecimalDivisors(state.DecimalDivisors);
    }
    void TearDown() override { QLocale::setDefault(saved); }
    // Parameter 10 is the maximum flow of channel 1. The formats are derived from it, so they must
    // be set again after each change.
    void setMaxFlow(double value) {
        state.ParamValues.parameter(10) = value;
        params::setChannelFormats(state.ColumnFormats, state.ParamValues);
    }
    QLocale saved;
    FlowState state;
};

// A maximum of 50 gives flow three decimals and divides the volume count by 100, so 123456 prints
// as 1234.56. At 20000 one count is worth ten cubic metres, and 123 prints as 1230.00.
TEST_F(CurrentValueTexts, FlowAndVolumeFollowTheMaximumFlow) {
    state.ParamValues.measurement(0) = 12.5;
    setMaxFlow(50);
    EXPECT_EQ(readings::flowLabelText(state, 1), QStringLiteral("G1,м3/час: 12.500"));
    state.ParamValues.total(0) = 123456;
    EXPECT_EQ(readings::volumeLabelText(state, 1), QStringLiteral("V1,м3:     1234.56"));
    setMaxFlow(5);
    EXPECT_EQ(readings::flowLabelText(state, 1), QStringLiteral("G1,м3/час: 12.5000"));
    setMaxFlow(20000);
    state.ParamValues.total(0) = 123;
    EXPECT_EQ(readings::volumeLabelText(state, 1), QStringLiteral("V1,м3:     1230.00"));
}

// Total 8 is the mains time and total 9 the hours of channel 1; 1234567 / 10000 gives 123.4567.
TEST_F(CurrentValueTexts, HoursAndMainsTimeInTenThousandthsOfAnHour) {
    state.ParamValues.total(9) = 1234567;
    state.ParamValues.total(8) = 240000;
    EXPECT_EQ(readings::hoursLabelText(state, 1), QStringLiteral("В1,ч:    123.4567"));
    EXPECT_EQ(readings::mainsTimeLabelText(state), QStringLiteral("Tс,ч:     24.0000"));
    // The run-time prefixes: Cyrillic В, and a Latin T with a Cyrillic с.
    EXPECT_EQ(readings::hoursLabelText(state, 1).at(0).unicode(), 0x0412);
    EXPECT_EQ(readings::mainsTimeLabelText(state).at(0).unicode(), u'T');
    EXPECT_EQ(readings::mainsTimeLabelText(state).at(1).unicode(), 0x0441);
}

TEST_F(CurrentValueTexts, DecimalCommaFromTheLocale) {
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    state.ParamValues.measurement(0) = 12.5;
    state.ParamValues.total(0) = 123456;
    setMaxFlow(50);
    EXPECT_EQ(readings::flowLabelText(state, 1), QStringLiteral("G1,м3/час: 12,500"));
    EXPECT_EQ(readings::volumeLabelText(state, 1), QStringLiteral("V1,м3:     1234,56"));
}

TEST_F(CurrentValueTexts, ValuesTheMeterShouldNeverSendStillPrint) {
    // Index 1 is channel 2. NAN is padded with blanks to the width that 12.500 takes.
    state.ParamValues.measurement(1) = std::numeric_limits<double>::quiet_NaN();
    state.ParamValues.total(1) = 16843009; // the fill of a silent meter
    params::setChannelFormats(state.ColumnFormats, state.ParamValues);
    EXPECT_EQ(readings::flowLabelText(state, 2), QStringLiteral("G2,м3/час:    NAN"));
    EXPECT_EQ(readings::volumeLabelText(state, 2), QStringLiteral("V2,м3:   16843.009"));
}

// A decimal is lost only above 10, 100, 1000 and 10000, so 10 itself keeps four and 10.001 gets
// three. NaN is greater than nothing and keeps four, while infinity passes each step and gets
// none.
TEST(FlowDecimals, StrictStepsAndNanGivesFour) {
    const struct {
        double maxFlow;
        int decimals;
    } cases[] = {{10, 4},
                 {10.001, 3},
                 {100, 3},
                 {100.5, 2},
                 {1000, 2},
                 {10000, 1},
                 {10000.5, 0},
                 {1e38, 0},
                 {0, 4},
                 {-5, 4},
                 {std::numeric_limits<double>::quiet_NaN(), 4},
                 {std::numeric_limits<double>::infinity(), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(params::flowDecimals(c.maxFlow), c.decimals) << c.maxFlow;
}

} // namespace
