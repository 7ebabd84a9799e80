#pragma once

#include <QString>
#include <vector>

// Texts a user can type into the windows' fields: empty, very long, non-Latin, control
// characters. Each must give a clear message or the field's fallback, and the window goes on.
struct BadText {
    const char* name;
    QString text;
};

inline const std::vector<BadText>& badTexts() {
    static const std::vector<BadText> texts = {
        {"empty", QString()},
        {"blanks", QStringLiteral("   ")},
        {"very long", QString(10000, u'9')},
        {"very long letters", QString(5000, u'Ж')},
        {"Cyrillic", QStringLiteral("три")},
        {"outside Windows-1251", QStringLiteral("端口")},
        {"full-width digits", QStringLiteral("１２")},
        {"control characters", QStringLiteral("1\t\x01\x7f")},
        {"beyond 32 bits", QStringLiteral("99999999999999999999")},
    };
    return texts;
}
