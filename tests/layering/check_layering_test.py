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

    def copy_of_the_real_tree(self):
        """A copy of the real libraries and their tests, and a manifest
        without archives: only the includes are read here, the other cases
        cover the archives. Returns the manifest, the copy and the library
        folders from the bottom up."""
        manifest = os.path.join(self.scratch, 'layering.txt')
        folders = []
        with open(MANIFEST) as f, open(manifest, 'w') as out:
            for line in f:
                fields = line.split()
                if fields and fields[0] != 'test':
                    folders.append(fields[1])
                    fields = fields[:2] + ['-'] + fields[3:]
                out.write(' '.join(fields) + '\n')
        copy = os.path.join(self.scratch, 'source')
        for folder in {folder.split('/')[0] for folder in folders} | {'tests'}:
            shutil.copytree(os.path.join(SOURCE, folder), os.path.join(copy, folder))
        return manifest, copy, folders

    def test_includes_planted_in_the_real_tree(self):
        manifest, copy, folders = self.copy_of_the_real_tree()
        # A helper of the gl/objects tests that loads through the collection,
        # used by a test program that links the collection's library: the
        # copy passes with it.
        helper = 'tests/gl/objects/planted_helpers.h'
        with open(os.path.join(copy, helper), 'w') as f:
            f.write('#include "gl/resources/resources.h"\n')
        user = os.path.join(copy, 'tests/gl/objects/texunit_gl_test.cpp')
        with open(user) as f:
            text = f.read()
        with open(user, 'w') as f:
            f.write('#include "planted_helpers.h"\n' + text)
        code, out = run_checker(manifest, copy)
        self.assertEqual(code, 0, 'the copy before planting: ' + out)

        lowest, highest = folders[0], folders[-1]
        # name, the file, the include planted on its first line, the report
        cases = [
            ('from the source root, from the lowest library to the highest',
             '%s/strutils.cpp' % lowest, '#include "%s/launcher.h"' % highest,
             '%s/strutils.cpp:1: %s includes "%s/launcher.h" of %s, which stands above it'
             % (lowest, lowest, highest, highest)),
            ('angle brackets', 'gl/objects/texture.cpp', '#include <gl/render/camera.h>',
             'gl/objects/texture.cpp:1: gl/objects includes <gl/render/camera.h> of gl/render, '
             'which stands above it'),
            ('a space after the hash', 'gl/objects/texture.cpp', '# include <gl/render/camera.h>',
             'gl/objects/texture.cpp:1: gl/objects includes <gl/render/camera.h> of gl/render, '
             'which stands above it'),
            ('blanks and tabs around the hash', 'gl/objects/texture.cpp', ' \t#  \tinclude\t"gl/render/camera.h"',
             'gl/objects/texture.cpp:1: gl/objects includes "gl/render/camera.h" of gl/render, '
             'which stands above it'),
            ('after blank lines, on its own line', 'gl/objects/texture.cpp', '\n\n#  include "gl/render/camera.h"',
             'gl/objects/texture.cpp:3: gl/objects includes "gl/render/camera.h" of gl/render, '
             'which stands above it'),
            ('relative to the including file', 'gl/objects/texture.cpp', '#include "../render/scene.h"',
             'gl/objects/texture.cpp:1: gl/objects includes "../render/scene.h" (gl/render/scene.h) '
             'of gl/render, which stands above it'),
            ('relative, of a library below it that it does not declare', 'gl/objects/texture.cpp',
             '#include "../../al/sound.h"',
             'gl/objects uses al (gl/objects/texture.cpp:1: al/sound.h) but does not declare it'),
            ('a test of a library above it', 'tests/gl/objects/buffer_gl_test.cpp',
             '#include <gl/resources/resources.h>',
             'tests/gl/objects/buffer_gl_test.cpp:1: the tests of gl/objects include '
             '<gl/resources/resources.h> of gl/resources, which stands above it'),
            ('a test of a helper that uses a library above it', 'tests/gl/objects/buffer_gl_test.cpp',
             '#include "planted_helpers.h"',
             '%s:1: the tests of gl/objects include "gl/resources/resources.h" of gl/resources, '
             'which stands above it (for tests/gl/objects/buffer_gl_test.cpp)' % helper),
            ('a test of the helpers of tests above it', 'tests/gl/objects/buffer_gl_test.cpp',
             '#include "../render/render_helpers.h"',
             'tests/gl/objects/buffer_gl_test.cpp:1: the tests of gl/objects include '
             '"../render/render_helpers.h" (tests/gl/render/render_helpers.h) of the tests of gl/render, '
             'which stands above it'),
            ('a test of a library beside it', 'tests/graphics/image_test.cpp', '#include "al/sound.h"',
             'tests/graphics/image_test.cpp:1: the tests of graphics include "al/sound.h" of al, '
             'which stands beside it'),
            ('a test, a tab after the hash, after a blank line', 'tests/graphics/image_test.cpp',
             '\n#\tinclude <al/sound.h>',
             'tests/graphics/image_test.cpp:2: the tests of graphics include <al/sound.h> of al, '
             'which stands beside it'),
            ('the shared helpers of a library', 'tests/common/messageof.h', '#include "%s/except.h"' % lowest,
             'tests/common/messageof.h:1: the shared test helpers include "%s/except.h" of %s, '
             'which stands above it' % (lowest, lowest)),
            ('the GL tests\' helpers of a GL library above the lowest', 'tests/gl/common/glrecorder.h',
             '#include "gl/objects/buffer.h"',
             'tests/gl/common/glrecorder.h:1: the tests of gl/platform include "gl/objects/buffer.h" of '
             'gl/objects, which stands above it'),
        ]
        for name, victim, include, expected in cases:
            with self.subTest(name):
                with open(os.path.join(copy, victim)) as f:
                    text = f.read()
                with open(os.path.join(copy, victim), 'w') as f:
                    f.write(include + '\n' + text)
                try:
                    code, out = run_checker(manifest, copy)
                finally:
                    with open(os.path.join(copy, victim), 'w') as f:
                        f.write(text)
                self.assertEqual(code, 1, '%s: %s' % (name, out))
                self.assertIn(expected, out, name)
                # Nothing else of the copy is faulted.
                for fault in out.splitlines()[:-1]:
                    self.assertIn(victim, fault, name)


if __name__ == '__main__':
    CHECKER, MANIFEST, SOURCE, CXX = sys.argv[1:5]
    del sys.argv[1:5]
    unittest.main(verbosity=2)
