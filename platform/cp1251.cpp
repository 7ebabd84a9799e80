#include "platform/cp1251.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

// The code page is fixed and small, so it is a table here rather than a converter looked up in
// ICU: a report line costs no converter set-up, and the first report of a run does not have to
// page in ICU's data. Byte 0x98, which the page leaves undefined, stands for U+0098 both ways.
namespace platform {
namespace {

constexpr char16_t firstNonAscii = 0x80;
// Not ICU's SUB (0x1A): that is Ctrl-Z, which Windows programs reading text take for the end of
// the file, so everything after it in a report would be lost to them.
constexpr char unmappable = '?';

// The characters of bytes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> upperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, // F8
};

struct ByteOf {
    char16_t character;
    std::uint8_t byte;
};

constexpr std::array<ByteOf, 128> byCharacter = [] {
    std::array<ByteOf, 128> table{};
    for (std::size_t i = 0; i < upperHalf.size(); ++i)
        table[i] = {upperHalf[i], static_cast<std::uint8_t>(firstNonAscii + i)};
    std::sort(table.begin(), table.end(),
              [](const ByteOf& a, const ByteOf& b) { return a.character < b.character; });
    return table;
}();

// The byte of a character of the basic plane, or nothing when the page lacks it.
std::optional<char> byteOf(char16_t c) {
    if (c < firstNonAscii)
        return static_cast<char>(c);
    const auto found = std::lower_bound(
        byCharacter.begin(), byCharacter.end(), c,
        [](const ByteOf& entry, char16_t wanted) { return entry.character < wanted; });
    if (found != byCharacter.end() && found->character == c)
        return static_cast<char>(found->byte);
    return std::nullopt;
}

} // namespace

QByteArray toCp1251(QStringView text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes.append(unmappable); // one character beyond the basic plane
            ++i;
        } else if (const auto byte = byteOf(unit)) {
            bytes.append(*byte);
        } else {
            bytes.append(unmappable);
        }
    }
    return bytes;
}

QString fromCp1251(QByteArrayView bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char b : bytes) {
        const auto byte = static_cast<std::uint8_t>(b);
        *out++ = QChar(byte < firstNonAscii ? char16_t{byte} : upperHalf[byte - firstNonAscii]);
    }
    return text;
}

} // namespace platform
