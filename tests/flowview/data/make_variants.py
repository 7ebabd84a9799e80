#!/usr/bin/env python3
"""Writes the viewer's round-trip data into this folder, from the report models of the
archive and parameter tests (tests/archives/data/make_golden.py, tests/params/data/
make_golden.py), without any of the program's code.

For every golden report file there it writes:
- <name>.swapped.txt: the same reports with the other decimal separator (a comma where the
  golden file has a point, and back), from the same model;
- <name>.expected: every number the report prints, in file order, as the model holds it
  before formatting: "value decimals intact text" (value as Python's repr, nan, inf or -inf;
  intact 0 when a later piece of the row overwrites part of the printed text). Lines
  "group" start a new group: one per file for the archive reports, one per table row for the
  parameter reports.

Run by hand after changing a model; the test run never writes these files.
"""
import importlib.util
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(os.path.dirname(HERE))


def load(path, name):
    found = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def value_text(value):
    if math.isnan(value):
        return 'nan'
    if math.isinf(value):
        return 'inf' if value > 0 else '-inf'
    return repr(float(value))


def capture(module, grouped_by_row, swap):
    """Runs the model's main() with fixed() and write() wrapped (and, for the parameter
    report, its two row makers): returns {name: (lines, groups)}."""
    original = {name: getattr(module, name) for name in ('fixed', 'write', 'four', 'one')
                if hasattr(module, name)}
    outputs = {}
    state = {'numbers': [], 'rows': []}

    def fixed(value, precision, sep):
        if swap:
            sep = ',' if sep == '.' else '.'
        text = original['fixed'](value, precision, sep)
        state['numbers'].append((value, 2 if precision < 0 else precision, text, True))
        return text

    def write(name, lines):
        groups = state['rows'] if grouped_by_row else [state['numbers']]
        outputs[name] = (lines, groups)
        state['numbers'], state['rows'] = [], []

    def row_maker(make):
        def wrapped(*args, **kwargs):
            state['numbers'] = []
            line = make(*args, **kwargs)
            # A piece that a later piece of the row overwrote no longer stands whole.
            state['rows'].append([(v, p, t, ('| ' + t) in line) for v, p, t, _ in
                                  state['numbers']])
            state['numbers'] = []
            return line
        return wrapped

    module.fixed = fixed
    module.write = write
    if grouped_by_row:
        module.four = row_maker(original['four'])
        module.one = row_maker(original['one'])
    try:
        module.main()
    finally:
        for name, function in original.items():
            setattr(module, name, function)
    return outputs


def save(name, lines):
    stem = os.path.splitext(name)[0]
    with open(os.path.join(HERE, stem + '.swapped.txt'), 'wb') as out:
        out.write(''.join(line + '\r\n' for line in lines).encode('cp1251'))


def check_unchanged(folder, name, lines):
    """The wrapped model must still give the golden file, byte for byte."""
    with open(os.path.join(folder, name), 'rb') as golden:
        assert golden.read() == ''.join(line + '\r\n' for line in lines).encode('cp1251'), name


def write_expected(name, groups):
    stem = os.path.splitext(name)[0]
    with open(os.path.join(HERE, stem + '.expected'), 'w', encoding='utf-8') as out:
        for group in groups:
            out.write('group\n')
            for value, precision, text, intact in group:
                out.write('%s %d %d %s\n' % (value_text(value), precision, int(intact), text))


def main():
    # The archive reports are compared as one run of numbers per file, the parameter reports
    # row by row.
    for suite, grouped_by_row in (('archives', False), ('params', True)):
        folder = os.path.join(TESTS, suite, 'data')
        model = load(os.path.join(folder, 'make_golden.py'), suite + '_golden')
        for name, (lines, groups) in capture(model, grouped_by_row, False).items():
            check_unchanged(folder, name, lines)
            write_expected(name, groups)
        for name, (lines, _) in capture(model, grouped_by_row, True).items():
            save(name, lines)


if __name__ == '__main__':
    main()
