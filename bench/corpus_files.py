#!/usr/bin/env python3
# bench/corpus_files.py UNPACKED VERSIONS OUT: writes the benchmark corpus (see make-corpus.sh)
# from the unpacked Debian packages in UNPACKED (one folder a package). Only the standard
# library: the PNG pictures are decoded and the BMPs written here. Every choice is by sorted
# name or a fixed seed, so the same packages give the same files.
import array
import hashlib
import os
import random
import struct
import subprocess
import sys
import zlib

unpacked, versions_file, out = sys.argv[1:4]


def package(name, *parts):
    return os.path.join(unpacked, name, *parts)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as file:
        file.write(data)


def crlf(text):
    return text.replace(b'\r\n', b'\n').replace(b'\n', b'\r\n')


# ---- PE programs and libraries


def pe_checksum(data):
    # The optional header's checksum: the file summed in 16-bit words with the carries folded
    # back in (the checksum field itself counted as 0), plus the file's length.
    header = struct.unpack_from('<I', data, 0x3C)[0]
    field = header + 24 + 64
    padded = bytes(data[:field]) + b'\0\0\0\0' + bytes(data[field + 4:])
    if len(padded) % 2:
        padded += b'\0'
    words = array.array('H')
    words.frombytes(padded)
    if sys.byteorder != 'little':
        words.byteswap()
    total = sum(words)
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def stripped(source, target):
    # strip writes the time of the run into the COFF header; the file's own stamp goes back in,
    # and the checksum is made again over the result.
    subprocess.run(['strip', '-o', target, source], check=True)
    with open(source, 'rb') as file:
        original = file.read(4096)
    stamp = struct.unpack_from('<I', original, struct.unpack_from('<I', original, 0x3C)[0] + 8)[0]
    data = bytearray(open(target, 'rb').read())
    header = struct.unpack_from('<I', data, 0x3C)[0]
    if data[header:header + 4] != b'PE\0\0':
        raise SystemExit('corpus: %s is not a PE file' % source)
    struct.pack_into('<I', data, header + 8, stamp)
    struct.pack_into('<I', data, header + 24 + 64, pe_checksum(data))
    write(target, bytes(data))


def make_pe():
    wine = package('libwine', 'usr/lib/x86_64-linux-gnu/wine/x86_64-windows')
    kinds = ('.dll', '.exe', '.drv', '.ocx', '.cpl', '.acm', '.sys')
    modules = sorted(name for name in os.listdir(wine) if name.lower().endswith(kinds))
    os.makedirs(os.path.join(out, 'pe'))
    # Every sixth 64-bit module, and every 32-bit runtime library of the cross compiler.
    for name in modules[2::6]:
        stripped(os.path.join(wine, name), os.path.join(out, 'pe', name))
    runtime = package('gcc-mingw-w64-i686-win32-runtime', 'usr/lib/gcc/i686-w64-mingw32')
    for folder, _, names in sorted(os.walk(runtime)):
        if 'adalib' in folder.split(os.sep):
            continue
        for name in sorted(names):
            if name.endswith('.dll'):
                stripped(os.path.join(folder, name), os.path.join(out, 'pe', name))


# ---- text


def gunzip(path):
    with open(path, 'rb') as file:
        return zlib.decompress(file.read(), 16 + zlib.MAX_WBITS)


def pages(folder):
    # The manual pages of a folder that are pages of their own (not links, not .so stubs).
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.islink(path) or not name.endswith('.gz'):
            continue
        source = gunzip(path)
        if len(source) >= 512:
            yield name[:-3], source


def make_text():
    rendered = [('manpages', 'man1'), ('manpages', 'man5'), ('manpages', 'man7'), ('manpages', 'man8'),
                ('manpages-dev', 'man2')]
    for name, section in rendered:
        for page, source in pages(package(name, 'usr/share/man', section)):
            text = subprocess.run(['groff', '-t', '-man', '-Tascii', '-P-cbou'], input=source, check=True,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
            if len(text) >= 512:
                write(os.path.join(out, 'text', page + '.txt'), crlf(text))
    for page, source in pages(package('manpages-dev', 'usr/share/man', 'man3')):
        write(os.path.join(out, 'text', 'man3', page), source)
    for name in sorted(os.listdir(unpacked)):
        copyright = package(name, 'usr/share/doc', name, 'copyright')
        if os.path.isfile(copyright):
            write(os.path.join(out, 'text', 'LICENSE.' + name + '.txt'), crlf(open(copyright, 'rb').read()))


# ---- INF and INI files


def eight_three(name, number):
    stem, _, extension = name.rpartition('.')
    stem = ''.join(c for c in (stem or name).upper() if c.isalnum())[:4] or 'FILE'
    return '%s%04d.%s' % (stem, number % 10000, (extension or 'dat').upper()[:3])


def make_inf():
    write(os.path.join(out, 'inf', 'WINE.INF'), crlf(open(package('libwine', 'usr/share/wine/wine.inf'), 'rb').read()))
    listed = []
    for kind in ('pe', 'text'):
        for folder, _, names in sorted(os.walk(os.path.join(out, kind))):
            for name in sorted(names):
                data = open(os.path.join(folder, name), 'rb').read()
                listed.append((kind, name, len(data), zlib.crc32(data)))
    chance = random.Random(31)
    disks = len(listed) // 48 + 1
    lines = ['; setup information of a sample application', '[Setup]', 'Title=Sample Application',
             'Version=2.04.1130', 'DefaultDir=C:\\SAMPLE', 'Disks=%d' % disks, '', '[Disks]']
    lines += ['%d=.,"Sample Application, disk %d",DISK%d' % (d, d, d) for d in range(1, disks + 1)]
    lines += ['', '[Destinations]', 'SYSTEM=%WINSYSDIR%', 'PROGRAM=%APPDIR%', 'HELP=%APPDIR%\\HELP', '', '[Files]']
    for number, (kind, name, size, crc) in enumerate(listed):
        where = 'SYSTEM' if name.lower().endswith('.dll') else ('HELP' if kind == 'text' else 'PROGRAM')
        lines.append('%d,%s,%s,"%s",size=%d,crc=%08X,date=%04d-%02d-%02d%s' %
                     (number // 48 + 1, eight_three(name, number), where, name, size, crc, chance.randint(1990, 1994),
                      chance.randint(1, 12), chance.randint(1, 28), ',shared' if where == 'SYSTEM' else ''))
    lines += ['', '[ProgramGroup]', 'Name=Sample Application']
    for number, (kind, name, _, _) in enumerate(listed):
        if name.lower().endswith('.exe'):
            lines.append('"%s",%%APPDIR%%\\%s,%d' % (name[:-4].capitalize(), eight_three(name, number), number % 5))
    lines += ['', '[Associations]']
    lines += ['SampleDocument%d=%%APPDIR%%\\SAMPLE.EXE /open:%d "%%1"' % (n, n) for n in range(240)]
    write(os.path.join(out, 'inf', 'SETUP.INF'), ('\r\n'.join(lines) + '\r\n').encode())

    words = ('Screen Colors Fonts Ports Printer Network Sound Mouse Keyboard Desktop Display Drivers Memory Cache '
             'Timer Shell Program Window Device Boot').split()
    for number in range(1, 7):
        lines = []
        for _ in range(36):
            lines.append('[%s%s]' % (chance.choice(words), chance.choice(('', 's', 'Setup', 'Options'))))
            for _ in range(chance.randint(2, 24)):
                key = chance.choice(words) + chance.choice(words) + chance.choice(('', '', '', '1', '2'))
                roll = chance.random()
                if roll < 0.3:
                    value = str(chance.randint(0, 32767))
                elif roll < 0.5:
                    value = chance.choice(('yes', 'no', 'on', 'off', '1', '0'))
                elif roll < 0.8:
                    kind, name, _, _ = chance.choice(listed)
                    value = 'C:\\WINDOWS\\SYSTEM\\' + eight_three(name, chance.randint(0, 9999))
                else:
                    value = ' '.join(str(chance.randint(0, 255)) for _ in range(3))
                lines.append('%s=%s' % (key, value))
            lines.append('')
        write(os.path.join(out, 'inf', 'SAMPLE%d.INI' % number), ('\r\n'.join(lines) + '\r\n').encode())


# ---- BMP images


def read_png(path):
    # A non-interlaced PNG of 8 bits a sample (grey, grey and alpha, RGB, RGBA) or of a palette
    # of 1, 2, 4 or 8 bits, as rows of RGB bytes over white; None for any other kind.
    data = open(path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        return None
    at, idat, palette, alpha = 8, [], b'', b''
    while at + 8 <= len(data):
        length, kind = struct.unpack_from('>I4s', data, at)
        body = data[at + 8:at + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
        elif kind == b'PLTE':
            palette = body
        elif kind == b'tRNS':
            alpha = body
        elif kind == b'IDAT':
            idat.append(body)
        at += 12 + length
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(colour)
    if channels is None or interlace or (depth != 8 and colour != 3):
        return None
    raw = zlib.decompress(b''.join(idat))
    stride = (width * channels * depth + 7) // 8
    step = max(1, channels * depth // 8)
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, row = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        if kind == 1:
            for i in range(step, stride):
                row[i] = (row[i] + row[i - step]) & 255
        elif kind == 2:
            row = bytearray((a + b) & 255 for a, b in zip(row, previous))
        elif kind == 3:
            for i in range(stride):
                row[i] = (row[i] + ((row[i - step] if i >= step else 0) + previous[i]) // 2) & 255
        elif kind == 4:
            for i in range(stride):
                a = row[i - step] if i >= step else 0
                b = previous[i]
                c = previous[i - step] if i >= step else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(row)
        previous = row
    if colour == 3:
        table = [tuple(palette[3 * i:3 * i + 3]) + (alpha[i] if i < len(alpha) else 255,)
                 for i in range(len(palette) // 3)]
        per, mask = 8 // depth, (1 << depth) - 1
        expand = lambda row: [table[(row[x // per] >> (8 - depth * (x % per + 1))) & mask] for x in range(width)]
    else:
        def expand(row):
            pixels = []
            for x in range(0, width * channels, channels):
                s = row[x:x + channels]
                grey = channels < 3
                rgb = (s[0], s[0], s[0]) if grey else (s[0], s[1], s[2])
                pixels.append(rgb + ((s[1] if grey else s[3]) if channels in (2, 4) else 255,))
            return pixels
    return width, height, expand, rows


def over_white(pixel):
    r, g, b, a = pixel
    return ((r * a + 255 * (255 - a)) // 255, (g * a + 255 * (255 - a)) // 255, (b * a + 255 * (255 - a)) // 255)


def picture(png, size=None, background=(0, 0, 128)):
    # The picture as rows of RGB tuples: at its own size, or fitted into `size` on `background`
    # (each target pixel the source pixel at its centre).
    width, height, expand, rows = png
    if size is None:
        return width, height, [[over_white(p) for p in expand(row)] for row in rows]
    target_w, target_h = size
    scale = min(target_w / width, target_h / height)
    fit_w, fit_h = max(1, round(width * scale)), max(1, round(height * scale))
    left, top = (target_w - fit_w) // 2, (target_h - fit_h) // 2
    cache = {}
    canvas = []
    for y in range(target_h):
        if not top <= y < top + fit_h:
            canvas.append([background] * target_w)
            continue
        source_y = min(height - 1, int((y - top + 0.5) / scale))
        if source_y not in cache:
            cache.clear()
            cache[source_y] = expand(rows[source_y])
        source = cache[source_y]
        line = [background] * left
        line += [over_white(source[min(width - 1, int((x + 0.5) / scale))]) for x in range(fit_w)]
        line += [background] * (target_w - left - fit_w)
        canvas.append(line)
    return target_w, target_h, canvas


def bmp(width, height, bits, palette, rows):
    # An uncompressed BMP (BI_RGB), rows bottom-up, each padded to four bytes; `rows` hold palette
    # indexes (bits 4 or 8) or RGB tuples (24).
    stride = (width * bits + 31) // 32 * 4
    body = bytearray()
    for row in reversed(rows):
        if bits == 24:
            line = bytearray(b for r, g, b_ in row for b in (b_, g, r))
        elif bits == 8:
            line = bytearray(row)
        else:
            line = bytearray((row[x] << 4) | (row[x + 1] if x + 1 < width else 0) for x in range(0, width, 2))
        body += line + bytes(stride - len(line))
    table = b''.join(bytes((b, g, r, 0)) for r, g, b in palette)
    offset = 14 + 40 + len(table)
    return (b'BM' + struct.pack('<IHHI', offset + len(body), 0, 0, offset) +
            struct.pack('<IiiHHIIiiII', 40, width, height, 1, bits, 0, len(body), 3780, 3780, len(palette),
                        len(palette)) + table + bytes(body))


# 252 colours: six levels of red and blue, seven of green.
CUBE = [(r * 51, g * 255 // 6, b * 51) for r in range(6) for g in range(7) for b in range(6)]
# The 16 colours of the standard VGA palette.
VGA = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
       (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255), (255, 0, 255),
       (0, 255, 255), (255, 255, 255)]


def in_cube(rows):
    return [[(r * 6 // 256) * 42 + (g * 7 // 256) * 6 + b * 6 // 256 for r, g, b in row] for row in rows]


def in_vga(rows):
    nearest = {}

    def index(pixel):
        key = (pixel[0] >> 3, pixel[1] >> 3, pixel[2] >> 3)
        if key not in nearest:
            nearest[key] = min(range(16), key=lambda i: sum((a - b) ** 2 for a, b in zip(pixel, VGA[i])))
        return nearest[key]

    return [[index(p) for p in row] for row in rows]


def make_bmp():
    art = package('desktop-base')
    found = sorted(os.path.join(folder, name) for folder, _, names in os.walk(art) for name in names
                   if name.endswith('.png') and not os.path.islink(os.path.join(folder, name)))
    large, small = [], []
    for path in found:
        width, height = struct.unpack('>II', open(path, 'rb').read(24)[16:24])
        (large if min(width, height) >= 300 else small).append(path)
    folder = os.path.join(out, 'bmp')
    os.makedirs(folder)
    # Billboards: every third large picture fitted into 640x480, in 8 and 4 bits, every fourth of
    # them in 24 bits as well; pictures: every third small one at its own size, in 24 bits.
    for number, path in enumerate(large[::3]):
        png = read_png(path)
        if png is None:
            continue
        width, height, rows = picture(png, (640, 480))
        write(os.path.join(folder, 'BB%02d_8.BMP' % number), bmp(width, height, 8, CUBE, in_cube(rows)))
        write(os.path.join(folder, 'BB%02d_4.BMP' % number), bmp(width, height, 4, VGA, in_vga(rows)))
        if number % 4 == 0:
            write(os.path.join(folder, 'BB%02d_24.BMP' % number), bmp(width, height, 24, [], rows))
    for number, path in enumerate(small[::3]):
        png = read_png(path)
        if png is not None:
            width, height, rows = picture(png)
            write(os.path.join(folder, 'PICT%03d.BMP' % number), bmp(width, height, 24, [], rows))
    # Screens of a setup program drawn in flat colours: a title bar, a panel with lines of
    # "text" (dark runs as long as the words of a licence), a button.
    words = open(package('desktop-base', 'usr/share/doc/desktop-base/copyright'), 'rb').read().split()
    for number in range(6):
        rows = [[(0, 128, 128) if number % 2 else (192, 192, 192)] * 640 for _ in range(480)]
        for y in range(0, 40):
            rows[y] = [(0, 0, 96 + 3 * y)] * 640
        for y in range(80, 440):
            rows[y][40:600] = [(255, 255, 255)] * 560
        word = number * 97
        for line in range(28):
            x, y = 56, 92 + 11 * line
            while True:
                length = 6 * len(words[word % len(words)])
                word += 1
                if x + length > 584:
                    break
                for dy in range(2, 9):
                    rows[y + dy][x:x + length] = [(0, 0, 0)] * length
                x += length + 6
        for y in range(404, 428):
            rows[y][60:160] = [(192, 192, 192)] * 100
        write(os.path.join(folder, 'SCREEN%d.BMP' % number), bmp(640, 480, 4, VGA, in_vga(rows)))


# ---- the whole


make_pe()
make_text()
make_inf()
make_bmp()

kinds = ('pe', 'text', 'inf', 'bmp')
files = sorted(os.path.relpath(os.path.join(folder, name), out) for kind in kinds
               for folder, _, names in os.walk(os.path.join(out, kind)) for name in names)
manifest, summary = [], ['packages:'] + ['  ' + line for line in open(versions_file).read().splitlines()]
with open(os.path.join(out, 'all.bin'), 'wb') as everything:
    for name in files:
        data = open(os.path.join(out, name), 'rb').read()
        everything.write(data)
        manifest.append('%s  %s' % (hashlib.sha256(data).hexdigest(), name))
for kind in kinds:
    mine = [name for name in files if name.startswith(kind + '/')]
    size = sum(os.path.getsize(os.path.join(out, name)) for name in mine)
    summary.append('%-5s files %5d bytes %10d' % (kind, len(mine), size))
whole = open(os.path.join(out, 'all.bin'), 'rb').read()
manifest.append('%s  all.bin' % hashlib.sha256(whole).hexdigest())
summary.append('all.bin bytes %d' % len(whole))
summary.append('all.bin sha256 %s' % hashlib.sha256(whole).hexdigest())
write(os.path.join(out, 'MANIFEST.sha256'), ('\n'.join(manifest) + '\n').encode())
write(os.path.join(out, 'SUMMARY.txt'), ('\n'.join(summary) + '\n').encode())
