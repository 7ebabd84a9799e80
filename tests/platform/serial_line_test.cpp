#include "platform/serial_line.h"

#include <gtest/gtest.h>

namespace {

// Only a failed read or write or a vanished device closes the port; a time-out is the normal end
// of a wait, and a refused setting leaves the line as it was.
TEST(LineIsGone, OnlyFailuresOfTheLineItselfCount) {
    using E = QSerialPort;
    const struct {
        QSerialPort::SerialPortError error;
        bool gone;
    } cases[] = {
        {E::NoError, false},         {E::DeviceNotFoundError, false},
        {E::PermissionError, false}, {E::OpenError, false},
        {E::WriteError, true},       {E::ReadError, true},
        {E::ResourceError, true},    {E::UnsupportedOperationError, false},
        {E::UnknownError, false},    {E::TimeoutError, false},
        {E::NotOpenError, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::lineIsGone(c.error), c.gone) << c.error;
}

} // namespace
