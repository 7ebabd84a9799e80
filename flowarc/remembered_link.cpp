/*
 * Keeps the last working speed, address and port in the settings file and reads them back for the
 * next run. Reading checks each value by itself, so one bad entry does not cost the other two.
 * Both directions share the same keys and the same text form.
 */
#include "flowarc/remembered_link.h"

#include "flowarc/window_settings.h"

#include <algorithm>
#include <array>

namespace flowarc {
namespace {

const QString kSpeedKey = QStringLiteral("speed");
const QString kAddressKey = QStringLiteral("address");
const QString kPortKey = QStringLiteral("port");

// The window looks the speed up in its own list as well, so a new speed must be added to both.
constexpr std::array<std::uint32_t, 9> kListedSpeeds = {600,   1200,  2400,  4800,  9600,
                                                        19200, 38400, 57600, 115200};

// A stored whole number from `lowest` to `highest`: written by hand as text, so anything
// else (a fraction, a word, a list) reads as none.
std::optional<int> storedNumber(const QSettings& stored, const QString& key, int lowest,
                                int highest) {
    const QVariant value = stored.value(key);
    // A missing key gives an invalid variant and a comma-separated entry a string list; both stop
    // here.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    bool ok = false;
    const int number = value.toString().trimmed().toInt(&ok, 10);
    if (!ok || number < lowest || number > highest)
        return std::nullopt;
    return number;
}

} // namespace

RememberedLinkChoice rememberedLinkChoice() {
    const QSettings stored = windowSettings();
    RememberedLinkChoice choice;
    // The range keeps the cast to unsigned within bounds; the list decides. 9700 passes the first
    // and fails the second.
    if (const auto baud = storedNumber(stored, kSpeedKey, 1, 1000000);
        baud &&
        std::ranges::find(kListedSpeeds, static_cast<std::uint32_t>(*baud)) != kListedSpeeds.end())
        choice.baud = static_cast<std::uint32_t>(*baud);
    if (const auto address = storedNumber(stored, kAddressKey, 0, 255))
        choice.address = static_cast<std::uint8_t>(*address);
    if (const auto port = storedNumber(stored, kPortKey, 1, 9))
        choice.port = static_cast<std::uint8_t>(*port);
    return choice;
}

void rememberLinkChoice(const LinkChoice& choice) {
    QSettings stored = windowSettings();
    // Stored as text because storedNumber accepts nothing but strings.
    stored.setValue(kSpeedKey, QString::number(choice.baud));
    stored.setValue(kAddressKey, QString::number(choice.address));
    stored.setValue(kPortKey, QString::number(choice.port));
    // Writes now instead of waiting for the object's destruction; the outcome is not reported.
    stored.sync();
}

} // namespace flowarc
