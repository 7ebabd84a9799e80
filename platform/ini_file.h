#pragma once

#include <QByteArrayView>
#include <QString>
#include <vector>

namespace platform {

// An INI text read whole into memory, with the rules of the original in-memory reader: each
// line is trimmed; empty lines and lines beginning with ";" are skipped; "[name]" opens a
// section; other lines in a section are key=value with blanks around "=" ignored. Section
// and key names compare regardless of letter case; the first occurrence of a key wins. The
// bytes are Windows-1251.
class IniFile {
public:
    static IniFile fromBytes(QByteArrayView bytes);
    // A missing or unreadable file reads as an empty one.
    static IniFile load(const QString& hostPath);

    QString readString(QStringView section, QStringView key, const QString& fallback) const;
    // Decimal, or hexadecimal after "0x" or "$"; a missing or bad value gives the fallback.
    int readInteger(QStringView section, QStringView key, int fallback) const;

private:
    struct Entry {
        QString section;
        QString key;
        QString value;
    };
    std::vector<Entry> entries;
};

} // namespace platform
