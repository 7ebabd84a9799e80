#!/usr/bin/env python3
"""Writes the expected archive report blocks of the archive tests into this folder.

Built from the report layouts (title, table head, rows, integrator lines) and from the fake
meter's model described at the top of tests/archives/fake_meter.h, without any of the program's
code: the readings are replayed here slot by slot, the numbers formatted as "%*.*f" with half
away from zero rounding of the exact binary value, and the lines encoded in Windows-1251 with
CR LF. Run it by hand after changing a test's scenario; the test run never writes these files.
"""
import math
import os
import struct
from decimal import ROUND_HALF_UP, Decimal, getcontext

getcontext().prec = 200
HERE = os.path.dirname(os.path.abspath(__file__))

DIVISORS = [0.1, 1.0, 10.0, 100.0, 1000.0]


def f32_from_bits(bits):
    return struct.unpack('<f', struct.pack('<I', bits & 0xFFFFFFFF))[0]


def bits_of_f32(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def i32_from_bits(bits):
    return struct.unpack('<i', struct.pack('<I', bits & 0xFFFFFFFF))[0]


def fixed(value, precision, sep):
    if math.isnan(value):
        return 'NAN'
    if math.isinf(value):
        return 'INF' if value > 0 else '-INF'
    if precision < 0:
        precision = 2
    d = Decimal(value).quantize(Decimal(1).scaleb(-precision), rounding=ROUND_HALF_UP)
    return format(d, 'f').replace('.', sep)


def right(value, width, precision, sep):
    return fixed(value, precision, sep).rjust(width)


def left(value, width, precision, sep):
    return fixed(value, precision, sep).ljust(width)


def d2(n):
    return '%.2d' % n


def d4(n):
    return '%.4d' % n


def date_code(yy, mm, dd, hh):
    return (yy * 100000000 + mm * 1000000 + dd * 10000 + hh * 100) & 0xFFFFFFFF


def decode(code):
    yy = code // 100000000
    rest = code % 100000000
    return yy, rest // 1000000, rest % 1000000 // 10000, rest % 10000 // 100


def days_in(year, month):
    if month == 2:
        leap = year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)
        return 29 if leap else 28
    return 30 if month in (4, 6, 9, 11) else 31


def flow_decimals(g):
    d = 4
    if g > 10:
        d = 3
    if g > 100:
        d = 2
    if g > 1000:
        d = 1
    if g > 10000:
        d = 0
    return d


class Meter:
    """The fake meter: answers as bits."""

    def __init__(self, overrides=None):
        self.overrides = overrides or {}

    def answer(self, command, column, kind, code):
        key = (command, column, kind, code)
        if key in self.overrides:
            return self.overrides[key]
        yy, mm, dd, hh = decode(code)
        if command == 11:
            if kind == 0:
                return bits_of_f32(column + 1 + hh / 8.0 + dd / 64.0)
            if kind == 1:
                return bits_of_f32((column + 1) * 10.1 + dd)
            return bits_of_f32(column + 0.5)
        if command == 12:
            if kind == 0:
                v = 9000 + 100 * column + 7 * hh + dd
            elif kind == 1:
                v = 239890 + dd if column == 4 else 230000 + 1000 * column + 37 * dd
            elif kind == 2:
                v = (1000000 * (column + 1) + 12345 * mm + dd if column < 4
                     else 7000000 + 1000 * column + mm)
            elif kind == 4:
                t = (12 * yy + mm) * 31 + dd
                v = 10000000 * (column + 1) + 1013 * t if column < 4 else 100000 * column + 23999 * t
            else:
                v = 0
            return v & 0xFFFFFFFF
        return 0


class Program:
    """The tables and the reading sequences of the archive operations."""

    def __init__(self, meter, params, sep):
        self.meter = meter
        self.sep = sep
        self.params = params  # bank 0: serial number at 0, report day at 3, G max at 10..40
        self.tables = {t: [0.0] * 256 for t in range(1, 10)}
        # ColumnFormats entries 0 to 3: width 6, decimals of the channel's G max.
        self.formats = [(6, flow_decimals(params[10 * c])) for c in range(1, 5)]

    # The three request variants.
    def rate(self, column, kind, code, slot):
        value = f32_from_bits(self.meter.answer(11, column, kind, code))
        if column <= 3:
            self.tables[column + 1][slot] = value

    def increment(self, column, kind, code, slot):
        value = i32_from_bits(self.meter.answer(12, column, kind, code))
        if 239900 < value < 240000:
            value = 240000
        self.tables[column + 1][slot] = float(value)

    def total(self, column, kind, code, slot):
        value = i32_from_bits(self.meter.answer(12, column, kind, code))
        self.tables[column + 1][slot] = float(value)

    def record(self, kind, code, slot):
        for column in range(4):
            self.rate(column, kind, code, slot)
        for column in range(4, 9):
            self.increment(column, kind, code, slot)

    def day_end_totals(self, yy, mm, day):
        for column in range(9):
            self.total(column, 4, date_code(yy, mm, day, 23), day)

    # Cells and lines.
    def divisor(self, channel):
        return DIVISORS[self.formats[channel - 1][1]]

    def hours(self, count):
        return right(count / 10000.0, 4, 2, self.sep)

    def cells(self, slot, volumes=False):
        out = ''
        for table in (1, 2, 3, 4, 6, 7, 8, 9, 5):
            value = self.tables[table][slot]
            if table <= 4:
                width, decimals = self.formats[table - 1]
                if volumes:
                    value = value / self.divisor(table)
                out += right(value, width, decimals, self.sep)
            else:
                out += self.hours(value)
            out += ' | '
        return out

    def row(self, number, slot, volumes=False):
        return '| ' + d2(number) + ': | ' + self.cells(slot, volumes)

    def integrators(self, values):
        labels = ['V1 , м3 : ', 'V2 , м3 : ', 'V3 , м3 : ', 'V4 , м3 : ',
                  'В1 , час : ', 'В2 , час : ', 'В3 , час : ', 'В4 , час : ', 'ТC , час : ']
        lines = []
        for label, table in zip(labels, (1, 2, 3, 4, 6, 7, 8, 9, 5)):
            value = values[table]
            if table <= 4:
                text = right(value / self.divisor(table), 11, self.formats[table - 1][1], self.sep)
            else:
                text = right(value / 10000.0, 11, 2, self.sep)
            lines.append(label + text + '  ')
        return lines

    def serial(self):
        return left(self.params[0], 6, 0, self.sep)

    def slot_values(self, slot):
        return {t: self.tables[t][slot] for t in range(1, 10)}


RULE = '_' * 78


def hourly_block(p, year, month, day):
    yy = year - 2000
    for hour in range(24):
        p.record(0, date_code(yy, month, day, hour), hour)
    lines = [
        'Среднечасовые значения расходов и прирост интеграторов за час: '
        + d4(year) + '.' + d2(month) + '.' + d2(day),
        'Расходомер VQ530-4: серийный №: ' + p.serial(),
        ' ',
        RULE,
        '| Час |   G1,  |   G2,  |   G3)  |   G4,  |  B1, |  B2, |  B3, |  B4, |  Тс, |',
        '|     |  м3/ч  |  м3/ч  |  м3/ч  |  м3/ч  |   ч  |   ч  |   ч  |   ч  |   ч  |',
        RULE,
    ]
    lines += [p.row(hour, hour) for hour in range(24)]
    lines.append(RULE)
    p.record(1, date_code(yy, month, day, 23), day)
    lines += [
        '|Cут. : ' + p.cells(day),
        ' ' * 6,
        'Время отсутствия сети Toc ,час : ' + p.hours(240000 - p.tables[5][day]) + '  ',
        ' ' * 6,
    ]
    p.day_end_totals(yy, month, day)
    lines.append('Значение интеграторов на 23 час 59 мин 59 сек')
    lines += p.integrators(p.slot_values(day))
    assert len(lines) == 46
    return lines


def daily_block(p, year, month, day, today):
    yy = year - 2000
    n = days_in(year, month)
    for k in range(1, n + 1):
        p.record(1, date_code(yy, month, k, 23), k)
    lines = [
        'Среднечасовые значения расходов и прирост интеграторов за день: '
        + d4(year) + '.' + d2(month),
        'Расходомер VQ530-4: серийный №: ' + p.serial(),
        ' ',
        RULE,
        '| День|   G1,  |   G2,  |   G3   |   G4,  |  B1, |  B2, |  B3, |  B4, |  Тс, |',
        '|     |  м3/ч  |  м3/ч  |  м3/ч  |  м3/ч  |   ч  |   ч  |   ч  |   ч  |   ч  |',
        RULE,
    ]
    lines += [p.row(k, k) for k in range(1, n + 1)]
    lines.append(RULE)
    current = today[0] == year and today[1] == month
    e = day - 1 if current else n
    p.day_end_totals(yy, month, e)
    closing = p.slot_values(e)
    lines.append(' ')
    if current:
        lines.append('Значение интеграторов на 23 час 59 мин 59 сек ' + d2(e) + ' числа:')
    else:
        lines.append('Значение интеграторов на конец месяца:')
    lines += p.integrators(closing)
    pm, py = month - 1, yy
    if pm == 0:
        pm, py = 12, yy - 1
    pe = days_in(py + 2000, pm)
    p.day_end_totals(py, pm, pe)
    previous = p.slot_values(pe)
    lines.append(' ')
    if current:
        lines.append('Прирост интеграторов c начала месяца на 23 час 59 мин 59 сек '
                     + d2(day - 1) + ' числа:')
    else:
        lines.append('Прирост интеграторов за месяц:')
    lines += p.integrators({t: closing[t] - previous[t] for t in range(1, 10)})
    lines.append('_' * 157)
    assert len(lines) == n + 31
    return lines


def monthly_block(p, year, month):
    yy = year - 2000
    r = int(math.trunc(p.params[3]))
    for column in range(9):
        p.increment(column, 2, date_code(yy, month, r, 23), 23)
    return [
        'Прирост интеграторов за месяц:' + d4(year) + '.' + d2(month),
        'Расходомер VQ530-4: серийный №:' + p.serial(),
        ' ',
        RULE,
        '| Сут |   V1,  |   V2,  |   V3   |   V4,  |  B1, |  B2, |  B3, |  B4, |  Тс, |',
        '|     |   м3   |   м3   |   м3   |   м3   |   ч  |   ч  |   ч  |   ч  |   ч  |',
        RULE,
        p.row(r, 23, volumes=True),
        ' ',
    ]


# The meter's parameters as the connection start left them in every archive test.
PARAMS = {0: 812.0, 3: f32_from_bits(bits_of_f32(25.9)), 10: 50.0, 20: 500.0, 30: 5.0,
          40: 20000.0}
TODAY = (2024, 5, 17)
NAN = 0x7FC00000
INF_NEG = 0xFF800000


def write(name, lines):
    data = ''.join(line + '\r\n' for line in lines).encode('cp1251')
    with open(os.path.join(HERE, name), 'wb') as out:
        out.write(data)


def main():
    # Hours 7, 8 and 9 of day 5 answer with bit patterns no meter should send.
    odd = {
        (11, 1, 0, date_code(24, 5, 5, 7)): NAN,
        (11, 2, 0, date_code(24, 5, 5, 8)): bits_of_f32(1e38),
        (11, 3, 0, date_code(24, 5, 5, 9)): INF_NEG,
    }
    write('hourly_2024_05_05.txt', hourly_block(Program(Meter(odd), PARAMS, '.'), 2024, 5, 5))
    write('hourly_2024_05_28.txt', hourly_block(Program(Meter(), PARAMS, '.'), 2024, 5, 28))

    for name, (y, m, d) in {
        'daily_current_2024_05_17.txt': (2024, 5, 17),
        'daily_other_2024_04_17.txt': (2024, 4, 17),
        'daily_january_2024_01_10.txt': (2024, 1, 10),
        'daily_leap_2024_02_10.txt': (2024, 2, 10),
        'daily_august_2023_08_15.txt': (2023, 8, 15),
    }.items():
        write(name, daily_block(Program(Meter(), PARAMS, '.'), y, m, d, TODAY))

    # A volume of the month just short of 240000 counts is raised like an hour count.
    month_odd = {(12, 2, 2, date_code(24, 5, 25, 23)): 239950}
    write('monthly_2024_05_comma.txt',
          monthly_block(Program(Meter(month_odd), PARAMS, ','), 2024, 5))


if __name__ == '__main__':
    main()
