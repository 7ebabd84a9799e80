#include "meter/params/param_names.h"

#include <utility>

namespace params {

// Letters are as the meter's manual prints them: Latin only in "DCON", the G of the flow
// rates with "const", and the C of the zero offset; everything else is Cyrillic.
void fillParamNames(ParamNameTable& names) {
    static const std::pair<int, const char16_t*> named[] = {
        {0, u"Серийный номер"},
        {1, u"Пароль на изм."},
        {2, u"Пароль на обнул."},
        {3, u"Отчетный день"},
        {4, u"Авт.переход час"},
        {5, u"Кол.УЗС каналов"},
        {6, u"Адрес сети"},
        {7, u"Скорость обмена"},
        {8, u"DCON"},
        {9, u"Хорда"},
        {10, u"G макс., м3/час"},
        {11, u"G мин., м3/час"},
        {12, u"Gconst., м3/час"},
        {13, u"Вн.диаметр   ,мм"},
        {14, u"База датчиков,мм"},
        {15, u"Усреднение,с"},
        {16, u"Cмещение нуля,нс"},
        {17, u"Длина кабеля , м"},
        {18, u"Коэфф.коррекции"},
        {19, u"Задержка ПЭП,мкс"},
        {50, u"Вес импульса   "},
        {72, u"Режим счетчика "},
        {76, u"Индекс ток. вых.1"},
        {77, u"Индекс ток. вых.2"},
        {112, u"Окно УЗС, мкс  "},
        {116, u"Ширина УЗС     "},
        {135, u"Напряжение УФ  "},
    };
    names.fill(QString());
    for (const auto& [index, text] : named)
        names[static_cast<std::size_t>(index)] = QString::fromUtf16(text);
}

} // namespace params
