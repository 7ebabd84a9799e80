/*
 * Supplies the Russian setup instructions that createControls joins with line breaks and puts into
 * the memo beside the monitor.
 */
#include "modemprep/help_text.h"

namespace modemprep {

QStringList helpTextLines() {
    // An empty entry shows as a blank line. The last one leaves two breaks at the end of the text,
    // one from the join and one that createControls appends. The captions quoted here repeat those
    // set in createControls, so a change of caption there has to be made here too.
    return {
        QStringLiteral("Для настройки GSM модемов для "),
        QStringLiteral("совместной работы с расходомерами "),
        QStringLiteral("VQ530 и теплосчетчиком \"ТЕРВИН\":"),
        QStringLiteral("- Подключить к ПК GSM модем с "),
        QStringLiteral("установленной SIM картой, "),
        QStringLiteral("предварительно настроенной на услугу "),
        QStringLiteral("передачи данных на обычном сотовом"),
        QStringLiteral("телефоне (без PIN кода)."),
        QString(),
        QStringLiteral("Нажать последовательно кнопки"),
        QStringLiteral("\"Открыть\" (Выбрав № Сом порта)"),
        QStringLiteral("\"Шаг 1\" до \"Шаг 11\" в поле соотв."),
        QStringLiteral("установке модема "),
        QStringLiteral("(у прибора или ПК)."),
        QString(),
        QStringLiteral("* Примечание : Правильность "),
        QStringLiteral("настройки каждого шага"),
        QStringLiteral("сопровождается выводом "),
        QStringLiteral("надписи \"OK\" или \"0\"  в поле"),
        QStringLiteral("\"Монитор обмена  с GSM модемом\"."),
        QString(),
    };
}

} // namespace modemprep
