/*
 * Wraps QSerialPort in a control whose properties are set first and take effect when the port
 * opens. Opening locks the device, applies the line settings, DTR and RTS, and then drops whatever
 * was waiting. After that setOutput and input exchange text in code page 1251, or raw bytes. A
 * call that fails throws PlatformError, while a line lost between calls closes the port and is
 * announced through lineLost.
 */
#include "modemprep/mscomm.h"

#include "modemprep/comm_settings.h"
#include "platform/cp1251.h"
#include "platform/errors.h"
#include "platform/host_paths.h"
#include "platform/serial_line.h"

#include <algorithm>

using modemprep::CommSettings;
using modemprep::parseCommSettings;
using platform::PlatformError;

TMSComm::TMSComm(QObject* parent) : QObject(parent) {
    serial.setReadBufferSize(inBufferSize_);
    connect(&serial, &QSerialPort::errorOccurred, this, &TMSComm::onSerialError);
}

TMSComm::~TMSComm() {
    // Closing here rather than in QSerialPort's own destructor keeps onSerialError from
    // running on a half-destroyed control.
    serial.disconnect(this);
    serial.close();
}

QString TMSComm::portLabel() const {
    return QStringLiteral("COM%1 (%2)").arg(commPort_).arg(platform::comPortDevice(commPort_));
}

// The argument completes the sentence: "send to" with port 3 gives "Cannot send to COM3: the port
// is not open."
void TMSComm::requireOpen(const QString& what) const {
    if (!serial.isOpen())
        throw PlatformError(
            QStringLiteral("Cannot %1 COM%2: the port is not open.").arg(what).arg(commPort_));
}

void TMSComm::setCommPort(qint16 port) {
    if (port < 1)
        throw PlatformError(QStringLiteral("Invalid port number %1.").arg(port));
    // Only stored: a port that is already open stays on its device until setPortOpen(true) opens
    // it anew.
    commPort_ = port;
}

void TMSComm::setInBufferSize(qint16 size) {
    // Zero must be refused as well, since QSerialPort takes a read buffer size of 0 to mean no
    // limit.
    if (size <= 0)
        throw PlatformError(QStringLiteral("Invalid receive buffer size %1.").arg(size));
    inBufferSize_ = size;
    serial.setReadBufferSize(size);
}

qint16 TMSComm::inBufferCount() const {
    if (!serial.isOpen())
        return 0;
    // Capped at 32767, because a larger count could turn negative in the cast and the polls, which
    // test for more than 0, would then leave the data unread.
    return static_cast<qint16>(std::min<qint64>(serial.bytesAvailable(), INT16_MAX));
}

void TMSComm::setInputLen(qint16 length) {
    if (length < 0)
        throw PlatformError(QStringLiteral("Invalid input length %1.").arg(length));
    inputLen_ = length;
}

void TMSComm::setOutBufferSize(qint16 size) {
    if (size <= 0)
        throw PlatformError(QStringLiteral("Invalid transmit buffer size %1.").arg(size));
    outBufferSize_ = size;
}

void TMSComm::setSettings(const QString& settings) {
    // Checked before it is stored, so a refused text leaves the previous settings in place.
    // applySettings relies on this when it dereferences the parse result without a test.
    if (!parseCommSettings(settings))
        throw PlatformError(QStringLiteral("Invalid port settings \"%1\".").arg(settings));
    settings_ = settings;
    if (serial.isOpen())
        applySettings();
}

void TMSComm::setRTSEnable(bool enable) {
    rtsEnable_ = enable;
    // With the port closed the wish is only remembered, and open() applies it.
    if (serial.isOpen())
        applyModemLine(&QSerialPort::setRequestToSend, enable, "RTS");
}

void TMSComm::setPortOpen(bool open) {
    // Opening an open port therefore reopens it, which is how a newly chosen port number or buffer
    // setup comes into use.
    if (serial.isOpen())
        serial.close();
    if (open)
        this->open();
}

void TMSComm::open() {
    serial.clearError();
    // The same lock per device as flowarc and vq530read take, whatever path names it.
    if (!platform::openSerialLocked(serial, platform::comPortDevice(commPort_), lock_)) {
        // A named lock holder explains the refusal better than the port's own error text, which is
        // used only when there is no holder. The text is copied before clearError resets it.
        const QString reason = lock_.holder().isEmpty()
                                   ? serial.errorString()
                                   : QStringLiteral("the port is in use by %1").arg(lock_.holder());
        serial.clearError();
        throw PlatformError(QStringLiteral("Cannot open %1: %2").arg(portLabel(), reason));
    }
    try {
        applySettings();
        applyModemLine(&QSerialPort::setDataTerminalReady, true, "DTR");
        applyModemLine(&QSerialPort::setRequestToSend, rtsEnable_, "RTS");
    } catch (...) {
        // A port that could not be set up fully does not stay open, so setOutput and input refuse
        // to work after a failed opening.
        serial.close();
        throw;
    }
    // Whatever the modem said while nobody listened belongs to no command of this session.
    serial.clear(QSerialPort::AllDirections);
    serial.clearError();
}

void TMSComm::applySettings() {
    const CommSettings line = *parseCommSettings(settings_);
    // The chain stops at the first refused setting, so errorString below belongs to that one;
    // settings accepted before it are not rolled back.
    const bool applied = serial.setBaudRate(line.baudRate) && serial.setParity(line.parity) &&
                         serial.setDataBits(line.dataBits) && serial.setStopBits(line.stopBits) &&
                         serial.setFlowControl(QSerialPort::NoFlowControl);
    if (!applied) {
        const QString reason = serial.errorString();
        serial.clearError();
        throw PlatformError(
            QStringLiteral("Cannot set \"%1\" on %2: %3").arg(settings_, portLabel(), reason));
    }
}

// A pseudo-terminal or an adapter without modem lines refuses them; that is no reason to
// refuse the port, since the modem is still reached over its data lines.
void TMSComm::applyModemLine(bool (QSerialPort::*set)(bool), bool on, const char* lineName) {
    if ((serial.*set)(on)) {
        return;
    }
    // Both values are taken before clearError, which resets them; the error left behind would
    // otherwise be mistaken for that of a later call.
    const QSerialPort::SerialPortError error = serial.error();
    const QString reason = serial.errorString();
    serial.clearError();
    if (error == QSerialPort::UnsupportedOperationError)
        return;
    throw PlatformError(QStringLiteral("Cannot switch %1 %2 on %3: %4")
                            .arg(QString::fromLatin1(lineName),
                                 on ? QStringLiteral("on") : QStringLiteral("off"), portLabel(),
                                 reason));
}

void TMSComm::setOutput(const QVariant& data) {
    requireOpen(QStringLiteral("send to"));
    // A byte array goes out unchanged and any other value is converted to text and encoded: "AT&F"
    // with its CR becomes five bytes.
    const QByteArray bytes = data.typeId() == QMetaType::QByteArray
                                 ? data.toByteArray()
                                 : platform::toCp1251(data.toString());
    // write returns -1 on failure. A full count means the bytes were accepted for sending, not
    // that they have already left the port.
    if (serial.write(bytes) != bytes.size()) {
        const QString reason = serial.errorString();
        serial.clearError();
        throw PlatformError(QStringLiteral("Cannot send to %1: %2").arg(portLabel(), reason));
    }
}

QVariant TMSComm::input() {
    requireOpen(QStringLiteral("read from"));
    // An input length of 0 takes everything that is waiting; a positive one takes at most that
    // many bytes and leaves the rest for the next call.
    QByteArray bytes = inputLen_ > 0 ? serial.read(inputLen_) : serial.readAll();
    // Nulls are dropped after the read, so the result can be shorter than the input length even
    // while more data waits.
    if (nullDiscard_)
        bytes.removeIf([](char c) { return c == '\0'; });
    if (inputMode_ == InputMode::Binary)
        return bytes;
    // The code page uses one byte per character, so a read that ends anywhere in the answer cannot
    // split a character.
    return platform::fromCp1251(bytes);
}

void TMSComm::onSerialError(QSerialPort::SerialPortError error) {
    // Left open, a hung-up line keeps signalling readiness and spins the event loop.
    if (!platform::lineIsGone(error) || !serial.isOpen())
        return;
    // Built while the error text is still there, as clearError resets it.
    const QString message =
        QStringLiteral("The line on %1 is lost: %2. The port is closed; press \"Открыть\" to "
                       "open it again.")
            .arg(portLabel(), serial.errorString());
    serial.close();
    serial.clearError();
    // Sent last, so that a receiver already finds the port closed and may open it again.
    emit lineLost(message);
}
