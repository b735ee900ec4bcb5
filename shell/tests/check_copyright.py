#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Every claim of a Debian copyright file is backed by a licence text that ships.

    check_copyright.py COPYRIGHT ROOT...

COPYRIGHT is a machine-readable copyright file (DEP-5); each ROOT is the
root of an unpacked package (or an install tree laid out from "/"), in which
the file's "Files:" patterns name the files.  Checked:

  - every licence a "Files:" paragraph names (each term of its "License:"
    line, an exception added with "with" among them) has its text in the
    file: in a stand-alone "License:" paragraph (or under the line itself)
    that holds the licence's own words, or, for the licences Debian keeps
    in /usr/share/common-licenses, that points there to a text that exists;
  - every "Files:" paragraph but "Files: *" names files that ship (each
    pattern at least one), and the licence texts beside them ("<name without
    its last ending>.LICENSE", or "LICENSE" in the folder) say every licence
    the paragraph names, in the licence's own words;
  - no stand-alone "License:" paragraph is left that no "Files:" paragraph
    names.

The licences' own words are the table below: a licence it does not know
fails the check until its words are added.  Prints what it checked; ends
with status 1 and every fault found.
"""
import fnmatch
import os
import re
import sys

# Words each licence's text holds (a regular expression over the text with
# its runs of blanks made single spaces, case ignored), and the file of
# /usr/share/common-licenses that may stand for the text.
LICENCES = {
    'GPL-2+': (r'either version 2 of the License, or \(at your option\) any later version', 'GPL-2'),
    'GPL-3+': (r'either version 3 of the License, or \(at your option\) any later version', 'GPL-3'),
    'LGPL-3': (r'(Lesser|Library) General Public License,? (version 3|v3)', 'LGPL-3'),
    'Apache-2.0': (r'Apache License,? Version 2\.0', 'Apache-2.0'),
    'CC-BY-SA-4.0': (r'Attribution-ShareAlike 4\.0|CC BY-SA 4\.0', None),
    'Expat': (r'Permission is hereby granted, free of charge, to any person obtaining a copy of this software', None),
    'MIT': (r'Permission is hereby granted, free of charge, to any person obtaining a copy of this software', None),
    'Unicode-DFS-2015': (r'Permission is hereby granted, free of charge, to any person obtaining a copy of the '
                         r'Unicode data files', None),
    'ISC': (r'Permission to use, copy, modify, and/or distribute this software for any purpose with or without '
            r'fee is hereby granted', None),
    'OGDL-Taiwan-1.0': (r'Open Government Data License', None),
    'Arphic-1999': (r'"Font" means the TrueType fonts "AR PL Mingti2L Big5"', None),
    'Hanazono-Font-License': (r'Unlimited permission is granted to use, copy, and distribute it', None),
    'OFL-1.1': (r'Permission is hereby granted, free of charge, to any person obtaining a copy of the Font Software',
                None),
    'public-domain': (r'provided for unrestricted use', None),
    'cjk-decomp-notice': (r"Gavin Grover's Decomposition Data", None),
    # Exceptions, named after "with".
    'Font exception': (r'if you create a document which uses this font', None),
}
COMMON_LICENSES = '/usr/share/common-licenses'


def flat(text):
    return re.sub(r'\s+', ' ', text)


def paragraphs(path):
    """The file's paragraphs: dicts of field -> (first line, continuation text)."""
    out, fields, name = [], {}, None
    with open(path, encoding='utf-8') as f:
        lines = f.read().split('\n')
    for line in lines + ['']:
        if not line.strip():
            if fields:
                out.append(fields)
            fields, name = {}, None
        elif line[0] in ' \t':
            if name is None:
                raise SystemExit(f'{path}: a continuation line outside a field: {line!r}')
            first, rest = fields[name]
            fields[name] = (first, rest + ('\n' if rest else '') + ('' if line.strip() == '.' else line.strip()))
        else:
            name, _, value = line.partition(':')
            fields[name] = (value.strip(), '')
    return out


def terms(expression):
    """The licences of a License line: "A and B or C with X exception" -> A, B, C, X exception."""
    found = []
    for term in re.split(r'\s+(?:and|or)\s+', expression.strip('() ')):
        term = term.strip('() ')
        main, _, exception = term.partition(' with ')
        found.append(main.strip())
        if exception:
            found.append(exception.strip())
    return [t for t in found if t]


def says(text, licence):
    words = LICENCES[licence][0]
    return re.search(words, flat(text), re.IGNORECASE) is not None


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    copyright_path, roots = argv[1], argv[2:]
    faults = []
    paras = paragraphs(copyright_path)
    files_paras = [p for p in paras if 'Files' in p]
    texts = {p['License'][0]: p['License'][1] for p in paras if 'License' in p and 'Files' not in p}
    named = set()
    shipped = []
    for root in roots:
        for folder, _, names in os.walk(root):
            for n in names:
                shipped.append(os.path.relpath(os.path.join(folder, n), root))
    shipped_set = set(shipped)

    def licence_beside(path):
        base = path.rsplit('/', 1)
        stem = path.rsplit('.', 1)[0] if '.' in base[-1] else path
        for candidate in (stem + '.LICENSE', (base[0] + '/LICENSE') if len(base) == 2 else 'LICENSE'):
            if candidate in shipped_set:
                return candidate
        return None

    def read_shipped(rel):
        for root in roots:
            full = os.path.join(root, rel)
            if os.path.isfile(full):
                with open(full, encoding='utf-8', errors='replace') as f:
                    return f.read()
        return ''

    for p in files_paras:
        patterns = (p['Files'][0] + ' ' + p['Files'][1]).split()
        expression, own_text = p['License']
        where = 'Files: ' + ' '.join(patterns)
        claimed = terms(expression)
        named.add(expression)
        for licence in claimed:
            named.add(licence)
            if licence not in LICENCES:
                faults.append(f'{where}: the check knows no words of the licence "{licence}" (add them to its table)')
                continue
            text = own_text if own_text else texts.get(licence, texts.get(expression))
            if text is None:
                faults.append(f'{where}: no "License: {licence}" paragraph gives its text')
                continue
            common = LICENCES[licence][1]
            points = common and f'{COMMON_LICENSES}/{common}' in text and os.path.isfile(f'{COMMON_LICENSES}/{common}')
            if not says(text, licence) and not points:
                faults.append(f'"License: {licence}" gives no text of the licence, only: {flat(text)[:160]}')
        if patterns == ['*']:
            print(f'{where}: {expression}, the text in the file')
            continue
        matched = []
        for pattern in patterns:
            hits = [f for f in shipped if fnmatch.fnmatchcase(f, pattern)]
            if not hits:
                faults.append(f'{where}: "{pattern}" names no file that ships')
            matched += [f for f in hits if not f.endswith('LICENSE')]
        beside = sorted({licence_beside(f) for f in matched} - {None})
        without = sorted(f for f in matched if licence_beside(f) is None)
        if without:
            faults.append(f'{where}: no licence text ships beside {", ".join(without[:5])}')
        shipped_text = '\n'.join(read_shipped(b) for b in beside)
        for licence in claimed:
            if licence in LICENCES and not says(shipped_text, licence):
                faults.append(f'{where}: claims "{licence}", which the licence texts that ship beside the files '
                              f'({", ".join(beside) or "none"}) do not say')
        print(f'{where}: {expression}; {len(matched)} files, said by {", ".join(beside)}')
    for licence in sorted(set(texts) - named):
        faults.append(f'"License: {licence}" is named by no Files paragraph')
    for fault in faults:
        print('FAIL:', fault, file=sys.stderr)
    if not faults:
        print(f'{copyright_path}: every licence claimed has its text in the file and in what ships')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
