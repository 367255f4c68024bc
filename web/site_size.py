#!/usr/bin/python3
"""The web site's size, file by file, as served and compressed (gzip -9, as a web server sends it):
    site_size.py SITE                 one line: the total and the total compressed
    site_size.py SITE --limit BYTES   the same, and status 1 when the compressed total is over BYTES
    site_size.py SITE --docs FILE     the table written into FILE between its size markers"""
import gzip
import os
import sys

BEGIN = '<!-- site size: written by web/site_size.py -->'
END = '<!-- end of site size -->'


def sizes(site):
    rows = []
    for name in sorted(os.listdir(site)):
        data = open(os.path.join(site, name), 'rb').read()
        rows.append((name, len(data), len(gzip.compress(data, 9, mtime=0))))
    return rows


def kilobytes(count):
    return f'{count / 1000:,.0f} KB' if count >= 10_000 else f'{count / 1000:,.1f} KB'


def table(rows):
    lines = ['| file | size | compressed (gzip -9) |', '|---|---:|---:|']
    lines += [f'| `{name}` | {kilobytes(size)} | {kilobytes(packed)} |' for name, size, packed in rows]
    lines.append(f'| all {len(rows)} | {kilobytes(sum(r[1] for r in rows))} | {kilobytes(sum(r[2] for r in rows))} |')
    return '\n'.join(lines)


def main():
    site, rest = sys.argv[1], sys.argv[2:]
    rows = sizes(site)
    total, packed = sum(r[1] for r in rows), sum(r[2] for r in rows)
    if rest[:1] == ['--docs']:
        path = rest[1]
        text = open(path, encoding='utf-8').read()
        before, after = text.split(BEGIN)[0], text.split(END)[1]
        open(path, 'w', encoding='utf-8').write(f'{before}{BEGIN}\n{table(rows)}\n{END}{after}')
        return 0
    print(f'{site}: {len(rows)} files, {total} bytes, {packed} compressed (gzip -9)')
    if rest[:1] == ['--limit'] and packed > int(rest[1]):
        print(f'{site}: {packed} bytes compressed, over the {int(rest[1])} the page may take', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
