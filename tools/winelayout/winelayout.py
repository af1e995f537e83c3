"""Wine processes started from here run without address-space randomisation.

Debian's Wine 8.0 has no preloader: the 64-bit loader is an ordinary program loaded at 0x7d000000, and nothing
reserves the low addresses that Windows processes need before the C library places its heap. Kernels of this
kind put a 64-bit program's heap anywhere in the gigabyte above its end: the heaps of twelve wine64 processes here
began between 0x8c480000 and 0xbc8c9000. When the heap covers 0x7ffe0000, where every Windows process has its
shared user data page, Wine ends the process before it runs anything, with exit code 1 and one line on standard
error, "err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018" (1 start in 2400
of `wine64 sc query` under load here). The program that was started never ran: a UI driver command, an `sc` call,
a test program, or one of the prefix's own service processes. Without randomisation the heap follows the loader
at 0x7d005000, far below that page.

The flag (ADDR_NO_RANDOMIZE) is a personality bit, kept across fork and exec: every process started from here on,
Wine's wineserver and helper processes included, inherits it. tools/winelayout/fixed-layout.sh is the same for
the shell scripts.
"""
from __future__ import annotations

import ctypes

ADDR_NO_RANDOMIZE = 0x0040000
_QUERY = 0xFFFFFFFF


def fix_address_layout() -> bool:
    """Turns address-space randomisation off for the programs this process starts from now on. True when it is off
    (now or already); False where the system does not allow it (the programs then start as before)."""
    try:
        personality = ctypes.CDLL(None, use_errno=True).personality
    except (OSError, AttributeError):
        return False
    personality.argtypes = [ctypes.c_ulong]
    personality.restype = ctypes.c_int
    current = personality(_QUERY)
    if current == -1:
        return False
    if current & ADDR_NO_RANDOMIZE:
        return True
    return personality(current | ADDR_NO_RANDOMIZE) != -1 and bool(personality(_QUERY) & ADDR_NO_RANDOMIZE)

