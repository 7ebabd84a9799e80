#pragma once

#include <QByteArray>
#include <QString>

// Every text that leaves or enters the programs (report files, the node file, modem lines)
// is 8-bit Windows-1251. Characters that the code page lacks are written as '?'.
namespace platform {

QByteArray toCp1251(QStringView text);
QString fromCp1251(QByteArrayView bytes);

} // namespace platform
