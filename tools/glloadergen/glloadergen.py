#!/usr/bin/env python3
"""Writes the GL feature objects and the entry-point table from a feature table.

Usage: glloadergen.py TABLE GLEXT_H OUTDIR

Reads TABLE (see extensions.table for its form) and writes, under OUTDIR,
gl/platform/extensions.h (the feature objects), gl/platform/entrypoints.h (the
entry-point pointers) and gl/platform/extensions.cpp (their definitions and the
init function of every feature). GLEXT_H is the system's GL/glext.h: a
function that GL/gl.h beside it declares takes the type of that declaration,
any other one glext.h's pointer type.
"""

import os
import sys


class TableError(Exception):
    pass


class Test:
    def __init__(self, level, suffix, conds, only):
        self.level = level
        self.suffix = suffix
        self.conds = conds  # list of ("own",) / ("ext", name) / ("version", (a, b), (c, d))
        self.only = only  # list of (pointer, name) or None


class Feature:
    def __init__(self, name, line):
        self.name = name
        self.line = line
        self.nodisable = False
        self.tests = []
        self.functions = []
        self.renames = {}


def parse_version(text, where):
    parts = text.split('.')
    if len(parts) != 2 or not all(p.isdigit() for p in parts):
        raise TableError('%s: bad version %r' % (where, text))
    return int(parts[0]), int(parts[1])


def parse_conds(words, where):
    conds = []
    i = 0
    while True:
        if i >= len(words):
            raise TableError('%s: condition missing' % where)
        w = words[i]
        if w == 'own':
            conds.append(('own',))
            i += 1
        elif w == 'ext' and i + 1 < len(words):
            conds.append(('ext', words[i + 1]))
            i += 2
        elif w == 'version' and i + 1 < len(words):
            core = parse_version(words[i + 1], where)
            dep = (0, 0)
            i += 2
            if i + 1 < len(words) and words[i] == 'dep':
                dep = parse_version(words[i + 1], where)
                i += 2
            conds.append(('version', core, dep))
        else:
            raise TableError('%s: bad condition at %r' % (where, w))
        if i < len(words) and words[i] == '+':
            i += 1
            continue
        return conds, words[i:]


def parse_table(path):
    features = []
    current = None
    with open(path) as f:
        for number, raw in enumerate(f, 1):
            where = '%s:%d' % (path, number)
            line = raw.split('#', 1)[0].strip()
            if not line:
                continue
            words = line.split()
            key = words[0]
            if key == 'extension':
                if len(words) != 2 or not words[1].startswith('GL_'):
                    raise TableError('%s: expected "extension GL_NAME"' % where)
                current = Feature(words[1], where)
                features.append(current)
                continue
            if current is None:
                raise TableError('%s: %r outside an extension block' % (where, key))
            if key == 'nodisable':
                current.nodisable = True
            elif key == 'functions':
                current.functions.extend(words[1:])
            elif key == 'rename':
                if len(words) != 3:
                    raise TableError('%s: expected "rename POINTER NAME"' % where)
                current.renames[words[1]] = words[2]
            elif key == 'test':
                if len(words) < 3 or words[1] not in ('CORE', 'EXTENSION'):
                    raise TableError('%s: expected "test CORE|EXTENSION ..."' % where)
                level = words[1]
                rest = words[2:]
                suffix = ''
                if rest and rest[0].startswith('suffix='):
                    suffix = rest[0][len('suffix='):]
                    rest = rest[1:]
                conds, rest = parse_conds(rest, where)
                only = None
                if rest:
                    if rest[0] != 'only' or len(rest) < 2:
                        raise TableError('%s: unexpected %r' % (where, rest[0]))
                    only = []
                    for pair in rest[1:]:
                        pointer, _, name = pair.partition('=')
                        if not name:
                            raise TableError('%s: expected POINTER=NAME, got %r' % (where, pair))
                        only.append((pointer, name))
                current.tests.append(Test(level, suffix, conds, only))
            else:
                raise TableError('%s: unknown keyword %r' % (where, key))
    seen = {}
    for feat in features:
        if not feat.tests:
            raise TableError('%s: %s has no test' % (feat.line, feat.name))
        for fn in feat.functions:
            if fn in seen:
                raise TableError('%s: %s already belongs to %s' % (feat.line, fn, seen[fn]))
            seen[fn] = feat.name
        for pointer in feat.renames:
            if pointer not in feat.functions:
                raise TableError('%s: rename of %s, which %s does not own' % (feat.line, pointer, feat.name))
        for test in feat.tests:
            for pointer, _ in test.only or []:
                if pointer not in feat.functions:
                    raise TableError('%s: %s is not a function of %s' % (feat.line, pointer, feat.name))
    return features


def object_name(feature):
    return feature.name[len('GL_'):]


def pointer_type(function, declared):
    if function in declared:
        return 'decltype(&::%s)' % function
    return 'PFN%sPROC' % function.upper()


def read_declared(glext_path):
    """The functions that GL/gl.h declares itself: glext.h leaves out its
    pointer types for the versions that gl.h covers."""
    import re
    gl_h = os.path.join(os.path.dirname(glext_path), 'gl.h')
    with open(gl_h) as f:
        return set(re.findall(r'GLAPIENTRY\s+(gl[A-Za-z0-9_]+)\s*\(', f.read()))


def cond_code(cond, feature):
    if cond[0] == 'own':
        return 'is_supported("%s")' % feature.name
    if cond[0] == 'ext':
        return 'is_supported("%s")' % cond[1]
    core, dep = cond[1], cond[2]
    return 'is_version_at_least(Version(%d, %d), Version(%d, %d))' % (core + dep)


def loads(test, feature):
    if test.level == 'CORE':
        return [(fn, fn) for fn in feature.functions]
    if test.only is not None:
        return test.only
    return [(fn, feature.renames.get(fn, fn + test.suffix)) for fn in feature.functions]


HEADER_NOTE = '// Written by tools/glloadergen from its feature table; edit the table instead.\n'


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, 'w') as f:
        f.write(text)


def generate(features, declared, outdir):
    functions = [fn for feat in features for fn in feat.functions]

    ext_h = [HEADER_NOTE, '#ifndef KVT_GL_PLATFORM_EXTENSIONS_H\n#define KVT_GL_PLATFORM_EXTENSIONS_H\n\n',
             '#include "gl/platform/extension.h"\n\nnamespace Kvt {\nnamespace GL {\n\n',
             '// The engine\'s GL features, each named after its extension string without\n',
             '// "GL_". Testing one loads the entry points it owns (gl/platform/entrypoints.h).\n']
    for feat in features:
        ext_h.append('extern Extension %s;\n' % object_name(feat))
    ext_h.append('\n} // namespace GL\n} // namespace Kvt\n\n#endif\n')

    ep_h = [HEADER_NOTE, '#ifndef KVT_GL_PLATFORM_ENTRYPOINTS_H\n#define KVT_GL_PLATFORM_ENTRYPOINTS_H\n\n',
            '#include <GL/gl.h>\n#include <GL/glext.h>\n\nnamespace Kvt {\nnamespace GL {\n\n',
            '// One pointer per GL function that the engine does not call directly, named\n',
            '// after the core function and null until the feature that owns it has been\n',
            '// tested and found present. Call one only at a level that loads it, and\n',
            '// by its qualified name outside namespace Kvt::GL: GL/gl.h declares some\n',
            '// of the same names globally.\n']
    for feat in features:
        if feat.functions:
            ep_h.append('\n// %s\n' % feat.name)
            for fn in feat.functions:
                ep_h.append('extern %s %s;\n' % (pointer_type(fn, declared), fn))
    ep_h.append('\n// How many pointers the table holds.\nconstexpr unsigned entry_point_count = %d;\n'
                % len(functions))
    ep_h.append('\n} // namespace GL\n} // namespace Kvt\n\n#endif\n')

    src = [HEADER_NOTE, '#include "gl/platform/entrypoints.h"\n#include "gl/platform/extensions.h"\n',
           '#include "gl/platform/version.h"\n\nnamespace Kvt {\nnamespace GL {\n\n']
    for fn in functions:
        src.append('%s %s = nullptr;\n' % (pointer_type(fn, declared), fn))
    src.append('\nnamespace {\n\n'
               '// A null result is stored as it is: the platform lookup answers for any name,\n'
               '// so presence was decided by the test that chose this load.\n'
               'template <typename F>\nvoid load(F &pointer, const char *name) {\n'
               '  pointer = reinterpret_cast<F>(get_proc_address(name));\n}\n\n')
    for feat in features:
        src.append('SupportLevel init_%s() {\n' % object_name(feat))
        if not feat.nodisable:
            src.append('  if (is_disabled("%s"))\n    return UNSUPPORTED;\n' % feat.name)
        for test in feat.tests:
            cond = ' && '.join(cond_code(c, feat) for c in test.conds)
            src.append('  if (%s) {\n' % cond)
            for pointer, name in loads(test, feat):
                src.append('    load(%s, "%s");\n' % (pointer, name))
            src.append('    return %s;\n  }\n' % test.level)
        src.append('  return UNSUPPORTED;\n}\n\n')
    src.append('} // namespace\n\n')
    for feat in features:
        src.append('Extension %s("%s", init_%s);\n' % (object_name(feat), feat.name, object_name(feat)))
    src.append('\n} // namespace GL\n} // namespace Kvt\n')

    write_if_changed(os.path.join(outdir, 'gl/platform/extensions.h'), ''.join(ext_h))
    write_if_changed(os.path.join(outdir, 'gl/platform/entrypoints.h'), ''.join(ep_h))
    write_if_changed(os.path.join(outdir, 'gl/platform/extensions.cpp'), ''.join(src))


def main(argv):
    if len(argv) >= 2 and argv[1] in ('-h', '--help'):
        print(__doc__.strip())
        return 0
    if len(argv) != 4:
        sys.stderr.write('usage: glloadergen.py TABLE GLEXT_H OUTDIR (--help for more)\n')
        return 2
    try:
        generate(parse_table(argv[1]), read_declared(argv[2]), argv[3])
    except (TableError, OSError) as e:
        sys.stderr.write('glloadergen: %s\n' % e)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
