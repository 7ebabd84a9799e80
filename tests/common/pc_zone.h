#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <ctime>
#include <optional>

// The PC in a time zone of its own while this lives (TZ, as a user sets it), given back after.
class PcZone {
public:
    explicit PcZone(const char* zone) {
        if (qEnvironmentVariableIsSet("TZ"))
            saved = qgetenv("TZ");
        qputenv("TZ", zone);
        tzset();
    }
    ~PcZone() {
        if (saved)
            qputenv("TZ", *saved);
        else
            qunsetenv("TZ");
        tzset();
    }
    PcZone(const PcZone&) = delete;
    PcZone& operator=(const PcZone&) = delete;

private:
    std::optional<QByteArray> saved;
};
