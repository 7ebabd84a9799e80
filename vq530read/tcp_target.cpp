/*
 * Converts between host:port text and its parts; the last colon separates the port, and brackets
 * keep the colons of an IPv6 host apart from it.
 */
#include "vq530read/tcp_target.h"

#include <algorithm>

namespace vq530read {

QString tcpAddressText(const QString& host, std::uint16_t port) {
    return (host.contains(u':') ? QStringLiteral("[%1]:%2") : QStringLiteral("%1:%2"))
        .arg(host)
        .arg(port);
}

bool looksLikeTcpAddress(const QString& text) {
    return text.contains(u':');
}

std::optional<TcpAddress> parseTcpAddress(const QString& text, QString* problem) {
    const auto fail = [&](const QString& why) -> std::optional<TcpAddress> {
        if (problem)
            *problem = QStringLiteral("\"%1\" is not a host:port entry: %2").arg(text, why);
        return std::nullopt;
    };
    const QString trimmed = text.trimmed();
    const qsizetype colon = trimmed.lastIndexOf(u':');
    if (colon < 0)
        return fail(QStringLiteral("no port"));
    QString host = trimmed.left(colon);
    // "[fd00::5]:4001" gives the host fd00::5. Without brackets, "fd00::5:4001" is refused, since
    // its last group could be part of the address.
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(u':'))
        return fail(QStringLiteral("an IPv6 address goes in brackets, as [fd00::5]:4001"));
    const bool blank = std::any_of(host.begin(), host.end(), [](QChar c) { return c.isSpace(); });
    if (host.isEmpty() || blank)
        return fail(QStringLiteral("no host"));
    bool ok = false;
    // The range is checked on the int, before narrowing: 70000 cast to 16 bits would become port
    // 4464. An empty port leaves ok false.
    const int port = trimmed.mid(colon + 1).toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return fail(QStringLiteral("the port is not a whole number from 1 to 65535"));
    return TcpAddress{host, static_cast<std::uint16_t>(port)};
}

} // namespace vq530read
