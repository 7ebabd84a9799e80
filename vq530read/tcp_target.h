#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace vq530read {

// A meter reached over TCP: an RS-232-to-Ethernet converter or a GPRS modem in transparent mode.
struct TcpAddress {
    QString host; // a name, an IPv4 address or an IPv6 address (without its brackets)
    std::uint16_t port = 0;
};

// "host:port", "10.0.0.5:4001" or "[fd00::5]:4001". Nothing, and why in `problem`, for text
// that is not such an entry.
std::optional<TcpAddress> parseTcpAddress(const QString& text, QString* problem);

// "10.0.0.5:4001", "[fd00::5]:4001": the entry that parseTcpAddress reads back.
QString tcpAddressText(const QString& host, std::uint16_t port);

// Whether `text` is meant as a host:port entry rather than a phone entry.
bool looksLikeTcpAddress(const QString& text);

} // namespace vq530read
