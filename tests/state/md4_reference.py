#!/usr/bin/env python3
"""Reference digests for the keys of saved installations: MD4 (RFC 1320)
with the message words read in a chosen byte order, written from the RFC
alone. It first checks itself against the RFC's test suite (little-endian
words), then prints the digest with big-endian words of the UTF-8 bytes of
each argument. Used once to produce the expected values of the key tests:

    python3 md4_reference.py "/srv/sites/app" "ftp://bob@example.com/x//y"
"""
import struct, sys

def rol(x, n):
    x &= 0xFFFFFFFF
    return ((x << n) | (x >> (32 - n))) & 0xFFFFFFFF

def md4(data, order):
    msg = bytearray(data)
    bits = (8 * len(data)) & 0xFFFFFFFFFFFFFFFF
    msg.append(0x80)
    while len(msg) % 64 != 56:
        msg.append(0)
    msg += struct.pack('<Q', bits)
    a, b, c, d = 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476
    fmt = ('<' if order == 'little' else '>') + '16I'
    for off in range(0, len(msg), 64):
        x = struct.unpack(fmt, bytes(msg[off:off + 64]))
        aa, bb, cc, dd = a, b, c, d
        F = lambda x_, y, z: (x_ & y) | (~x_ & z)
        G = lambda x_, y, z: (x_ & y) | (x_ & z) | (y & z)
        H = lambda x_, y, z: x_ ^ y ^ z
        for i in range(16):
            k = i; s = (3, 7, 11, 19)[i % 4]
            if i % 4 == 0: a = rol(a + F(b, c, d) + x[k], s)
            elif i % 4 == 1: d = rol(d + F(a, b, c) + x[k], s)
            elif i % 4 == 2: c = rol(c + F(d, a, b) + x[k], s)
            else: b = rol(b + F(c, d, a) + x[k], s)
        for i in range(16):
            k = (i % 4) * 4 + i // 4; s = (3, 5, 9, 13)[i % 4]
            if i % 4 == 0: a = rol(a + G(b, c, d) + x[k] + 0x5A827999, s)
            elif i % 4 == 1: d = rol(d + G(a, b, c) + x[k] + 0x5A827999, s)
            elif i % 4 == 2: c = rol(c + G(d, a, b) + x[k] + 0x5A827999, s)
            else: b = rol(b + G(c, d, a) + x[k] + 0x5A827999, s)
        order3 = (0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15)
        for i in range(16):
            k = order3[i]; s = (3, 9, 11, 15)[i % 4]
            if i % 4 == 0: a = rol(a + H(b, c, d) + x[k] + 0x6ED9EBA1, s)
            elif i % 4 == 1: d = rol(d + H(a, b, c) + x[k] + 0x6ED9EBA1, s)
            elif i % 4 == 2: c = rol(c + H(d, a, b) + x[k] + 0x6ED9EBA1, s)
            else: b = rol(b + H(c, d, a) + x[k] + 0x6ED9EBA1, s)
        a = (a + aa) & 0xFFFFFFFF; b = (b + bb) & 0xFFFFFFFF
        c = (c + cc) & 0xFFFFFFFF; d = (d + dd) & 0xFFFFFFFF
    return struct.pack('<4I', a, b, c, d).hex().upper()

RFC = {
    b"": "31d6cfe0d16ae931b73c59d7e0c089c0",
    b"a": "bde52cb31de33e46245e05fbdbd6fb24",
    b"abc": "a448017aaf21d8525fc10ae87aa6729d",
    b"message digest": "d9130a8164549fe818874806e1c7014b",
    b"abcdefghijklmnopqrstuvwxyz": "d79e1c308aa5bbcdeea8ed63df412da9",
    b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789": "043f8582f241db351ce627e153e7f0e4",
    b"12345678901234567890123456789012345678901234567890123456789012345678901234567890": "e33b4ddc9c38f2199c3e7b164fcc0536",
}

if __name__ == '__main__':
    for m, want in RFC.items():
        assert md4(m, 'little') == want.upper(), m
    for arg in sys.argv[1:]:
        print('%s\t%s' % (md4(arg.encode('utf-8'), 'big'), arg))
