// Adapter texts: the hardware address as hex and as the shown "0a-1b-..." text, the description match.
// Portable (no windows.h): built into Halvernik and into the native sanitizer tests.
#pragma once

#include <cstddef>

// Tells whether a byte starts a two-byte character in the active ANSI code page; null means a single-byte page.
using LeadBytePredicate = bool (*)(unsigned char);

// Appends two lowercase hex digits per address byte, nothing between them, to the terminated text in out
// (outSize bytes). Pairs that would not fit are left off; out stays terminated.
void fnAppendMacHex(char* out, std::size_t outSize, const unsigned char* address, std::size_t length);

// Empties out, then joins the digit pairs of hex with "-", without one after the last pair:
// "0a1b2c" gives "0a-1b-2c"; an empty hex text gives an empty text. Bounded by outSize, always terminated.
void fnJoinMacText(const char* hex, char* out, std::size_t outSize);

// True when the description (at most size bytes, or up to its terminator) contains the USB Ethernet
// adapter's mark "ASIX AX881", exactly in that letter case. The search steps character by character, so the
// second byte of a two-byte character never starts a match.
bool fnIsUsbEthernetAdapter(const char* description, std::size_t size, LeadBytePredicate isLeadByte = nullptr);

// Copies src (at most srcSize bytes, up to its first terminator) into dst (dstSize bytes), always terminated.
// For fixed-size record fields that the system may have filled to the last byte.
void fnCopyBounded(char* dst, std::size_t dstSize, const char* src, std::size_t srcSize);
