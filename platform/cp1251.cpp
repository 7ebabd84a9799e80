#include "platform/cp1251.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace platform {

QByteArray toCp1251(QStringView text) {
    QStringEncoder encoder("windows-1251", QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

QString fromCp1251(QByteArrayView bytes) {
    QStringDecoder decoder("windows-1251", QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

} // namespace platform
