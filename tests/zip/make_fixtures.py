#!/usr/bin/env python3
"""Writes the ZIP reader's test archives into OUT_DIR with tools we did not
write (Info-ZIP zip, 7-Zip, Python's zipfile, bsdtar, the zstd command), then
damaged copies made by patching bytes, and OUT_DIR/fixtures.json describing
what the reader must make of each one."""
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import zipfile
import zlib

out = os.path.abspath(sys.argv[1])
shutil.rmtree(out, ignore_errors=True)
os.makedirs(out)
fixtures = []


def run(*cmd, cwd=None, env=None):
    subprocess.run(cmd, cwd=cwd, env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def add(archive, root, **expect):
    fixtures.append(dict(archive=archive, root=root, **expect))


# --- inputs -------------------------------------------------------------------------------------
rng = random.Random(20261216)
words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 9))) for _ in range(400)]


def text(n):
    return (' '.join(rng.choice(words) for _ in range(n)) + '\n').encode()


def make_tree(name):
    root = os.path.join(out, 'inputs', name)
    os.makedirs(os.path.join(root, 'docs', 'deep'))
    os.makedirs(os.path.join(root, 'empty_dir'))
    with open(os.path.join(root, 'readme.txt'), 'wb') as f:
        f.write(text(30000))
    with open(os.path.join(root, 'docs', 'deep', 'notes.txt'), 'wb') as f:
        f.write(text(2000))
    with open(os.path.join(root, 'empty.txt'), 'wb'):
        pass
    # A block repeated 50 KB later and a long run: Deflate64 reaches back
    # further than 32 KiB and writes matches longer than 258 bytes.
    block = bytes(rng.getrandbits(8) for _ in range(50000))
    with open(os.path.join(root, 'far.bin'), 'wb') as f:
        f.write(block + b'\0' * 100000 + block + text(500))
    return root


tree = make_tree('tree')
rel_tree = os.path.relpath(tree, out)


def zip_files(root):
    names = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames.sort()
        for d in dirnames:
            names.append(os.path.relpath(os.path.join(dirpath, d), root) + '/')
        for fn in sorted(filenames):
            names.append(os.path.relpath(os.path.join(dirpath, fn), root))
    return names


# --- Info-ZIP zip: pinned to no locale, so it sets no UTF-8 flag ------------------------------------
noloc = os.path.join(out, 'no-locale')
os.makedirs(noloc)
zenv = dict(os.environ, LOCPATH=noloc, LC_ALL='C')
for name, opts, method in [('zip_stored.zip', ['-0'], 0), ('zip_deflate.zip', [], 8),
                           ('zip_bzip2.zip', ['-Z', 'bzip2'], 12), ('zip_zip64.zip', ['-fz'], 8)]:
    run('zip', '-q', '-r', *opts, os.path.join(out, name), '.', cwd=tree, env=zenv)
    add(name, rel_tree, methods=[method])
run('zip', '-q', '-r', '-P', 'secret', os.path.join(out, 'zip_zipcrypto.zip'), '.', cwd=tree, env=zenv)
add('zip_zipcrypto.zip', rel_tree, entry_error='unsupported Zip archive: Password required to decrypt file')

# --- 7-Zip ---------------------------------------------------------------------------------------
for name, opts, method in [('7z_deflate64.zip', ['-mm=Deflate64'], 9), ('7z_lzma.zip', ['-mm=LZMA'], 14),
                           ('7z_lzma_noeos.zip', ['-mm=LZMA', '-meos=off'], 14),
                           ('7z_lzma_eos.zip', ['-mm=LZMA', '-meos=on'], 14),
                           ('7z_xz.zip', ['-mm=XZ'], 95), ('7z_bzip2.zip', ['-mm=BZip2'], 12),
                           ('7z_deflate.zip', ['-mm=Deflate', '-mx=9'], 8)]:
    run('7zz', 'a', '-tzip', *opts, os.path.join(out, name), '.', cwd=tree)
    add(name, rel_tree, methods=[method])
# 7-Zip's Deflate64 over more than one of the inflater's buffer rounds:
# bytes of very unequal frequencies (long distance codes), with stretches
# repeated from up to 64 KiB back.
skewed = os.path.join(out, 'inputs', 'skewed')
os.makedirs(skewed)
data = bytearray()
while len(data) < 800000:
    if len(data) > 70000 and rng.random() < 0.3:
        start = len(data) - rng.randint(1, 65536)
        data += data[start:start + rng.randint(3, 3000)]
    else:
        data += bytes(rng.choices(range(24), weights=[2.0 ** -b for b in range(24)], k=rng.randint(1, 4000)))
with open(os.path.join(skewed, 'skewed.bin'), 'wb') as f:
    f.write(data)
run('7zz', 'a', '-tzip', '-mm=Deflate64', os.path.join(out, '7z_deflate64_rounds.zip'), '.', cwd=skewed)
add('7z_deflate64_rounds.zip', 'inputs/skewed', methods=[9])
run('7zz', 'a', '-tzip', '-mm=PPMd', os.path.join(out, '7z_ppmd.zip'), '.', cwd=tree)
add('7z_ppmd.zip', rel_tree, entry_error='unsupported Zip archive: Compression method not supported')
run('7zz', 'a', '-tzip', '-psecret', os.path.join(out, '7z_zipcrypto.zip'), '.', cwd=tree)
add('7z_zipcrypto.zip', rel_tree, entry_error='unsupported Zip archive: Password required to decrypt file')
run('7zz', 'a', '-tzip', '-psecret', '-mem=AES256', os.path.join(out, '7z_aes.zip'), '.', cwd=tree)
add('7z_aes.zip', rel_tree, entry_error='unsupported Zip archive: Password required to decrypt file')

# A CP437 name with a Unicode Path field, written under a private IBM437 locale.
loc437 = os.path.join(out, 'locale-437')
os.makedirs(loc437)
run('localedef', '-i', 'en_US', '-f', 'IBM437', os.path.join(loc437, 'en_US.IBM437'))
cp = os.path.join(out, 'inputs', 'cp437')
os.makedirs(cp)
with open(os.path.join(cp.encode(), b'caf\x82 \x9c.txt'), 'wb') as f:
    f.write(text(300))
run('7zz', 'a', '-tzip', '-mcl=on', os.path.join(out, '7z_unicode_path.zip'), '.', cwd=cp,
    env=dict(os.environ, LOCPATH=loc437, LC_ALL='en_US.IBM437'))
os.makedirs(os.path.join(out, 'inputs', 'cp437_utf8'))
shutil.copy(os.path.join(cp.encode(), b'caf\x82 \x9c.txt'),
            os.path.join(out, 'inputs', 'cp437_utf8', 'café £.txt'))
add('7z_unicode_path.zip', 'inputs/cp437_utf8', names=['café £.txt'], unicode_field=True)

# --- Python's zipfile --------------------------------------------------------------------------
def py_zip(name, root, compression, **kw):
    with zipfile.ZipFile(os.path.join(out, name), 'w', compression, **kw) as z:
        for n in zip_files(root):
            if n.endswith('/'):
                z.writestr(zipfile.ZipInfo(n), b'')
            else:
                with open(os.path.join(root, n), 'rb') as f:
                    z.writestr(n, f.read(), compress_type=compression)


py_zip('py_lzma.zip', tree, zipfile.ZIP_LZMA)
add('py_lzma.zip', rel_tree, methods=[14])
py_zip('py_bzip2.zip', tree, zipfile.ZIP_BZIP2)
add('py_bzip2.zip', rel_tree, methods=[12])
with zipfile.ZipFile(os.path.join(out, 'py_zip64.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
    for n in zip_files(tree):
        if not n.endswith('/'):
            with open(os.path.join(tree, n), 'rb') as f, z.open(n, 'w', force_zip64=True) as w:
                w.write(f.read())
add('py_zip64.zip', rel_tree, methods=[8])

utf = os.path.join(out, 'inputs', 'utf8')
os.makedirs(os.path.join(utf, 'Ünïcødé'))
for n in ['Ünïcødé/файл.txt', 'Ünïcødé/名前.txt', 'emoji-🎮.txt']:
    with open(os.path.join(utf, n), 'wb') as f:
        f.write(text(50))
py_zip('py_utf8.zip', utf, zipfile.ZIP_DEFLATED)
add('py_utf8.zip', 'inputs/utf8', names=['Ünïcødé/', 'emoji-🎮.txt', 'Ünïcødé/файл.txt', 'Ünïcødé/名前.txt'])

# More than 65,535 entries: the count lives only in the ZIP64 end record.
many = 70000
with zipfile.ZipFile(os.path.join(out, 'py_many.zip'), 'w', zipfile.ZIP_STORED) as z:
    for i in range(many):
        z.writestr('m/%05d' % i, b'%d' % i)
add('py_many.zip', None, count=many)

# --- Zstandard: zipfile's compressor hook fed the frames of the zstd command ------------------------
class ZstdCompressor:
    split = False

    def __init__(self):
        self.data = bytearray()

    def compress(self, data):
        self.data += data
        return b''

    def flush(self):
        if not self.data:
            return b''  # an empty entry: no compressed bytes at all
        parts = [bytes(self.data)]
        if self.split:
            half = len(self.data) // 2
            parts = [bytes(self.data[:half]), bytes(self.data[half:])]
        return b''.join(subprocess.run(['zstd', '-q', '-c', '-3'], input=p, check=True,
                                       stdout=subprocess.PIPE).stdout for p in parts)


ZSTD = 93
orig_get = zipfile._get_compressor
orig_check = zipfile._check_compression
zipfile._get_compressor = lambda ct, level=None: ZstdCompressor() if ct == ZSTD else orig_get(ct, level)
zipfile._check_compression = lambda ct: None if ct == ZSTD else orig_check(ct)
zipfile.compressor_names.setdefault(ZSTD, 'zstd')
py_zip('py_zstd.zip', tree, ZSTD)
add('py_zstd.zip', rel_tree, methods=[93])
# Two frames back to back in one entry.
ZstdCompressor.split = True
py_zip('py_zstd_frames.zip', tree, ZSTD)
ZstdCompressor.split = False
add('py_zstd_frames.zip', rel_tree, methods=[93])
zipfile._get_compressor, zipfile._check_compression = orig_get, orig_check

# --- bsdtar --------------------------------------------------------------------------------------
bsd = ['bsdtar', '--format', 'zip', '-c']
run(*bsd, '-f', os.path.join(out, 'bsdtar_descriptors.zip'), '.', cwd=tree)
add('bsdtar_descriptors.zip', rel_tree, methods=[8], descriptor=True)
run(*bsd, '--options', 'zip:zip64', '-f', os.path.join(out, 'bsdtar_zip64.zip'), '.', cwd=tree)
add('bsdtar_zip64.zip', rel_tree, methods=[8])
cp_clean = os.path.join(out, 'inputs', 'cp437_clean')
os.makedirs(cp_clean)
with open(os.path.join(cp_clean, 'naïve é.txt'), 'wb') as f:
    f.write(text(100))
run(*bsd, '--options', 'zip:hdrcharset=CP437', '-f', os.path.join(out, 'bsdtar_cp437.zip'), '.', cwd=cp_clean,
    env=dict(os.environ, LC_ALL='C.UTF-8'))
add('bsdtar_cp437.zip', 'inputs/cp437_clean', names=['./', './naïve é.txt'], no_utf8_flag=True)
run(*bsd, '--options', 'zip:encryption=aes256', '--passphrase', 'secret', '-f',
    os.path.join(out, 'bsdtar_aes.zip'), '.', cwd=tree)
add('bsdtar_aes.zip', rel_tree, entry_error='unsupported Zip archive: Password required to decrypt file')

# --- soundness cross-checks of what we compare against ----------------------------------------------
for f in fixtures:
    if f.get('entry_error'):
        continue
    if f['archive'].startswith('py_zstd'):
        # 7-Zip wants a frame even for an empty entry; we take none as empty.
        run('7zz', 't', os.path.join(out, f['archive']), '-x!empty.txt')
    else:
        run('7zz', 't', os.path.join(out, f['archive']))
for name in ['zip_stored.zip', 'zip_deflate.zip', '7z_deflate64.zip', 'zip_bzip2.zip']:
    run('unzip', '-tq', os.path.join(out, name))


# --- damaged copies ------------------------------------------------------------------------------
def damaged(name, source, patch, **expect):
    data = bytearray(open(os.path.join(out, source), 'rb').read())
    data = patch(data)
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)
    fixtures.append(dict(dict(archive=name, root=None), **expect))


def eocd(data):
    return data.rfind(b'PK\x05\x06')


def first_central(data):
    return struct.unpack_from('<I', data, eocd(data) + 16)[0]


def central_of(data, name):
    """Offset of the central header of the entry called name."""
    at = first_central(data)
    while data[at:at + 4] == b'PK\x01\x02':
        n, e, c = struct.unpack_from('<HHH', data, at + 28)
        if data[at + 46:at + 46 + n] == name:
            return at
        at += 46 + n + e + c
    raise KeyError(name)


def set32(data, at, value):
    struct.pack_into('<I', data, at, value)
    return data


base = 'zip_deflate.zip'
no_cd = 'invalid Zip archive: No valid central directory found'
damaged('bad_local_signature.zip', base, lambda d: (d.__setitem__(slice(0, 4), b'PK\x09\x09'), d)[1],
        entry_error='invalid Zip archive: Invalid local file header')
damaged('truncated_cd.zip', base, lambda d: d[:first_central(d) + 30] + d[eocd(d):], open_error=no_cd)
damaged('cut_in_half.zip', base, lambda d: d[:len(d) // 2], open_error=no_cd)
damaged('huge_count.zip', base,
        lambda d: (struct.pack_into('<HH', d, eocd(d) + 8, 0xFFFE, 0xFFFE), d)[1], open_error=no_cd)
damaged('cd_offset_past_end.zip', base, lambda d: set32(d, eocd(d) + 16, len(d) + 1000), open_error=no_cd)
damaged('local_offset_past_end.zip', base, lambda d: set32(d, first_central(d) + 42, len(d) + 5),
        entry_error='invalid Zip archive: Invalid local file header')
damaged('size_past_end.zip', base, lambda d: set32(d, first_central(d) + 20, 0x7FFFFFF0),
        entry_error='invalid Zip archive: Entry data extends past the end of the file')
damaged('bad_method.zip', base,
        lambda d: (struct.pack_into('<H', d, first_central(d) + 10, 77), d)[1],
        entry_error='unsupported Zip archive: Compression method not supported')


def wrong_crc(d):
    c = central_of(d, b'readme.txt')
    return set32(d, c + 16, struct.unpack_from('<I', d, c + 16)[0] ^ 1)


damaged('wrong_crc.zip', 'zip_stored.zip', wrong_crc, root=rel_tree, read_error='Invalid checksum',
        error_entry='readme.txt')


def bad_unicode_crc(d):
    i = d.find(b'up', first_central(d))
    return set32(d, i + 5, struct.unpack_from('<I', d, i + 5)[0] ^ 0xFFFF)


damaged('bad_unicode_crc.zip', '7z_unicode_path.zip', bad_unicode_crc,
        open_error='invalid Zip archive: CRC32 checksum failed on Unicode extra field')


def corrupt_deflate(d):
    c = central_of(d, b'readme.txt')
    lho = struct.unpack_from('<I', d, c + 42)[0]
    n, e = struct.unpack_from('<HH', d, lho + 26)
    start = lho + 30 + n + e
    d[start] = 0xFF  # block type 3
    return d




def fake_end_records(d):
    """A comment holding 2900 end records that do not lead to a directory."""
    fake = b'PK\x05\x06' + struct.pack('<HHHHIIH', 0, 0, 1, 1, 46, 0, 0)
    comment = fake * 2900
    struct.pack_into('<H', d, eocd(d) + 20, len(comment))
    return d + comment


damaged('fake_end_records.zip', base, fake_end_records, root=rel_tree, methods=[8])


def utf8_flag_on_cp437(d):
    """The UTF-8 flag on a name stored in code page 437."""
    c = central_of(d, './na\u00efve \u00e9.txt'.encode('cp437'))
    struct.pack_into('<H', d, c + 8, struct.unpack_from('<H', d, c + 8)[0] | 0x800)
    return d


damaged('utf8_flag_bad_bytes.zip', 'bsdtar_cp437.zip', utf8_flag_on_cp437)
damaged('bad_deflate.zip', base, corrupt_deflate, read_error='invalid block type', error_entry='readme.txt')
open(os.path.join(out, 'empty_file.zip'), 'wb').close()
fixtures.append(dict(archive='empty_file.zip', root=None, open_error=no_cd))
with open(os.path.join(out, 'not_found.zip'), 'wb') as f:
    f.write(b'<html><body>404 Not Found</body></html>\n')
fixtures.append(dict(archive='not_found.zip', root=None, open_error=no_cd))

# --- manifests inside archives -----------------------------------------------------------------------
manifest = ('{"patches": [{"file_hash": "%s", "patch_file": "a.script", "upk_file": "Core.upk"}]}'
            % ('ab' * 32)).encode()


def manifest_zip(name, entry, data, compression=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(os.path.join(out, name), 'w', compression) as z:
        z.writestr('client_files/readme.txt', b'hello')
        z.writestr(entry, data)


manifest_zip('manifest_ok.zip', 'upk_patches/manifest.json', manifest)
manifest_zip('manifest_backslash.zip', 'upk_patches\\manifest.json', manifest)
manifest_zip('manifest_capitals.zip', 'UPK_Patches/manifest.json', manifest)
manifest_zip('manifest_utf16.zip', 'upk_patches/manifest.json', manifest.decode().encode('utf-16'))
manifest_zip('manifest_crc.zip', 'upk_patches/manifest.json', manifest, zipfile.ZIP_STORED)
with open(os.path.join(out, 'manifest_crc.zip'), 'r+b') as f:
    d = bytearray(f.read())
    c = central_of(d, b'upk_patches/manifest.json')
    set32(d, c + 16, struct.unpack_from('<I', d, c + 16)[0] ^ 1)
    f.seek(0)
    f.write(d)
encrypted = os.path.join(out, 'inputs', 'encrypted')
os.makedirs(os.path.join(encrypted, 'upk_patches'))
with open(os.path.join(encrypted, 'upk_patches', 'manifest.json'), 'wb') as f:
    f.write(manifest)
run('zip', '-q', '-r', '-P', 'secret', os.path.join(out, 'manifest_encrypted.zip'), 'upk_patches', cwd=encrypted,
    env=zenv)

# --- small seeds for the fuzzers: one archive per method and writer -----------------------------------
seeds = os.path.join(out, 'seeds')
small = os.path.join(out, 'inputs', 'small')
os.makedirs(os.path.join(small, 'd'))
with open(os.path.join(small, 'd', 'a.txt'), 'wb') as f:
    f.write(text(150))
with open(os.path.join(small, 'b.bin'), 'wb') as f:
    f.write(bytes(rng.getrandbits(8) for _ in range(300)) * 3)
os.makedirs(seeds)
for name, opts in [('deflate64', ['-mm=Deflate64']), ('lzma', ['-mm=LZMA']), ('xz', ['-mm=XZ']),
                   ('bzip2', ['-mm=BZip2']), ('ppmd', ['-mm=PPMd']), ('aes', ['-psecret', '-mem=AES256'])]:
    run('7zz', 'a', '-tzip', *opts, os.path.join(seeds, '7z_%s.zip' % name), '.', cwd=small)
run('zip', '-q', '-r', '-fz', os.path.join(seeds, 'zip_zip64.zip'), '.', cwd=small, env=zenv)
run(*bsd, '-f', os.path.join(seeds, 'bsdtar.zip'), '.', cwd=small)
zipfile._get_compressor = lambda ct, level=None: ZstdCompressor() if ct == ZSTD else orig_get(ct, level)
zipfile._check_compression = lambda ct: None if ct == ZSTD else orig_check(ct)
for name, method in [('stored', zipfile.ZIP_STORED), ('deflate', zipfile.ZIP_DEFLATED),
                     ('lzma', zipfile.ZIP_LZMA), ('zstd', ZSTD)]:
    py_zip(os.path.join('seeds', 'py_%s.zip' % name), small, method)
zipfile._get_compressor, zipfile._check_compression = orig_get, orig_check
for name in ['7z_unicode_path.zip', 'manifest_ok.zip', 'py_utf8.zip']:
    shutil.copy(os.path.join(out, name), seeds)

with open(os.path.join(out, 'fixtures.json'), 'w') as f:
    json.dump(fixtures, f, indent=1, ensure_ascii=False)
print('wrote %d fixtures' % len(fixtures))
