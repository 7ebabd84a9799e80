#pragma once

#include <QString>
#include <stdexcept>

namespace platform {

// A failure of the platform (not of the meter link): it ends the running handler and is shown
// in the standard error box. The message says what failed and on which file or value.
class PlatformError : public std::runtime_error {
public:
    explicit PlatformError(const QString& message)
        : std::runtime_error(message.toStdString()), text(message) {}
    const QString& message() const { return text; }

private:
    QString text;
};

// A report file that cannot be created, written or closed, or that is not open.
class IoError : public PlatformError {
public:
    using PlatformError::PlatformError;
};

// A text that should be a whole number and is not.
class ConversionError : public PlatformError {
public:
    using PlatformError::PlatformError;
};

} // namespace platform
