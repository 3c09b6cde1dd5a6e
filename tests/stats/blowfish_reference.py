#!/usr/bin/env python3
"""Reference Blowfish-ECB for the queue-file tests, independent of the plug-in's framework.

The queue file stores each 32-bit half of a block little-endian, while standard Blowfish
reads them big-endian, so every 4-byte group is reversed around the standard cipher.

  blowfish_reference.py decipher <key-hex> <file>          prints the deciphered bytes as hex
  blowfish_reference.py encipher <key-hex> <hex> <file>    writes the enciphered bytes (no padding added)
"""
import sys
import warnings

warnings.simplefilter("ignore")

try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import Blowfish
except ImportError:
    from cryptography.hazmat.primitives.ciphers.algorithms import Blowfish
from cryptography.hazmat.primitives.ciphers import Cipher, modes


def swap_halves(data):
    return b"".join(data[i:i + 4][::-1] for i in range(0, len(data), 4))


def run(key, data, encipher):
    cipher = Cipher(Blowfish(key), modes.ECB())
    worker = cipher.encryptor() if encipher else cipher.decryptor()
    return swap_halves(worker.update(swap_halves(data)) + worker.finalize())


def main():
    command, key = sys.argv[1], bytes.fromhex(sys.argv[2])
    if command == "decipher":
        with open(sys.argv[3], "rb") as f:
            print(run(key, f.read(), False).hex())
    else:
        with open(sys.argv[4], "wb") as f:
            f.write(run(key, bytes.fromhex(sys.argv[3]), True))


if __name__ == "__main__":
    main()
