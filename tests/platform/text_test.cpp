/*
 * Checks the text side of the platform layer: windows-1251 conversion both ways, the integer
 * parser, and the ini reader, which takes bytes of that page and hands out text and integers. The
 * page is pinned first by a fixed table of bytes and then against Qt's own codec. The ini tests
 * build or predict their text with the same conversion, so a fault in the page shows up there too.
 * The tests share no state.
 */
#include "platform/cp1251.h"
#include "platform/errors.h"
#include "platform/ini_file.h"
#include "platform/integer_text.h"

#include <QList>
#include <QStringDecoder>
#include <gtest/gtest.h>
#include <random>

namespace {

TEST(Cp1251, RoundTripsCyrillicAndSigns) {
    const QString text = QStringLiteral("Расходомер VQ530-4: серийный №: Ёё");
    const QByteArray bytes = platform::toCp1251(text);
    EXPECT_EQ(bytes.size(), text.size());
    // The first colon is followed by a space, so two places on is the next word's first letter.
    // The index is found in the bytes themselves, whose places match those of the text because
    // each character takes one byte.
    EXPECT_EQ(static_cast<unsigned char>(bytes.at(bytes.indexOf(':') + 2)), 0xF1); // с
    EXPECT_EQ(platform::fromCp1251(bytes), text);
}

TEST(Cp1251, KnownBytesOfThePage) {
    const struct {
        char16_t character;
        unsigned char byte;
    } cases[] = {
        {u'A', 0x41},   {u'~', 0x7E}, {0x7F, 0x7F}, {u'\0', 0x00},  {u'Ђ', 0x80}, {u'€', 0x88},
        {0x0098, 0x98}, {u'А', 0xC0}, {u'Я', 0xDF}, {u'а', 0xE0},   {u'я', 0xFF}, {u'Ё', 0xA8},
        {u'ё', 0xB8},   {u'№', 0xB9}, {u'°', 0xB0}, {0x00A0, 0xA0}, {u'Ґ', 0xA5}, {u'—', 0x97},
    };
    for (const auto& c : cases) {
        // Made from one QChar, the text has length 1 even for U+0000, which a null-terminated
        // literal would turn into an empty string.
        const QString text(QChar(c.character));
        EXPECT_EQ(platform::toCp1251(text), QByteArray(1, static_cast<char>(c.byte)))
            << std::hex << int(c.character);
        EXPECT_EQ(platform::fromCp1251(QByteArray(1, static_cast<char>(c.byte))), text)
            << std::hex << int(c.byte);
    }
}

// Every byte decodes as the system's own windows-1251 codec decodes it, and every character of
// the page encodes back to its byte.
TEST(Cp1251, EveryByteAsTheSystemCodecHasIt) {
    // Stateless keeps one byte's decoding from affecting the next, as the same decoder serves all
    // 256 values.
    QStringDecoder systemCodec("windows-1251", QStringConverter::Flag::Stateless);
    if (!systemCodec.isValid())
        GTEST_SKIP() << "this Qt has no windows-1251 codec to compare with";
    for (int value = 0; value < 256; ++value) {
        const QByteArray byte(1, static_cast<char>(value));
        const QString expected = systemCodec.decode(byte);
        EXPECT_EQ(platform::fromCp1251(byte), expected) << std::hex << value;
        EXPECT_EQ(platform::toCp1251(expected), byte) << std::hex << value;
    }
}

// A character the page lacks is one '?', never Ctrl-Z (0x1A), which Windows programs reading
// text take for the end of the file.
TEST(Cp1251, WhatThePageLacksIsOneQuestionMark) {
    // The texts are measured up to their terminating null, so no case here can contain U+0000.
    const struct {
        const char16_t* text;
        const char* bytes;
    } cases[] = {
        {u"x³y", "x?y"},         // superscript three, not in the page
        {u"a😀b", "a?b"},         // beyond the basic plane: a surrogate pair, one character
        {u"\xD800z", "?z"},      // lone high surrogate
        {u"z\xDC00", "z?"},      // lone low surrogate
        {u"\xD800\xD800", "??"}, // two high surrogates, neither paired
        {u"a\u200Bb", "a?b"},    // zero-width space
        {u"\xFFFF", "?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::toCp1251(QStringView(c.text)), QByteArray(c.bytes)) << c.bytes;
}

// Decimal text must fit a signed 32-bit integer, while hexadecimal may fill all 32 bits and is
// read as two's complement: $FFFFFFFF gives -1. The sign stands before the prefix, as in -$10 for
// -16. Outer blanks are dropped, but an inner blank, a bare prefix or a non-ASCII digit gives no
// value.
TEST(IntegerText, AcceptsWhatThePlatformAccepts) {
    const struct {
        const char* text;
        std::optional<std::int32_t> value;
    } cases[] = {
        {"12", 12},
        {"  7 ", 7},
        {"-3", -3},
        {"+4", 4},
        {"0x1F", 31},
        {"$ff", 255},
        {"$FFFFFFFF", -1},
        {"-$10", -16},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"12a", std::nullopt},
        {"0x", std::nullopt},
        {"1 2", std::nullopt},
        {"$", std::nullopt},
        {"٣", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::parseInteger(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST(IntegerText, ConversionErrorNamesTheText) {
    try {
        platform::toInteger(u"abc");
        FAIL() << "no error";
    } catch (const platform::ConversionError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("'abc' is not a valid integer value"));
    }
}

TEST(IniFile, FollowsTheInMemoryReaderRules) {
    const QByteArray text =
        platform::toCp1251(QStringLiteral("kol_uzlov=9\r\n" // before any section: ignored
                                          "; comment\r\n"
                                          "  [ BAZA ]  \r\n"
                                          "   Kol_Uzlov  =  0x0A  \r\n"
                                          "\r\n"
                                          "tel_1 = ATD+79001234567\r\n"
                                          "name_u1=Котельная №1\n"
                                          "tel_1=second value loses\n"
                                          "novalue\n"
                                          "[other]\n"
                                          "tel_2=other section\n"
                                          "[baza]\n"
                                          "tel_2 = =x\n"
                                          "bad=12z\n"
                                          "dollar=$1f\n"));
    const auto ini = platform::IniFile::fromBytes(text);
    // Section and key match regardless of case and surrounding blanks, and 0x0A reads as 10. A
    // result of 9 would mean that the key ahead of the first section had been used.
    EXPECT_EQ(ini.readInteger(u"baza", u"kol_uzlov", 0), 10);
    EXPECT_EQ(ini.readString(u"Baza", u"TEL_1", {}), QStringLiteral("ATD+79001234567"));
    EXPECT_EQ(ini.readString(u"baza", u"name_u1", {}), QStringLiteral("Котельная №1"));
    // The line splits at its first equals sign, so the second stays in the value. This key also
    // stands under the repeated header, which adds to the earlier section.
    EXPECT_EQ(ini.readString(u"baza", u"tel_2", {}), QStringLiteral("=x"));
    EXPECT_EQ(ini.readString(u"other", u"tel_2", {}), QStringLiteral("other section"));
    EXPECT_EQ(ini.readString(u"baza", u"missing", QStringLiteral("dflt")), QStringLiteral("dflt"));
    // The key exists but 12z is no integer, so the caller's default comes back.
    EXPECT_EQ(ini.readInteger(u"baza", u"bad", -7), -7);
    EXPECT_EQ(ini.readInteger(u"baza", u"dollar", 0), 31);
    EXPECT_EQ(ini.readInteger(u"nosuch", u"kol_uzlov", 0), 0);
}

TEST(IniFile, MissingFileReadsAsEmpty) {
    const auto ini = platform::IniFile::load(QStringLiteral("/nonexistent/dir/gsm_csd.ini"));
    EXPECT_EQ(ini.readInteger(u"baza", u"kol_uzlov", 0), 0);
}

TEST(IniFile, ArbitraryBytesNeverCrash) {
    std::mt19937 random(12345);
    for (int round = 0; round < 200; ++round) {
        QByteArray bytes(static_cast<qsizetype>(random() % 512), '\0');
        for (auto& b : bytes)
            b = static_cast<char>(random() & 0xFF);
        // Odd rounds begin with a known section and key, 17 bytes in all, so their value can be
        // predicted; even rounds are noise from the first byte.
        if (round % 2)
            bytes.prepend("[baza]\nkol_uzlov=");
        const auto ini = platform::IniFile::fromBytes(bytes);
        const QString count = ini.readString(u"baza", u"kol_uzlov", QStringLiteral("<none>"));
        if (round % 2) {
            // The first line of the section is ours: its value is the rest of that line, trimmed.
            // LF, CR LF and a CR alone all end a line.
            QByteArray firstLine = bytes.mid(17);
            // Cutting at LF and then at CR leaves the text before whichever comes earlier. An
            // empty array still splits into one empty part, so front() is valid.
            for (const char lineEnd : {'\n', '\r'})
                firstLine = firstLine.split(lineEnd).front();
            // Trimming follows decoding because byte 0xA0 becomes a no-break space, which QString
            // trims and QByteArray does not.
            const QString expected = platform::fromCp1251(firstLine).trimmed();
            EXPECT_EQ(count, expected) << round;
        }
        EXPECT_EQ(count, count.trimmed());
    }
}

} // namespace
