/*
 * Turns the bytes a modem has sent since a dial into a verdict: still waiting, connected or
 * refused. parseDialAnswer cuts the buffer into complete lines and has judgeLine rate them one by
 * one until one is final. Nothing is kept between calls, so the caller passes the whole buffer
 * each time.
 */
#include "vq530read/modem_dialog.h"

#include "meter/link/carrier_watch.h"

#include <QList>
#include <array>

namespace vq530read {
namespace {

struct Refusal {
    const char* words;
    int code;
};

// Code 0 is the bare OK, which judgeLine words differently for the log; the other entries give
// their words as the reason even when the modem sent the number.
constexpr std::array<Refusal, 6> refusals = {{
    {"OK", 0},
    {"NO CARRIER", 3},
    {"ERROR", 4},
    {"NO DIALTONE", 6},
    {"BUSY", 7},
    {"NO ANSWER", 8},
}};

bool isConnectCode(int code) {
    return code == 1 || code == 5 || (code >= 10 && code <= 19);
}

// A result line judged on its own: Waiting means "not a final result, read on".
DialAnswer judgeLine(const QByteArray& line) {
    DialAnswer answer;
    const QString text = QString::fromLatin1(line).trimmed();
    const QString upper = text.toUpper();
    // An echoed dial command starts with "AT" and must go before the other tests, as it is no
    // answer.
    if (text.isEmpty() || upper.startsWith(QLatin1String("AT")) || upper == QLatin1String("RING"))
        return answer;
    answer.resultLine = text;
    if (upper.startsWith(QLatin1String("CONNECT"))) {
        answer.state = DialState::Connected;
        answer.reason = text;
        return answer;
    }
    if (upper.startsWith(QLatin1String("+CME ERROR")) || upper == QLatin1String("NO DIAL TONE")) {
        answer.state = DialState::Refused;
        answer.reason = text;
        return answer;
    }
    // `numeric` has to be tested along with the code: toInt gives 0 for text that is no number,
    // which would otherwise match the entry for OK.
    bool numeric = false;
    const int code = text.toInt(&numeric);
    for (const Refusal& refusal : refusals) {
        if (upper == QLatin1String(refusal.words) || (numeric && code == refusal.code)) {
            answer.state = DialState::Refused;
            answer.reason = refusal.code == 0 ? QStringLiteral("OK instead of CONNECT")
                                              : QString::fromLatin1(refusal.words);
            return answer;
        }
    }
    if (numeric && isConnectCode(code)) {
        answer.state = DialState::Connected;
        answer.reason = QStringLiteral("CONNECT (") + text + u')';
    }
    // Still Waiting here, for example for the number 2 or an unsolicited report.
    return answer;
}

} // namespace

DialAnswer parseDialAnswer(QByteArrayView received) {
    qsizetype start = 0;
    for (qsizetype i = 0; i < received.size(); ++i) {
        const char byte = received[i];
        if (byte != '\r' && byte != '\n')
            continue;
        DialAnswer answer = judgeLine(received.sliced(start, i - start).toByteArray());
        if (answer.state != DialState::Waiting) {
            // Counts past the CR or LF that ended the line. In "\r\nCONNECT 9600\r\n" the CR after
            // the words is at index 14, so `end` is 15 and the closing LF is the first byte of
            // what follows.
            answer.end = i + 1;
            return answer;
        }
        start = i + 1;
    }
    return {};
}

bool containsNoCarrier(QByteArrayView received) {
    // A new watch for each call, begun as if the call stood, so only the bytes passed in decide.
    meterlink::CarrierWatch watch(meterlink::CarrierWatch::Phase::Connected);
    return watch.feed({reinterpret_cast<const std::uint8_t*>(received.data()),
                       static_cast<std::size_t>(received.size())});
}

} // namespace vq530read
