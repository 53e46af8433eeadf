#!/usr/bin/env python3
# Sends three binding requests to a STUN server and prints each answer as a
# C++ byte list, for the captured vectors in stunmessage_coturn_test.cpp.
#   turnserver --stun-only --no-tls --no-dtls --no-cli -L 127.0.0.1 -p 19302
#   python3 coturncapture.py 127.0.0.1 19302
# The client socket is bound to 127.0.0.1:40000 so the mapped address in
# the answers is fixed.
import socket, struct, sys, zlib

COOKIE = 0x2112A442

def request(txid, attrs=b"", fingerprint=False):
    length = len(attrs) + (8 if fingerprint else 0)
    msg = struct.pack("!HHI", 0x0001, length, COOKIE) + txid + attrs
    if fingerprint:
        crc = (zlib.crc32(msg) ^ 0x5354554E) & 0xFFFFFFFF
        msg += struct.pack("!HHI", 0x8028, 4, crc)
    return msg

def main():
    host, port = sys.argv[1], int(sys.argv[2])
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 40000))
    s.settimeout(2)
    cases = [
        ("plain", request(b"dromlet-cap1")),
        ("fingerprint", request(b"dromlet-cap2", fingerprint=True)),
        # 0x0031 is comprehension-required and unknown to the server.
        ("unknown", request(b"dromlet-cap3", struct.pack("!HHI", 0x0031, 4, 0))),
    ]
    for name, msg in cases:
        s.sendto(msg, (host, port))
        data, _ = s.recvfrom(2048)
        print("// %s: %d bytes" % (name, len(data)))
        for i in range(0, len(data), 4):
            print("    " + ", ".join("0x%02x" % b for b in data[i:i + 4]) + ",")

main()
