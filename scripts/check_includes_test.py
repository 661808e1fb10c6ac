#!/usr/bin/env python3
"""check_includes.py on small trees of its own: each fault it must find, and what it lets by."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_includes  # noqa: E402

TABLE = {
    'codec': (set(), {'crc.h'}),
    'journal': ({'codec'}, {'lines.h', 'tests/maker.h'}),
    'tool': ({'journal'}, set()),
    'testsupport': ({'journal'}, {'testsupport.h'}),
}


def faults(files, table=TABLE, undeclared=()):
    uses = {f: set(u) for f, (u, _) in table.items()}
    public = {f: set(p) for f, (_, p) in table.items()}
    with tempfile.TemporaryDirectory() as root:
        for folder in list(table) + list(undeclared):
            os.makedirs(os.path.join(root, folder), exist_ok=True)
        for rel, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), 'w') as f:
                f.write(text)
        return check_includes.check(root, uses, public)


class CheckIncludes(unittest.TestCase):
    def test_each_fault_is_found(self):
        cases = [
            ('no folder', 'tool/main.cpp', '#include "lines.h"\n', 'names no folder'),
            ('private header', 'tool/main.cpp', '#include "journal/reader.h"\n',
             'private to journal'),
            ('a folder not used', 'tool/main.cpp', '#include "codec/crc.h"\n',
             'tool may not include codec'),
            ('upward', 'codec/crc.cpp', '#include "journal/lines.h"\n',
             'codec may not include journal'),
            ('test helper in a product', 'tool/main.cpp', '#include "journal/tests/maker.h"\n',
             'for tests only'),
            ('testsupport outside tests', 'tool/main.cpp',
             '#include "testsupport/testsupport.h"\n', 'tool may not include testsupport'),
            ('undeclared folder', 'tool/main.cpp', '#include "windows/x.h"\n',
             'does not declare'),
            ('spaces in the directive', 'tool/main.cpp', '  #  include "codec/crc.h"\n',
             'tool may not include codec'),
        ]
        for name, rel, text, want in cases:
            with self.subTest(name):
                # windows/ is in the tree but not in the table.
                got = faults({rel: text}, undeclared=('windows',))
                self.assertEqual(len(got), 1, got)
                self.assertIn(want, got[0])
                self.assertTrue(got[0].startswith(rel + ':'), got[0])

    def test_what_is_allowed(self):
        files = {
            'tool/main.cpp': '#include "tool/own.h"\n#include "journal/lines.h"\n'
                             '#include "vamor_version.h"\n#include "gtest/gtest.h"\n'
                             '#include <stdio.h>\n',
            'tool/tests/run_test.cpp': '#include "testsupport/testsupport.h"\n'
                                       '#include "journal/tests/maker.h"\n'
                                       '#include "main_test.moc"\n',
            'tool/own_test.cpp': '#include "testsupport/testsupport.h"\n',
            'journal/lines.cpp': '#include "journal/private.h"\n#include "codec/crc.h"\n',
        }
        self.assertEqual(faults(files), [])

    def test_table_faults(self):
        loop = dict(TABLE, codec=({'tool'}, {'crc.h'}))
        got = faults({}, loop)
        self.assertEqual(len(got), 1, got)
        self.assertIn('reach each other', got[0])
        unknown = dict(TABLE, tool=({'journal', 'nowhere'}, set()))
        got = faults({}, unknown)
        self.assertEqual(len(got), 1, got)
        self.assertIn('tool uses nowhere, which is not declared', got[0])

    def test_the_tree_follows_its_table(self):
        uses, public = check_includes.read_table(
            os.path.join(check_includes.ROOT, 'scripts', 'folders.txt'))
        self.assertEqual(check_includes.check(check_includes.ROOT, uses, public), [])


if __name__ == '__main__':
    unittest.main()
