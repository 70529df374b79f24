#!/usr/bin/env python3
"""Writes the random command run's table: every Api... forwarder declared in the engine's
headers, with the argument makers for its parameters, and the commands left out with why.

Usage: make_command_table.py SOURCE_DIR OUTPUT.inc
"""
import pathlib
import re
import sys

# Commands a random run must not call, each with the reason.
LEFT_OUT = {
    'runs other programs or code from outside libraries': [
        'ApiExecuteFile', 'ApiExecuteFileAndWait', 'ApiExecuteProcess',
        'ApiExecuteProcessAtPriority', 'ApiLoadDll', 'ApiLoadDllFromMedia',
    ] + ['ApiCallDllFunction%d' % n for n in range(11)] + ['ApiCallDllFunctionArray'],
    'contacts hosts beyond the loopback (name look-ups, session discovery on the network)': [
        'ApiFtpConnect', 'ApiFtpConnectEx', 'ApiSetNetConnection', 'ApiSetNetConnectionAgain',
        'ApiSetNetConnectionEx', 'ApiSetNetConnectionExAgain',
    ],
    'waits for input or for the time asked, by design': [
        'ApiWaitForKey', 'ApiWaitForMouse', 'ApiSuspendForKey', 'ApiSuspendForMouse',
        'ApiInputString', 'ApiWaitMilliseconds', 'ApiSleepMilliseconds',
    ],
    'starts the engine again over the running one (the run starts it once, as the program does)': [
        'ApiInitCore',
    ],
    'releases the block its convert command gave (the run calls it after every convert)': [
        'ApiFreeConvertedMd2', 'ApiFreeConvertedMd3', 'ApiFreeConvertedMdl', 'ApiFreeConvertedX',
        'ApiFreeConverted3ds',
    ],
    'a service between modules: its caller owns what it makes (the commands that use it run)': [
        'ApiNewMeshRecord', 'ApiNewFrameRecord', 'ApiNewObjectRecord', 'ApiGetImageData',
        'ApiGetBitmapData', 'ApiGetSoundData', 'ApiExportMeshData',
    ],
    'keeps the program\'s own variable for the rest of the run (wiring the program does once)': [
        'ApiSetErrorVariable', 'ApiSetCommandLinePointer',
    ],
}

# Lifecycle entries and per-frame hooks: the start-up, the sync and the shutdown call them.
LIFECYCLE = re.compile(r'^Api\w*(Constructor|Destructor|SetErrorHandler|PassCoreData|RefreshD3D)$')

SCALARS = {
    'int': 'Int', 'int32_t': 'Int', 'unsigned': 'Int', 'uint32_t': 'Int', 'uint16_t': 'Int',
    'uint8_t': 'Int', 'int64_t': 'Int', 'DWORD': 'Int', 'bool': 'Int', 'float': 'Float',
    'double': 'Float',
}


def headers(source):
    for path in sorted((source / 'engine').rglob('*.h')):
        text = path.read_text()
        if re.search(r'\bApi\w+\s*\(', text):
            yield path, text


def declarations(text):
    text = re.sub(r'//[^\n]*', '', text)
    text = re.sub(r'/\*.*?\*/', '', text, flags=re.S)
    # A declaration: return type, name, parameters without nested parentheses, then ';'.
    for m in re.finditer(r'(?:^|[;}{\n])\s*((?:const\s+)?[\w:]+(?:\s*[\*&])*)\s+(Api\w+)\s*\(([^;{}()]*)\)\s*;',
                         text):
        yield m.group(1).strip(), m.group(2), ' '.join(m.group(3).split())


def parameter_types(params):
    if params in ('', 'void'):
        return []
    types = []
    for p in params.split(','):
        p = re.sub(r'\s*=.*$', '', p.strip())
        m = re.match(r'^(.*?)(\w+)$', p)
        ty = m.group(1).strip() if m and m.group(1).strip() else p
        ty = re.sub(r'\s*\*', '*', re.sub(r'\s*&', '&', ty))
        # A string the command itself returned before, to be replaced: none here.
        if ty == 'char*' and m and m.group(2) == 'previous':
            ty = 'char* previous'
        types.append(ty)
    return types


def maker(ty):
    """The argument maker's expression for a parameter type, or None for one a run cannot make."""
    if ty in SCALARS:
        call = SCALARS[ty]
        return 'static_cast<%s>(a.%s())' % (ty, call) if ty not in ('int', 'float') else 'a.%s()' % call
    if ty == 'const char*':
        return 'a.Text()'
    if ty == 'char*':
        return 'a.Buffer()'
    if ty == 'char* previous':
        return 'a.NoString()'
    m = re.match(r'^(\w+)(\*+)$', ty)
    if m and m.group(1) in SCALARS and m.group(1) != 'void':
        # An output: the command writes its answer through it.
        return 'a.Out<%s>()' % (m.group(1) + m.group(2)[1:])
    return None


def main():
    source, output = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    left_out = {name: reason for reason, names in LEFT_OUT.items() for name in names}
    includes, commands, skipped, seen = [], [], {}, set()
    for path, text in headers(source):
        found = False
        for ret, name, params in declarations(text):
            found = True
            types = parameter_types(params)
            key = (name, tuple(types))
            if key in seen:
                continue
            seen.add(key)
            if name in left_out:
                skipped[name] = left_out[name]
                continue
            if LIFECYCLE.match(name):
                skipped[name] = 'module lifecycle entry: the start-up and the shutdown call it'
                continue
            makers = [maker(t) for t in types]
            if None in makers:
                bad = types[makers.index(None)]
                skipped[name] = ('takes %s: a module\'s record, pointer, handle or the caller\'s '
                                 'raw memory, passed between modules, not a program\'s value' % bad)
                continue
            commands.append((ret, name, types, makers))
        # Declarations the pattern above does not take: parameters that are functions.
        plain = re.sub(r'//[^\n]*', '', text)
        for m in re.finditer(r'^[A-Za-z_][\w:<>\s\*&]*[\s\*&](Api\w+)\s*\(', plain, flags=re.M):
            name = m.group(1)
            found = True
            if name not in {c[1] for c in commands} and name not in skipped:
                skipped[name] = 'takes a function of the caller: a link between modules'
        if found:
            includes.append(path.relative_to(source).as_posix())
    # Names both made and skipped (an overload of a left-out command) count as made.
    made = {c[1] for c in commands}
    skipped = {n: r for n, r in skipped.items() if n not in made}
    for name in left_out:
        if name not in skipped:
            sys.exit('make_command_table: %s is left out but declared nowhere' % name)

    lines = ['// Made by tests/chaos/make_command_table.py from the engine\'s headers.']
    lines += ['#include "%s"' % h for h in includes]
    lines.append('namespace chaos {')
    lines.append('const Command kCommands[] = {')
    for ret, name, types, makers in commands:
        body = []
        for i, m in enumerate(makers):
            body.append('auto p%d = %s;' % (i, m))
        args = ', '.join('p%d' % i for i in range(len(makers)))
        call = '%s(%s)' % (name, args)
        convert = re.match(r'^ApiConvert(\w+)File$', name)
        if convert:
            body.append('a.Call("%s"); %s; ApiFreeConverted%s(*p1);' % (name, call, convert.group(1)))
        elif ret == 'char*':
            body.append('a.Call("%s"); a.TakeString(%s);' % (name, call))
        else:
            body.append('a.Call("%s"); %s;' % (name, call))
        lines.append('  {"%s", [](Args& a) { %s }},' % (name, ' '.join(body)))
    lines.append('};')
    lines.append('const LeftOut kLeftOut[] = {')
    for name in sorted(skipped):
        lines.append('  {"%s", "%s"},' % (name, skipped[name].replace('"', '\\"')))
    lines.append('};')
    lines.append('}  // namespace chaos')
    output.write_text('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
