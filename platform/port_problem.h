#pragma once

#include <QString>
#include <cstdint>

// Why a COM port would not open, told in words a user can act on: the device that COM n stands
// for is missing (adapter unplugged, wrong link), busy (another program holds it), or not
// permitted (the user is not in the group that owns it, usually dialout). Window-free, so that
// the window and the headless reader say the same.
namespace platform {

enum class PortFault {
    None,         // the device opens now: the failure was elsewhere or has passed
    Missing,      // no device at the path, or no hardware behind the device node
    Busy,         // another program holds the device
    NotPermitted, // the user may not open the device
    Other,        // the system gave another reason, kept in systemError
};

struct PortProblem {
    PortFault fault = PortFault::None;
    int comPort = 0;
    QString mappedPath;       // what COM n is: $VQ530_PREFIX/dosdevices/comN, else /dev/ttyS<n-1>
    bool givenDevice = false; // COM n is a device given on the command line, not the mapping
    QString devicePath;       // the device node behind it, symbolic links followed
    bool nodePresent = false; // Missing: the node is there, but no hardware answers behind it
    QString group;            // NotPermitted: the group that owns the device, when known
    QString holder;           // Busy: the program that holds it ("minicom, pid 1234"), when known
    QString systemError;
};

// Looks at the machine: the COM mapping, the lock files of the UUCP convention (which
// QSerialPort keeps too) and one trial open of the device. Call it after an open has failed.
PortProblem diagnosePort(std::uint8_t comPort);

// How an errno of open(2) on a device node reads as a fault.
PortFault portFaultOfOpenError(int error);

// One line for the window (Russian) and one for stderr and logs (English). Both name the COM
// port and the device path, and say what to do about it.
QString portProblemRussian(const PortProblem& problem);
QString portProblemEnglish(const PortProblem& problem);

// For a window after a failed open: looks at the port, writes "<application name>: <English
// text>" on stderr, and returns the Russian text for the window.
QString reportPortProblem(std::uint8_t comPort);

} // namespace platform
