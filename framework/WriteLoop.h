// The write-all loop: a whole text handed to a write that may take only part of it at a time.
// This file never includes windows.h; it is also built natively under sanitizers.
#pragma once

#include <algorithm>
#include <cstddef>

// Hands text[0, size) to write in pieces of at most `most` units, each piece starting where the last one's taken
// units ended, until every unit is taken. write(piece, count, &taken) answers false for a failure; a write that
// takes no unit, or more than it was given, is a failure too, so the loop always ends. A piece of UTF-16 never ends
// between the two halves of a surrogate pair (a console shows each half alone as a replacement character), unless
// the pair's first half is all a piece may hold. False when a write failed: what was taken before stays taken.
template <class Unit, class Write>
bool fnWriteLoop(const Unit* text, std::size_t size, std::size_t most, Write write) {
    std::size_t done = 0;
    while (done < size) {
        std::size_t count = std::min(size - done, most > 0 ? most : std::size_t(1));
        if (sizeof(Unit) == 2 && count > 1 && done + count < size) {
            const unsigned last = static_cast<unsigned>(text[done + count - 1]) & 0xFFFFu;
            if (last >= 0xD800u && last <= 0xDBFFu) {
                --count;
            }
        }
        std::size_t taken = 0;
        if (!write(text + done, count, &taken) || taken == 0 || taken > count) {
            return false;
        }
        done += taken;
    }
    return true;
}
