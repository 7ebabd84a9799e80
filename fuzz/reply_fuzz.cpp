// The meter's replies as any bytes on the line: the exchange with its drain reads, tries and
// checksum check, the decoding of the value fields (NaN, infinities, the largest floats and
// integers) and every report, label and dump built from them.

#include "fuzz_input.h"
#include "meter/archives/daily_report.h"
#include "meter/archives/hourly_report.h"
#include "meter/archives/monthly_report.h"
#include "meter/archives/rate_dump.h"
#include "meter/flow_state.h"
#include "meter/link/reply_dump.h"
#include "meter/params/connection_start.h"
#include "meter/params/param_report.h"
#include "meter/readings/current_values.h"
#include "meter/readings/device_clock.h"
#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

namespace {

// What arrives on the line comes from the input: every read first takes a count byte, then
// up to that many bytes (at most what was asked for).
class FuzzLine final : public meterlink::SerialLine {
public:
    explicit FuzzLine(FuzzInput& in) : in(in) {}
    std::int32_t open(std::uint8_t, std::uint32_t, std::uint8_t, std::uint8_t,
                      std::uint8_t) override {
        return 0;
    }
    std::int32_t close(std::uint8_t) override { return 0; }
    std::int32_t send(std::uint8_t, const std::uint8_t*, std::uint16_t length) override {
        return length;
    }
    std::uint16_t receive(std::uint8_t, std::uint8_t* buffer, std::uint32_t, std::uint16_t length,
                          std::uint16_t*) override {
        const std::size_t wanted = std::min<std::size_t>(in.byte(), length);
        return static_cast<std::uint16_t>(in.take(buffer, wanted));
    }

private:
    FuzzInput& in;
};

// Report files that swallow everything: the blocks are built and written, the disk stays empty.
void openSinkReportFiles(params::ReportFileSet& reports) {
    static QTemporaryDir prefix;
    static const bool prepared = [] {
        qputenv("VQ530_PREFIX", prefix.path().toUtf8());
        const QString arc = prefix.path() + QStringLiteral("/drive_c/vq530_4/arc/");
        QDir().mkpath(arc);
        for (const char* suffix : params::reportFileSuffixes)
            QFile::link(QStringLiteral("/dev/null"),
                        arc + QStringLiteral("1D2024_05_17_12_30") + QLatin1String(suffix));
        return true;
    }();
    (void)prepared;
    params::openReportFiles(reports, QStringLiteral("1D2024_05_17_12_30"));
    reports.ReportFilesOpen = 1;
}

OperationView quietView() {
    OperationView view;
    view.setStatusText = [](const QString&) {
    };
    view.setProgress = [](int position) {
        if (position < 0 || position > 100)
            std::abort(); // the progress bar's range
    };
    view.setCounterText = [](const QString&) {
    };
    view.appendDiagnostic = [](const QString&) {
    };
    view.now = [] {
        return QDateTime(QDate(2024, 5, 17), QTime(12, 30, 5));
    };
    return view;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    FuzzLine line(in);
    const auto state = std::make_unique<FlowState>();
    state->link.settings = {3, 1, 11, 200};
    state->link.line = &line;
    meterlink::fillDecimalDivisors(state->DecimalDivisors);
    params::fillParamNames(state->ParamNames);
    openSinkReportFiles(state->reports);
    const OperationView view = quietView();

    const std::uint8_t operation = in.byte();
    const QDate picked(2024, 1 + in.byte() % 12, 1 + in.byte() % 28);
    try {
        switch (operation % 7) {
        case 0:
            params::runConnectionStart(*state, view);
            break;
        case 1:
            params::runParameterReport(*state, view);
            break;
        case 2:
            archives::runHourlyReport(*state, view, picked);
            break;
        case 3:
            archives::runDailyReport(*state, view, picked);
            break;
        case 4:
            archives::runMonthlyReport(*state, view, picked);
            archives::runRateDump(*state);
            break;
        case 5:
            readings::runCurrentValues(*state, view);
            for (int channel = 1; channel <= 4; ++channel) {
                (void)readings::flowLabelText(*state, channel);
                (void)readings::volumeLabelText(*state, channel);
                (void)readings::hoursLabelText(*state, channel);
            }
            (void)readings::mainsTimeLabelText(*state);
            break;
        default:
            (void)readings::ReadClock(state->link);
            break;
        }
    } catch (const platform::PlatformError&) {
        // A refusal with a message (a serial number that cannot name a file) is a defined end.
    }
    (void)meterlink::replyDumpLines(state->link);
    params::closeReportFiles(state->reports);
    return 0;
}
