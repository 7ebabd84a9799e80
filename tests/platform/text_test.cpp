#include "platform/cp1251.h"
#include "platform/errors.h"
#include "platform/ini_file.h"
#include "platform/integer_text.h"

#include <QList>
#include <gtest/gtest.h>
#include <random>

namespace {

TEST(Cp1251, RoundTripsCyrillicAndSigns) {
    const QString text = QStringLiteral("Расходомер VQ530-4: серийный №: Ёё");
    const QByteArray bytes = platform::toCp1251(text);
    EXPECT_EQ(bytes.size(), text.size());
    EXPECT_EQ(static_cast<unsigned char>(bytes.at(bytes.indexOf(':') + 2)), 0xF1); // с
    EXPECT_EQ(platform::fromCp1251(bytes), text);
    EXPECT_EQ(static_cast<unsigned char>(platform::toCp1251(QStringLiteral("№")).at(0)), 0xB9);
}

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
    EXPECT_EQ(ini.readInteger(u"baza", u"kol_uzlov", 0), 10);
    EXPECT_EQ(ini.readString(u"Baza", u"TEL_1", {}), QStringLiteral("ATD+79001234567"));
    EXPECT_EQ(ini.readString(u"baza", u"name_u1", {}), QStringLiteral("Котельная №1"));
    EXPECT_EQ(ini.readString(u"baza", u"tel_2", {}), QStringLiteral("=x"));
    EXPECT_EQ(ini.readString(u"other", u"tel_2", {}), QStringLiteral("other section"));
    EXPECT_EQ(ini.readString(u"baza", u"missing", QStringLiteral("dflt")), QStringLiteral("dflt"));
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
        if (round % 2)
            bytes.prepend("[baza]\nkol_uzlov=");
        const auto ini = platform::IniFile::fromBytes(bytes);
        const QString count = ini.readString(u"baza", u"kol_uzlov", QStringLiteral("<none>"));
        if (round % 2) {
            // The first line of the section is ours: its value is the rest of that line, trimmed.
            // LF, CR LF and a CR alone all end a line.
            QByteArray firstLine = bytes.mid(17);
            for (const char lineEnd : {'\n', '\r'})
                firstLine = firstLine.split(lineEnd).front();
            const QString expected = platform::fromCp1251(firstLine).trimmed();
            EXPECT_EQ(count, expected) << round;
        }
        EXPECT_EQ(count, count.trimmed());
    }
}

} // namespace
