// The INI reader and the node file on top of it, with any bytes as the file.

#include "meter/gsm/node_directory.h"
#include "platform/ini_file.h"

#include <QByteArray>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const platform::IniFile ini = platform::IniFile::fromBytes(bytes);
    // Names from the input itself, so that the fuzzer can reach the lookups that match.
    const qsizetype cut = bytes.indexOf('\n');
    const QString probe = QString::fromLatin1(bytes.left(cut < 0 ? 16 : cut));
    (void)ini.readString(probe, probe, QStringLiteral("fallback"));
    (void)ini.readInteger(QStringLiteral("baza"), probe, -7);
    (void)ini.readInteger(QStringLiteral("baza"), QStringLiteral("kol_uzlov"), 0);

    const gsm::NodeDirectory nodes = gsm::nodeDirectoryFromBytes(bytes);
    const int listed = nodes.listedNodes();
    if (listed < 0 || listed >= gsm::NodeDirectory::slotCount)
        std::abort(); // the window fills its list from slots 1..listed
    if (!nodes.phones[0].isEmpty() || !nodes.names[0].isEmpty())
        std::abort();
    for (const QString& phone : nodes.phones)
        for (const QChar ch : phone)
            if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
                std::abort(); // a control character would end or alter the modem command
    return 0;
}
