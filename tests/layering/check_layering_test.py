#!/usr/bin/env python3
"""The layering check itself: it must fail on what it is there to catch.

    check_layering_test.py CHECKER MANIFEST SOURCE CXX

Each case builds a scratch tree (or a scratch copy of the real libraries)
with one fault planted, runs the checker on it, and expects exit status 1
and a report that names the file and the name.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

CHECKER = MANIFEST = SOURCE = CXX = None


def run_checker(manifest, source):
    r = subprocess.run([sys.executable, CHECKER, manifest, '--source', source],
                       capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


class ScratchTree:
    """Two libraries, low and high on the floor high_floor, each with a source
    file and an archive."""

    def __init__(self, root, low_source, high_source='int high_value() { return 2; }\n',
                 low_declares='', high_floor=1):
        self.root = root
        sources = (('low', low_source), ('high', high_source))
        for lib, text in sources:
            os.makedirs(os.path.join(root, lib))
            with open(os.path.join(root, lib, lib + '.h'), 'w') as f:
                f.write('int %s_value();\n' % lib)
            with open(os.path.join(root, lib, lib + '.cpp'), 'w') as f:
                f.write(text)
        for lib, _ in sources:
            obj = os.path.join(root, lib + '.o')
            subprocess.run([CXX, '-c', '-I', root, '-o', obj, os.path.join(root, lib, lib + '.cpp')],
                           check=True)
            subprocess.run(['ar', 'rc', os.path.join(root, 'lib%s.a' % lib), obj], check=True)
        self.manifest = os.path.join(root, 'layering.txt')
        with open(self.manifest, 'w') as f:
            f.write('0 low %s %s\n' % (os.path.join(root, 'liblow.a'), low_declares))
            f.write('%d high %s low\n' % (high_floor, os.path.join(root, 'libhigh.a')))


class CheckLayering(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def test_clean_stack_passes(self):
        tree = ScratchTree(self.scratch, 'int low_value() { return 1; }\n',
                           '#include "low/low.h"\nint high_value() { return low_value() + 1; }\n')
        code, out = run_checker(tree.manifest, self.scratch)
        self.assertEqual(code, 0, out)

    def test_planted_faults_are_named(self):
        plain_low = 'int low_value() { return 1; }\n'
        plain_high = 'int high_value() { return 2; }\n'
        using_high = '#include "low/low.h"\nint high_value() { return low_value() + 1; }\n'
        # name, low's and high's source, what low declares, high's floor, the report
        cases = [
            ('upward include', '#include "high/high.h"\n' + plain_low, plain_high, '', 1,
             ['low/low.cpp:1: low includes "high/high.h" of high, which stands above it']),
            ('upward link reference without include',
             'int high_value();\nint low_value() { return high_value(); }\n', plain_high, '', 1,
             ['liblow.a(low.o): low references high_value(), defined in high, which stands above it']),
            ('include beside on one floor', plain_low, using_high, '', 0,
             ['high/high.cpp:1: high includes "low/low.h" of low, which stands beside it',
              'high declares low, which does not stand below it']),
            ('link reference beside on one floor', plain_low,
             'int low_value();\nint high_value() { return low_value(); }\n', '', 0,
             ['libhigh.a(high.o): high references low_value(), defined in low, which stands beside it']),
            ('declared above and unused', plain_low, plain_high, 'high', 1,
             ['low declares high, which does not stand below it',
              'low declares high but uses nothing of it']),
        ]
        for name, low, high, declares, floor, expected in cases:
            with self.subTest(name):
                root = os.path.join(self.scratch, name.replace(' ', '_'))
                tree = ScratchTree(root, low, high, low_declares=declares, high_floor=floor)
                code, out = run_checker(tree.manifest, root)
                self.assertEqual(code, 1, '%s: %s' % (name, out))
                for text in expected:
                    self.assertIn(text, out, name)

    def test_undeclared_use_is_named(self):
        tree = ScratchTree(self.scratch, 'int low_value() { return 1; }\n',
                           '#include "low/low.h"\nint high_value() { return low_value() + 1; }\n')
        with open(tree.manifest, 'w') as f:
            f.write('0 low %s\n1 high %s\n' % (os.path.join(self.scratch, 'liblow.a'),
                                              os.path.join(self.scratch, 'libhigh.a')))
        code, out = run_checker(tree.manifest, self.scratch)
        self.assertEqual(code, 1, out)
        self.assertIn('high uses low (high/high.cpp:1: low/low.h) but does not declare it', out)

    def test_upward_include_planted_in_the_real_libraries(self):
        # A copy of the real sources with one include that reaches up from
        # the lowest library to the highest. Only the includes are read: the
        # other cases cover the archives.
        manifest = os.path.join(self.scratch, 'layering.txt')
        folders = []
        with open(MANIFEST) as f, open(manifest, 'w') as out:
            for line in f:
                fields = line.split()
                if fields:
                    folders.append(fields[1])
                    out.write(' '.join(fields[:2] + ['-'] + fields[3:]) + '\n')
        copy = os.path.join(self.scratch, 'source')
        for folder in {folder.split('/')[0] for folder in folders}:
            shutil.copytree(os.path.join(SOURCE, folder), os.path.join(copy, folder))
        victim = os.path.join(copy, folders[0], 'strutils.cpp')
        with open(victim) as f:
            text = f.read()
        header = '%s/launcher.h' % folders[-1]
        with open(victim, 'w') as f:
            f.write('#include "%s"\n' % header + text)
        code, out = run_checker(manifest, copy)
        self.assertEqual(code, 1, out)
        self.assertIn('%s/strutils.cpp:1: %s includes "%s" of %s, which stands above it'
                      % (folders[0], folders[0], header, folders[-1]), out)


if __name__ == '__main__':
    CHECKER, MANIFEST, SOURCE, CXX = sys.argv[1:5]
    del sys.argv[1:5]
    unittest.main(verbosity=2)
