#pragma once

#include "platform/port_lock.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QVariant>

// The serial communications control of the modem window: a COM port driven by writing its
// properties, as the window's handlers expect of it.
//
// Property values are kept while the port is closed and take effect when it opens; those that
// matter to an open port (Settings, InBufferSize, RTSEnable) act on it at once. A property that
// cannot be applied, an open that fails, and a read or write while the port is closed raise
// platform::PlatformError naming the port and the reason; a failed open leaves the port closed.
//
// Writing true to PortOpen while the port is open closes it and opens it again, so that a port
// number or settings written meanwhile take effect. If that second open fails the port stays
// closed.
//
// Received bytes are buffered in the background by the event loop (up to InBufferSize of them;
// more wait in the system's buffer) and wait there until Input takes them. The transmit side
// grows as needed, so OutBufferSize is kept but never cuts a command. The control raises
// no receive or transmit events: RThreshold and SThreshold are kept for the window to set, and
// the window polls InBufferCount instead.
//
// A line that is lost while open (read or write error, device removed, far end gone) closes
// the port and emits lineLost once with a text for the user.
//
// Not set by the window, chosen here: no flow control; DTR switched on at every open, as a
// terminal program does, so that a modem still at its factory DTR setting answers.
class TMSComm : public QObject {
    Q_OBJECT
public:
    enum class InputMode { Text = 0, Binary = 1 };

    explicit TMSComm(QObject* parent = nullptr);
    ~TMSComm() override;

    qint16 commPort() const { return commPort_; }
    void setCommPort(qint16 port);

    qint16 inBufferSize() const { return inBufferSize_; }
    void setInBufferSize(qint16 size);
    // Received bytes waiting to be taken; 0 while the port is closed.
    qint16 inBufferCount() const;

    // How many bytes one read of Input takes at most; 0 takes all that wait.
    qint16 inputLen() const { return inputLen_; }
    void setInputLen(qint16 length);

    // When true, received NUL bytes are dropped.
    bool nullDiscard() const { return nullDiscard_; }
    void setNullDiscard(bool discard) { nullDiscard_ = discard; }

    qint16 outBufferSize() const { return outBufferSize_; }
    void setOutBufferSize(qint16 size);

    bool portOpen() const { return serial.isOpen(); }
    void setPortOpen(bool open);

    qint16 rThreshold() const { return rThreshold_; }
    void setRThreshold(qint16 threshold) { rThreshold_ = threshold; }
    qint16 sThreshold() const { return sThreshold_; }
    void setSThreshold(qint16 threshold) { sThreshold_ = threshold; }

    bool rtsEnable() const { return rtsEnable_; }
    void setRTSEnable(bool enable);

    // "baud,parity,data bits,stop bits", e.g. "9600,N,8,1".
    QString settings() const { return settings_; }
    void setSettings(const QString& settings);

    InputMode inputMode() const { return inputMode_; }
    void setInputMode(InputMode mode) { inputMode_ = mode; }

    // The transmit property: a text goes out as Windows-1251 bytes, a byte array as it is.
    // The bytes leave in the background; the call does not wait for them.
    void setOutput(const QVariant& data);
    // The receive property: takes the waiting bytes (at most InputLen of them) out of the
    // receive buffer, as text of 8-bit characters or as a byte array by InputMode.
    QVariant input();

signals:
    void lineLost(const QString& message);

private:
    QString portLabel() const;
    void requireOpen(const QString& what) const;
    void open();
    void applySettings();
    void applyModemLine(bool (QSerialPort::*set)(bool), bool on, const char* lineName);
    void onSerialError(QSerialPort::SerialPortError error);

    platform::PortLock lock_; // held while the port is open; outlives the port
    QSerialPort serial;
    qint16 commPort_ = 1;
    qint16 inBufferSize_ = 1024;
    qint16 inputLen_ = 0;
    bool nullDiscard_ = false;
    qint16 outBufferSize_ = 512;
    qint16 rThreshold_ = 0;
    qint16 sThreshold_ = 0;
    bool rtsEnable_ = false;
    QString settings_ = QStringLiteral("9600,N,8,1");
    InputMode inputMode_ = InputMode::Text;
};
