/*
 * Formats the link's last exchange as text lines, reading only what the Link already holds and
 * sending nothing.
 */
#include "meter/link/reply_dump.h"

#include "meter/link/transact.h"
#include "platform/numfmt.h"

namespace meterlink {

QStringList replyDumpLines(const Link& link) {
    QStringList lines;
    // Twelve is one byte more than a frame. Bytes print as decimal numbers, so 0x23 shows as 35.
    for (std::size_t i = 0; i < 12; ++i)
        lines << QString::number(link.reply[i]);
    lines << QStringLiteral("l=") + QString::number(link.settings.replyLength)
          << QStringLiteral("r=") + QString::number(link.settings.receiveWord)
          << QStringLiteral("f=") +
                 platform::formatDumpFloat(static_cast<double>(replyFloat(link.replyFrame())))
          << QStringLiteral("ret=") + QString::number(link.lastReceiveResult)
          << QStringLiteral("kc__=") + QString::number(link.lastReplySum);
    return lines;
}

} // namespace meterlink
