#pragma once

#include <QStringView>
#include <array>

// The fixed texts and rule widths of the report layouts, for the writers and for the viewer that
// reads the files back. The letters are mixed as the reports have always carried them: the
// "Toc" of the mains line is Latin; in the integrator labels V is Latin, В (the hour counters)
// and Т Cyrillic, and the C of ТC Latin.
namespace report_texts {

inline constexpr QStringView hourlyTitle =
    u"Среднечасовые значения расходов и прирост интеграторов за час:";
inline constexpr QStringView dailyTitle =
    u"Среднечасовые значения расходов и прирост интеграторов за день:";
inline constexpr QStringView monthlyTitle = u"Прирост интеграторов за месяц:";
inline constexpr QStringView serialPrefix = u"Расходомер VQ530-4: серийный №:";
inline constexpr QStringView mainsPrefix = u"Время отсутствия сети Toc ,час :";
inline constexpr QStringView integratorTitle = u"Значение интеграторов на 23 час 59 мин 59 сек";
inline constexpr QStringView monthEndTitle = u"Значение интеграторов на конец месяца:";
// The daily block's closing increase of a past month, without a date after it.
inline constexpr QStringView monthIncreaseTitle = monthlyTitle;
inline constexpr QStringView parametersTitle = u"КАНАЛЫ ОБЬЕМНОГО РАСХОДА";
inline constexpr QStringView generalTitle = u"ОБЩИЕ ПАРАМЕТРЫ";
inline constexpr QStringView additionalTitle = u"ДОПОЛНИТЕЛЬНЫЕ ПАРАМЕТРЫ";
inline constexpr std::array<QStringView, 9> integratorLabels = {
    u"V1 , м3",  u"V2 , м3",  u"V3 , м3",  u"V4 , м3", u"В1 , час",
    u"В2 , час", u"В3 , час", u"В4 , час", u"ТC , час"};

// The rules of '_' under and between the tables, and under a daily block's integrators.
inline constexpr int tableRuleLength = 78;
inline constexpr int integratorRuleLength = 157;

} // namespace report_texts
