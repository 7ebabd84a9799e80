#pragma once

#include <QStringView>
#include <cstdint>
#include <optional>

namespace platform {

// A whole number as the original platform reads one: blanks around it are allowed, an optional
// sign, then decimal digits, or hexadecimal digits after "$" or "0x". Anything else, an empty
// text, or a value outside the signed 32-bit range gives nothing.
std::optional<std::int32_t> parseInteger(QStringView text);

// The same, raising ConversionError with the platform's message
// "'<text>' is not a valid integer value" when the text is not a whole number (a text of more
// than 40 characters shows its first 40 and "…").
std::int32_t toInteger(QStringView text);

} // namespace platform
