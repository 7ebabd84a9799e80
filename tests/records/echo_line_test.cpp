// A line that repeats our requests never passes for a meter: the connection start fails, the
// values read after the echo begins are unanswered, and the echoes count as errors. A meter
// whose reply happens to equal its request stays a meter.
#include "meter/archives/hourly_report.h"
#include "meter/flow_state.h"
#include "meter/link/transact.h"
#include "meter/params/connection_start.h"
#include "meter/params/param_names.h"
#include "records/model_line.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The model's meter until `echoFrom` sends, then the line repeats every frame sent.
class EchoingLine final : public meterlink::SerialLine {
public:
    ModelLine meter;
    int echoFrom = 0;
    int sends = 0;

    std::int32_t open(std::uint8_t, std::uint32_t, std::uint8_t, std::uint8_t,
                      std::uint8_t) override {
        return 0;
    }
    std::int32_t close(std::uint8_t) override { return 0; }
    std::int32_t send(std::uint8_t port, const std::uint8_t* buffer,
                      std::uint16_t length) override {
        echoing = sends++ >= echoFrom;
        if (echoing)
            std::copy(buffer, buffer + 11, echo.begin());
        else
            meter.send(port, buffer, length);
        return length;
    }
    std::uint16_t receive(std::uint8_t port, std::uint8_t* buffer, std::uint32_t timeoutMs,
                          std::uint16_t length, std::uint16_t* word) override {
        if (!echoing)
            return meter.receive(port, buffer, timeoutMs, length, word);
        if (length != 11 || !pending())
            return 0;
        std::copy(echo.begin(), echo.end(), buffer);
        echoing = false;
        return 11;
    }

private:
    bool pending() const { return echoing; }
    bool echoing = false;
    std::array<std::uint8_t, 11> echo{};
};

class EchoLine : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(prefix.isValid());
        qputenv("VQ530_PREFIX", prefix.path().toUtf8());
        ASSERT_TRUE(QDir().mkpath(prefix.path() + "/drive_c/vq530_4/arc"));
        state = std::make_unique<FlowState>();
        state->link.settings = {1, 1, 11, 200};
        state->link.line = &line;
        meterlink::fillDecimalDivisors(state->DecimalDivisors);
        params::fillParamNames(state->ParamNames);
        view.now = [] {
            return QDateTime(QDate(2024, 5, 17), QTime(13, 45, 10));
        };
        view.records.value = [this](const records::ValueRecord& r) {
            values.push_back(r);
        };
    }
    void TearDown() override {
        params::closeReportFiles(state->reports);
        qunsetenv("VQ530_PREFIX");
    }

    QTemporaryDir prefix;
    EchoingLine line;
    std::unique_ptr<FlowState> state;
    OperationView view;
    std::vector<records::ValueRecord> values;
};

TEST_F(EchoLine, AnEchoFromTheStartOpensNoReportFiles) {
    EXPECT_FALSE(params::runConnectionStart(*state, view));
    EXPECT_EQ(state->reports.ReportFilesOpen, 0);
    EXPECT_TRUE(QDir(prefix.path() + "/drive_c/vq530_4/arc").isEmpty());
    EXPECT_TRUE(state->link.echo.echoing());
    EXPECT_EQ(state->link.LinkFailed, 1);
    EXPECT_EQ(state->link.stats.errors, 11); // every try of the sixth parameter
}

TEST_F(EchoLine, AnEchoThatBeginsMidReportLeavesTheRestUnanswered) {
    line.echoFrom = 1000000;
    ASSERT_TRUE(params::runConnectionStart(*state, view));
    line.echoFrom = line.sends + 8 * 9; // from the G1 of 08:00, as after a dropped call
    archives::runHourlyReport(*state, view, QDate(2024, 5, 17));

    ASSERT_EQ(values.size(), 26u * 9u);
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(values[i].answered, i < 8u * 9u) << "record " << i;
    EXPECT_TRUE(state->link.echo.echoing());
}

TEST_F(EchoLine, AMetersReplyEqualToItsRequestStaysAnAnswer) {
    line.echoFrom = 1000000;
    line.meter.model.setParameter(3, 0.0f); // its reply to parameter 3 is the request's bytes
    ASSERT_TRUE(params::runConnectionStart(*state, view));
    EXPECT_FALSE(state->link.echo.echoing());
    EXPECT_FALSE(state->ParamValues.unanswered[3]);
    EXPECT_EQ(state->ParamValues.parameter(3), 0.0);
    EXPECT_EQ(state->link.stats.errors, 0);
}

} // namespace
