/*
 * Turns a text such as "9600,N,8,1" into baud rate, parity, data bits and stop bits for a serial
 * port. Each field after the baud rate has a helper that returns nothing for text it does not
 * know, and settings come back only when all four fields are accepted.
 */
#include "modemprep/comm_settings.h"

#include <QStringList>

namespace modemprep {
namespace {

std::optional<QSerialPort::Parity> parityOf(const QString& field) {
    if (field.size() != 1)
        return std::nullopt;
    // Upper-cased first, so "n" works like "N".
    switch (field.at(0).toUpper().unicode()) {
    case u'N':
        return QSerialPort::NoParity;
    case u'E':
        return QSerialPort::EvenParity;
    case u'O':
        return QSerialPort::OddParity;
    case u'M':
        return QSerialPort::MarkParity;
    case u'S':
        return QSerialPort::SpaceParity;
    default:
        return std::nullopt;
    }
}

std::optional<QSerialPort::DataBits> dataBitsOf(const QString& field) {
    bool ok = false;
    const int bits = field.toInt(&ok);
    if (!ok || bits < 5 || bits > 8)
        return std::nullopt;
    // The range check above makes the cast valid, because the enumerators Data5 to Data8 have the
    // values 5 to 8.
    return static_cast<QSerialPort::DataBits>(bits);
}

// Compared as text, so "1.0" is refused although it equals 1.
std::optional<QSerialPort::StopBits> stopBitsOf(const QString& field) {
    if (field == u"1")
        return QSerialPort::OneStop;
    if (field == u"1.5")
        return QSerialPort::OneAndHalfStop;
    if (field == u"2")
        return QSerialPort::TwoStop;
    return std::nullopt;
}

} // namespace

std::optional<CommSettings> parseCommSettings(const QString& text) {
    // Empty fields are kept, so "9600,,8,1" still has four and fails on its parity.
    const QStringList fields = text.split(u',');
    if (fields.size() != 4)
        return std::nullopt;
    bool baudOk = false;
    const qint32 baud = fields.at(0).trimmed().toInt(&baudOk);
    const auto parity = parityOf(fields.at(1).trimmed());
    const auto dataBits = dataBitsOf(fields.at(2).trimmed());
    const auto stopBits = stopBitsOf(fields.at(3).trimmed());
    // Only the sign of the baud rate is tested, not whether a port supports it. The dereferences
    // below rely on this check.
    if (!baudOk || baud <= 0 || !parity || !dataBits || !stopBits)
        return std::nullopt;
    return CommSettings{baud, *parity, *dataBits, *stopBits};
}

} // namespace modemprep
