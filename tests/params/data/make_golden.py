#!/usr/bin/env python3
"""Writes the expected parameter reports of the parameter-report tests into this folder.

Built from the report's row layouts (pieces written at fixed columns over a line of blanks),
its width and decimals tables and the parameter names, and from the fake meter of
tests/archives/fake_meter.h (parameter i answers float(i + i / 8) unless a test overrides it),
without any of the program's code. Numbers are "%-*.*f" with half away from zero rounding of
the exact binary value; lines are Windows-1251 with CR LF. Run by hand; the tests never write
these files.
"""
import math
import os
import struct
from decimal import ROUND_HALF_UP, Decimal, getcontext

getcontext().prec = 200
HERE = os.path.dirname(os.path.abspath(__file__))

NAMES = {
    0: 'Серийный номер', 1: 'Пароль на изм.', 2: 'Пароль на обнул.', 3: 'Отчетный день',
    4: 'Авт.переход час', 5: 'Кол.УЗС каналов', 6: 'Адрес сети', 7: 'Скорость обмена',
    8: 'DCON', 9: 'Хорда', 10: 'G макс., м3/час', 11: 'G мин., м3/час',
    12: 'Gconst., м3/час', 13: 'Вн.диаметр   ,мм', 14: 'База датчиков,мм', 15: 'Усреднение,с',
    16: 'Cмещение нуля,нс', 17: 'Длина кабеля , м', 18: 'Коэфф.коррекции',
    19: 'Задержка ПЭП,мкс', 50: 'Вес импульса   ', 72: 'Режим счетчика ',
    76: 'Индекс ток. вых.1', 77: 'Индекс ток. вых.2', 112: 'Окно УЗС, мкс  ',
    116: 'Ширина УЗС     ', 135: 'Напряжение УФ  ',
}
# Per-channel parameter k: (width, decimals).
CHANNEL = [(7, 1), (8, 2), (8, 2), (7, 2), (7, 2), (3, 0), (7, 2), (6, 2), (7, 5), (5, 3)]
GENERAL = [(0, 7), (1, 4), (2, 2), (3, 3), (4, 2), (5, 7), (6, 7), (7, 6), (8, 6), (9, 2),
           (76, 7), (77, 7)]
ADDITIONAL = [
    (50, [(0, 1), (8, 1), (6, 2), (5, 3)]),
    (112, [(5, 0)] * 4),
    (116, [(5, 0)] * 4),
    (135, [(7, 3)] * 4),
    (72, [(7, 4)] * 4),
]
HEADER = ' ' * 19 + '|    №1     |     №2    |    №3     |    №4     |'
FILL = struct.unpack('<f', b'\x01\x01\x01\x01')[0]


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def fixed(value, precision, sep):
    if math.isnan(value):
        return 'NAN'
    if math.isinf(value):
        return 'INF' if value > 0 else '-INF'
    d = Decimal(value).quantize(Decimal(1).scaleb(-precision), rounding=ROUND_HALF_UP)
    return format(d, 'f').replace('.', sep)


def left(value, width, precision, sep):
    return fixed(value, precision, sep).ljust(width)


def put(line, column, piece):
    start = column - 1
    if len(line) < start + len(piece):
        line = line.ljust(start + len(piece))
    return line[:start] + piece + line[start + len(piece):]


def four(name, values, indices, formats, sep):
    line = ' ' * 67
    line = put(line, 1, name)
    for column, index, (width, decimals) in zip((20, 32, 44, 56), indices, formats):
        line = put(line, column, '| ' + left(values[index], width, decimals, sep))
    return put(line, 68, '|')


def one(index, width, values, sep):
    line = put(' ' * 30, 1, NAMES[index])
    value = '*' * width if index in (1, 2) else left(values[index], width, 0, sep)
    line = put(line, 20, '| ' + value)
    if index == 9:
        v = values[9]
        return put(line, 30, '| однолучевой' if v == 0 or math.isnan(v) else '| двухлучевой')
    return put(line, 30, '|')


def report(values, sep):
    lines = [' ' * 25 + 'КАНАЛЫ ОБЬЕМНОГО РАСХОДА' + ' ' * 19, HEADER]
    for k in range(10):
        lines.append(four(NAMES[10 + k], values, [10 * c + k for c in range(1, 5)],
                          [CHANNEL[k]] * 4, sep))
    lines += [' ', ' ' * 9 + 'ОБЩИЕ ПАРАМЕТРЫ' + ' ' * 6]
    lines += [one(index, width, values, sep) for index, width in GENERAL]
    lines += [' ' * 9 + 'ДОПОЛНИТЕЛЬНЫЕ ПАРАМЕТРЫ' + ' ' * 6, HEADER]
    for first, formats in ADDITIONAL:
        lines.append(four(NAMES[first], values, [first + c for c in range(4)], formats, sep))
    assert len(lines) == 33
    return lines


def read(meter, values, fail_at=None):
    """The reading loop over indices 0 to 138, as bank 0 stores the answers."""
    for index in range(139):
        if 120 <= index <= 134:
            continue
        value = FILL if index == fail_at else meter.get(index, f32(index + index / 8.0))
        values[index] = 0.0 if value > 1000000 else value
        if index == fail_at:
            return


def meter_values(overrides):
    return {index: f32(v) for index, v in overrides.items()}


FIRST = {
    0: 812, 1: 1234, 2: 56, 3: 25.9, 4: -1e10, 6: 1.5e6, 7: 9600, 8: 1, 9: 0,
    10: 100, 20: 50, 30: 50, 40: 50, 17: math.nan, 21: -1234567.5, 48: -1000,
    50: 0.5, 51: 1, 52: 1, 53: 1, 77: 999999.5, 135: 1e6, 136: 1000001,
}
SECOND = {**FIRST, 9: 2, 50: 0.125, 12: 3.005, 76: -3}
FAILING = {0: 4321, 9: math.nan, 13: 2.5, 50: 0.25}


def write(name, lines):
    with open(os.path.join(HERE, name), 'wb') as out:
        out.write(''.join(line + '\r\n' for line in lines).encode('cp1251'))


def main():
    values = [0.0] * 256
    read(meter_values(FIRST), values)
    lines = report(values, '.')
    read(meter_values(SECOND), values)
    lines += report(values, '.')
    write('param_two_reports.txt', lines)

    # Bank 0 as an earlier reading left it: 1000 + i / 4.
    values = [1000 + i / 4.0 for i in range(256)]
    read(meter_values(FAILING), values, fail_at=60)
    write('param_fail_at_60_comma.txt', report(values, ','))


if __name__ == '__main__':
    main()
