/*
 * Gives TZ a value where it has none; an empty TZ counts as set.
 */
#include "platform/local_zone.h"

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

namespace platform {

void pinLocalTimeZone() {
    if (qEnvironmentVariableIsSet("TZ"))
        return;
    qputenv("TZ", QByteArrayLiteral(":/etc/localtime"));
    tzset();
}

} // namespace platform
