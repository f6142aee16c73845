#!/usr/bin/env python3
"""The third-party notices of a package folder against the files that ship and
the record of what they hold.

    check_notices.py FOLDER [--notices FILE] [--record DIR] [--nsis-copyright FILE]
                     [--setup EXE] [--uninstaller EXE]

What a file holds is read from the file itself (its strings, exported names,
section names and byte patterns) and from where packaging/files.txt takes it,
never from the notices. The Qt part follows Qt's own record of the third-party
code in qtbase (every qt_attribution.json of its source, beside the Qt archive
in ../shared/toolchains/qt-6.4.2-attributions): each of its entries is either
looked for in every shipped file or said here never to be built for Windows,
and each one found must be named for its file, under a heading of the entry's
own name, with the entry's copyright lines and its licence text (whitespace
aside). The NSIS part follows Debian's copyright file of nsis likewise. The
notices must also read on the setup's page, in its proportional fonts: no line
longer than LINE_LIMIT characters, and the list of which file holds what
without columns aligned by spaces.

Each fault is a line "FAULT: ..."; the status is 1 when there is one.
"""
import argparse
import json
import os
import re
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
SHARED = os.environ.get('CLIPVANE_SHARED', os.path.join(ROOT, '..', 'shared'))
RECORD = os.path.join(SHARED, 'toolchains', 'qt-6.4.2-attributions')
NSIS_COPYRIGHT = '/usr/share/doc/nsis/copyright'

# The box of the setup's notices page, measured under Wine, shows some 78
# characters of English text in Tahoma 8 pt but only 70 in the Japanese
# setup's font, and fewer capitals in a proportional face (MS PGothic on a
# Japanese Windows; VL PGothic 9 pt, standing in for it, puts 60 characters
# of the widest lines here in 404 of the box's 420 px). A longer line wraps
# into a ragged second one.
LINE_LIMIT = 60

# How each entry of the record shows in a binary: every one of its clues must
# be found. A clue is (kind, value): 'string', a regular expression over the
# file's printable strings (strings -a), one per line; 'export', one over the
# names the file exports; 'bytes', a byte sequence; 'section', a section's name.
# None: never built for Windows, with the reason.
def u32(value):
    return ('bytes', struct.pack('<I', value))


def u64(value):
    return ('bytes', struct.pack('<Q', value))


EVIDENCE = {
    'extra-cmake-modules': None,  # CMake scripts of Qt's own build
    'kwin': None,  # CMake scripts of Qt's own build
    'android-gradle-wrapper': None,  # a tool that makes Android packages
    'android-native-style': None,  # Android only
    'forkfd': None,  # Unix only
    'pixman': None,  # ARM NEON only
    'qeventdispatcher_cf': None,  # macOS only
    'cocoa-platform-plugin': None,  # macOS only
    'xcb-xinput': None,  # X11 only
    'zlib': [('string', r'^ deflate [0-9.]+ Copyright')],
    'pcre2': [('string', r'^PCRE2 does not support')],
    'pcre2-sljit': [('string', r'^x86 64bit \(little endian \+ unaligned\)$')],  # its platform name
    # the significand of its first cached power of ten
    'doubleconversion': [u64(0xFA8FD5A0081C0288)],
    'easing': [('bytes', struct.pack('<d', 1.70158))],  # Penner's overshoot of "back" curves
    'blake2': [('string', r'^Blake2b_512$')],
    'sha3_keccak': [u64(0x800000000000808A), u64(0x8000000080008000)],  # Keccak's round constants
    'sha3_endian': [u64(0x800000000000808A), u64(0x8000000080008000)],  # a header of the Keccak code
    'md4': [('bytes', b'\0Md4\0')],  # QCryptographicHash's algorithm, only MD4's code does it
    'md5': [u32(0xD76AA478)],  # MD5's first sine constant
    'sha1': [u32(0x8F1BBCDC), u32(0xCA62C1D6)],  # SHA-1's own round constants
    'rfc6234': [u64(0x428A2F98D728AE22)],  # SHA-512's first round constant
    'siphash': [('bytes', b'uespemos')],  # SipHash's "somepseudorandomlygeneratedbytes"
    'tinycbor': [('export', r'^_ZN17QCborStreamReader')],
    'unicode-character-database': [('export', r'^_ZN5QChar8categoryE')],
    'unicode-cldr': [('string', r'^Pacific/Kiritimati$')],
    'freetype': [('string', r'^FREETYPE_PROPERTIES$')],
    # FreeType's own copy of zlib's inflate: zlib's messages beside FreeType
    'freetype-zlib': [('string', r'^FREETYPE_PROPERTIES$'), ('string', r'^invalid block type$')],
    'freetype-bdf': [('string', r'^STARTFONT$')],
    'freetype-pcf': [('string', r'^FREETYPE_PROPERTIES$'), ('bytes', b'\0pcf\0')],  # its driver's name
    'grayraster': [('export', r'^_ZN18QRasterPaintEngine')],  # the one user of the rasterizer
    'harfbuzz-ng': [('string', r'^HB_SHAPER_LIST$')],
    'libpng': [('string', r'^libpng version')],
    'libjpeg': [('string', r'^libjpeg-turbo version')],
    'md4c': [('export', r'^_ZN13QTextDocument11setMarkdown')],  # Markdown is read by md4c alone
    'icc-sRGB-color-profile': [('string', r'International Color Consortium')],
    'smooth-scaling-algorithm': [('export', r'^_ZNK6QImage11transformed')],
    'xserverhelper': [('export', r'^_ZNK7QRegion6united')],  # QRegion is that code
    'aglfn': [('bytes', b'\0ntilde\0nu\0numbersign\0o\0oacute\0')],  # its names, in its order
    'webgradients': [('string', r'^WarmFlame$')],
    'VulkanMemoryAllocator': [('string', r'^vkAllocateMemory$')],
    'vulkan-xml-spec': [('string', r'^vkCreateInstance$')],
    'opengl-headers': [('string', r'^glGetString$')],
    'opengl-es2-headers': [('string', r'^glGetString$')],
    'libdbus-1-headers': [('string', r'org\.freedesktop\.DBus')],
    'libpsl': [('string', r'qIsEffectiveTLD')],
    'psl': [('string', r'qIsEffectiveTLD')],
    'vera_font': [('string', r'Bitstream Vera Sans')],
    'dejayvu': [('string', r'DejaVu Sans')],
    'valgrind': [('bytes', bytes.fromhex('48c1c70348c1c70d48c1c73d48c1c733'))],  # its client-request preamble
    'cycle': [('string', r'^CPUTicks$')],
    'linuxperf': [('string', r'^cpu-migrations$')],
}

# What the record does not list: (name in the notices, clues).
OTHER_EVIDENCE = [
    ('MinGW-w64 runtime', [('string', r'^Mingw-w64 runtime failure')]),
    ('GCC runtime', [('string', r'libstdc\+\+-v3')]),
    ('MinGW-w64 winpthreads', [('string', r'winpthreads/src')]),
    ('NSIS', [('string', r'^NullsoftInst$')]),
    # Qt's built-in copy of freedesktop.org's MIME database (GPL), which the
    # archive is built without; were it back, the notices would need it.
    ('shared-mime-info database', [('section', '.qtmimedatabase')]),
]
# Where packaging/files.txt takes a file from, and the part that makes it so.
ORIGINS = {'qt': 'Qt', 'gcc': 'GCC runtime', 'mingw': 'MinGW-w64 winpthreads'}
# Files the setup makes rather than ships in the folder.
SETUP_NAME = 'KOVA-Clipvane-Setup-<version>.exe'
UNINSTALLER_NAME = 'Uninstall.exe'

faults = []


def fault(text):
    faults.append(text)
    print('FAULT: ' + text)


def normal(text):
    """Words and punctuation alone: the layout (line breaks, indents, rules) aside."""
    return ' '.join(w for w in text.split() if not re.fullmatch(r'[-=_*~]{3,}', w))


def load_record(record):
    entries = []
    for folder, _, files in sorted(os.walk(record)):
        if 'qt_attribution.json' not in files:
            continue
        path = os.path.join(folder, 'qt_attribution.json')
        with open(path, encoding='utf-8') as f:
            # Qt's files hold line breaks inside strings and repeated keys
            # (the last one is the value Qt's tools use).
            data = json.loads(f.read(), strict=False)
        for entry in data if isinstance(data, list) else [data]:
            entry['_folder'] = folder
            entry['_path'] = os.path.relpath(path, record)
            entries.append(entry)
    return entries


class Binary:
    def __init__(self, path):
        self.path = path
        with open(path, 'rb') as f:
            self.data = f.read()
        self._strings = self._exports = self._sections = None

    def strings(self):
        if self._strings is None:
            out = subprocess.run(['strings', '-a', self.path], capture_output=True, text=True,
                                 errors='replace', check=True).stdout
            self._strings = out.split('\n')
        return self._strings

    def exports(self):
        if self._exports is None:
            out = subprocess.run(['x86_64-w64-mingw32-objdump', '-p', self.path], capture_output=True,
                                 text=True, errors='replace').stdout
            table = out.split('[Ordinal/Name Pointer] Table', 1)
            self._exports = re.findall(r'^\s*\[\s*\d+\] (\S+)$', table[1], re.M) if len(table) > 1 else []
        return self._exports

    def sections(self):
        if self._sections is None:
            out = subprocess.run(['x86_64-w64-mingw32-objdump', '-h', self.path], capture_output=True,
                                 text=True, errors='replace').stdout
            self._sections = re.findall(r'^\s*\d+ (\S+)', out, re.M)
        return self._sections

    def shows(self, clues):
        for kind, value in clues:
            if kind == 'bytes':
                found = value in self.data
            elif kind == 'section':
                found = value in self.sections()
            else:
                lines = self.strings() if kind == 'string' else self.exports()
                pattern = re.compile(value)
                found = any(pattern.search(line) for line in lines)
            if not found:
                return False
        return True


def parse_notices(text):
    """The list of which file holds what, and the sections by heading."""
    lines = text.split('\n')
    index = {}
    try:
        start = lines.index('Which file holds what')
    except ValueError:
        fault('the notices have no list "Which file holds what"')
        start = None
    if start is not None:
        end = len(lines)
        for number in range(start + 1, len(lines)):
            if lines[number] == 'Where the sources are' or lines[number].startswith('=== '):
                end = number
                break
        for number in range(start + 2, end):
            if re.search(r'\S {2,}\S', lines[number]):
                fault('line %d of the list of which file holds what aligns columns with spaces, '
                      'which a proportional font shows ragged: %r' % (number + 1, lines[number]))
        # Blocks: a file's name (a remark in brackets may follow), then "- part" lines,
        # a part continued on lines indented by two spaces. Prose blocks have no parts.
        for block in '\n'.join(lines[start + 2:end]).split('\n\n'):
            block_lines = [l for l in block.split('\n') if l.strip()]
            if not any(l.startswith('- ') for l in block_lines):
                continue
            name = block_lines[0].split(' (', 1)[0]
            parts = index.setdefault(name, [])
            for line in block_lines[1:]:
                if line.startswith('- '):
                    parts.append(line[2:].strip())
                elif line.startswith('  ') and parts:
                    parts[-1] += ' ' + line.strip()
                else:
                    fault('the list of which file holds what: under %s, a line that is no part: %r'
                          % (name, line))
    sections = {}
    heading, body = None, []
    number = 0
    while number < len(lines):
        line = lines[number]
        if line.startswith('=== '):
            if heading is not None:
                sections[heading] = '\n'.join(body)
            # A long heading goes on over the next lines, up to its closing "===".
            words = [line[4:].strip()]
            while not ' '.join(words).endswith('===') and number + 1 < len(lines) and len(words) < 3:
                number += 1
                words.append(lines[number].strip())
            heading = ' '.join(words).rstrip('=').strip()
            body = []
        elif heading is not None:
            body.append(line)
        number += 1
    if heading is not None:
        sections[heading] = '\n'.join(body)
    return index, sections


def dep5_stanzas(path):
    """Debian's copyright file: (files, copyright lines) and the licence texts by name."""
    with open(path, encoding='utf-8') as f:
        text = f.read()
    stanzas, licences = [], {}
    for block in re.split(r'\n\s*\n(?=\S)', text):
        fields, key = {}, None
        for line in block.split('\n'):
            m = re.match(r'^([A-Za-z-]+):\s?(.*)$', line)
            if m and not line.startswith(' '):
                key = m.group(1)
                fields[key] = [m.group(2)]
            elif key is not None:
                fields[key].append(line[1:] if line.startswith(' ') else line)
        if 'Files' in fields:
            stanzas.append((' '.join(fields['Files']).split(),
                            [c.strip() for c in fields.get('Copyright', []) if c.strip()]))
        if 'License' in fields and 'Files' not in fields:
            name = fields['License'][0].strip()
            licences[name] = '\n'.join('' if l.strip() == '.' else l for l in fields['License'][1:])
    return stanzas, licences


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('folder')
    parser.add_argument('--notices')
    parser.add_argument('--record', default=RECORD)
    parser.add_argument('--nsis-copyright', default=NSIS_COPYRIGHT)
    parser.add_argument('--setup')
    parser.add_argument('--uninstaller')
    args = parser.parse_args()
    folder = args.folder
    notices_path = args.notices or os.path.join(folder, 'THIRD-PARTY-NOTICES.txt')
    if not os.path.isfile(notices_path):
        fault('no %s in %s' % (os.path.basename(notices_path), folder))
        return 1
    with open(notices_path, encoding='utf-8-sig') as f:
        notices = f.read().replace('\r\n', '\n')

    for number, line in enumerate(notices.split('\n'), 1):
        if len(line) > LINE_LIMIT:
            fault('line %d is %d characters long, more than the %d that fit the setup\'s page: %r'
                  % (number, len(line), LINE_LIMIT, line))
    index, sections = parse_notices(notices)
    whole = normal(notices)

    # The record, and this check's knowledge of each of its entries.
    if not os.path.isdir(args.record):
        fault('no record of Qt\'s third-party code at %s (set CLIPVANE_SHARED to the folder whose '
              'toolchains/ holds it)' % args.record)
        return 1
    entries = load_record(args.record)
    if not entries:
        fault('the record at %s holds no qt_attribution.json' % args.record)
    ids = {e['Id'] for e in entries}
    for entry in entries:
        if entry['Id'] not in EVIDENCE:
            fault('the record\'s entry %s ("%s", %s) is unknown to this check: say how its code '
                  'shows in a binary, or why it is never built for Windows'
                  % (entry['Id'], entry['Name'], entry['_path']))
    for known in sorted(set(EVIDENCE) - ids):
        fault('this check knows an entry %s that the record no longer has' % known)

    # Every program file of the folder, and the setup's two when given.
    shipped = {}
    for dirpath, _, names in os.walk(folder):
        for name in names:
            if name.lower().endswith(('.exe', '.dll')):
                path = os.path.join(dirpath, name)
                shipped[os.path.relpath(path, folder).replace('/', '\\')] = path
    made_by_setup = {}
    if args.setup:
        made_by_setup[SETUP_NAME] = args.setup
    if args.uninstaller:
        made_by_setup[UNINSTALLER_NAME] = args.uninstaller

    origins = {}
    with open(os.path.join(ROOT, 'packaging', 'files.txt'), encoding='utf-8') as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 2 and not fields[0].startswith('#'):
                origins[os.path.basename(fields[1])] = fields[0]
    def includes_rapidjson(path):
        with open(path, errors='replace') as f:
            return '#include <rapidjson/' in f.read()
    # The program compiles RapidJSON's headers in.
    rapidjson = any(includes_rapidjson(os.path.join(d, n))
                    for part in ('app', 'history', 'win', 'popup')
                    for d, _, ns in os.walk(os.path.join(ROOT, part)) for n in ns)

    known_names = {e['Name'] for e in entries} | {n for n, _ in OTHER_EVIDENCE} \
        | set(ORIGINS.values()) | {'KOVA Clipvane', 'RapidJSON'}
    found_entries = {}
    for name, path in sorted({**shipped, **made_by_setup}.items()):
        binary = Binary(path)
        holds = []
        if name == 'clipvane.exe':
            holds.append('KOVA Clipvane')
            if rapidjson:
                holds.append('RapidJSON')
        origin = origins.get(os.path.basename(path)) if name in shipped else None
        if origin in ORIGINS:
            holds.append(ORIGINS[origin])
        for part, clues in OTHER_EVIDENCE:
            if binary.shows(clues):
                holds.append(part)
        for entry in entries:
            clues = EVIDENCE.get(entry['Id'])
            if clues and binary.shows(clues):
                holds.append(entry['Name'])
                found_entries.setdefault(entry['Id'], (entry, []))[1].append(name)
        holds = list(dict.fromkeys(holds))
        listed = index.get(name)
        if listed is None:
            fault('%s: not in the notices\' list of which file holds what' % name)
            listed = []
        for part in holds:
            if part not in listed:
                fault('%s holds %s, which the notices do not name for it' % (name, part))
        for part in listed:
            if part not in holds:
                if part in known_names:
                    fault('the notices name %s for %s, which holds nothing of it' % (part, name))
                else:
                    fault('the notices name %s for %s, which neither the record nor this check '
                          'knows' % (part, name))
        for part in holds:
            if part in listed and part not in sections:
                fault('%s: the notices name %s but have no section "=== %s ==="' % (name, part, part))

    # Nothing listed that does not ship (the setup's two files are made by the setup).
    for name in index:
        if name not in shipped and name not in made_by_setup and name not in (SETUP_NAME, UNINSTALLER_NAME):
            fault('the notices list %s, which is not in %s' % (name, folder))

    # Each entry found: the record's copyright lines in its section, its licence text in the notices.
    for entry_id, (entry, files) in sorted(found_entries.items()):
        name = entry['Name']
        section = sections.get(name)
        if section is None:
            continue  # said above
        body = normal(section)
        for line in (entry.get('Copyright') or '').split('\n'):
            if line.strip() and normal(line) not in body:
                fault('the section "%s" lacks the record\'s copyright line %r' % (name, line.strip()))
        licence_files = entry.get('LicenseFiles') or ([entry['LicenseFile']] if entry.get('LicenseFile') else [])
        for licence in licence_files:
            path = os.path.normpath(os.path.join(entry['_folder'], licence))
            if not os.path.isfile(path):
                fault('the record\'s licence file %s of %s is missing' % (licence, entry_id))
                continue
            with open(path, encoding='utf-8', errors='replace') as f:
                if normal(f.read()) not in whole:
                    fault('the notices lack the licence text of "%s" (%s), whitespace aside'
                          % (name, os.path.relpath(path, args.record)))

    # NSIS, from Debian's record of it: the stub's copyright lines and licences.
    if not os.path.isfile(args.nsis_copyright) and made_by_setup:
        fault('no record of NSIS at %s to hold the section "NSIS" against' % args.nsis_copyright)
    if os.path.isfile(args.nsis_copyright) and 'NSIS' in sections:
        stanzas, licences = dep5_stanzas(args.nsis_copyright)
        body = normal(sections['NSIS'])
        for files, copyrights in stanzas:
            if files in (['*'], ['Source/7zip/*']):
                for line in copyrights:
                    if normal(line) not in body:
                        fault('the section "NSIS" lacks Debian\'s copyright line %r' % line)
        for licence in ('Zlib', 'lzma-cpl-exception'):
            if licence in licences and normal(licences[licence]) not in whole:
                fault('the notices lack the NSIS licence text %s of Debian\'s record' % licence)
    # Qt's own: Debian's copyright of qtbase.
    debian_qt = os.path.join(args.record, 'debian-copyright')
    if os.path.isfile(debian_qt) and 'Qt' in sections:
        stanzas, _ = dep5_stanzas(debian_qt)
        for files, copyrights in stanzas:
            if files == ['*']:
                for line in copyrights:
                    if normal(line) not in normal(sections['Qt']):
                        fault('the section "Qt" lacks Debian\'s copyright line %r' % line)

    if faults:
        print('%d fault(s) in the notices of %s' % (len(faults), folder))
        return 1
    built = sum(1 for e in entries if EVIDENCE.get(e['Id']))
    print('%s: the notices name every part of its %d program files%s; %d of the record\'s %d '
          'entries found in them, %d more looked for, %d never built for Windows'
          % (folder, len(shipped), ' and the setup\'s' if made_by_setup else '', len(found_entries),
             len(entries), built - len(found_entries), len(entries) - built))
    return 0


if __name__ == '__main__':
    sys.exit(main())
