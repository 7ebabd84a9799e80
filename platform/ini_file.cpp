#include "platform/ini_file.h"

#include "platform/cp1251.h"
#include "platform/integer_text.h"

#include <QFile>
#include <QRegularExpression>

namespace platform {

IniFile IniFile::fromBytes(QByteArrayView bytes) {
    IniFile ini;
    const QString text = fromCp1251(bytes);
    QString section;
    bool inSection = false;
    // A CR alone ends a line as CR LF and LF do, so that no CR from the file stays inside a
    // value (a phone entry goes to the modem, where a CR ends a command line).
    for (QStringView line : QStringView(text).split(QRegularExpression(QStringLiteral("[\r\n]")))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2).trimmed().toString();
            inSection = true;
            continue;
        }
        const auto equals = line.indexOf(u'=');
        if (!inSection || equals < 0)
            continue;
        ini.entries.push_back({section, line.left(equals).trimmed().toString(),
                               line.mid(equals + 1).trimmed().toString()});
    }
    return ini;
}

IniFile IniFile::load(const QString& hostPath) {
    QFile file(hostPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return fromBytes(file.readAll());
}

QString IniFile::readString(QStringView section, QStringView key, const QString& fallback) const {
    for (const Entry& entry : entries) {
        if (entry.section.compare(section, Qt::CaseInsensitive) == 0 &&
            entry.key.compare(key, Qt::CaseInsensitive) == 0)
            return entry.value;
    }
    return fallback;
}

int IniFile::readInteger(QStringView section, QStringView key, int fallback) const {
    const QString text = readString(section, key, QString());
    return parseInteger(text).value_or(fallback);
}

} // namespace platform
