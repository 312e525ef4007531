#pragma once

#include <QtGlobal>

// The C library's heap. Each thread that allocates gets an arena of its own,
// and an arena gives memory back to the system only from its top: a burst
// of work leaves its freed pages resident behind a few live blocks.
class CPlatformMemory
{
public:
    // Hands the free pages of every arena back to the system; nothing that
    // is in use moves.
    static void releaseFreeMemory();
    // The bytes that lie free in the arenas below their tops (0 where the
    // heap is not glibc's). Pages that an earlier release handed back count
    // here too, since the heap keeps them as free blocks.
    static qint64 freeBelowTops();
    // How much more lies free below the tops than right after the last
    // releaseFreeMemory, or than at a call since that found less free: what
    // a burst freed since, most of it still resident. A fragmented heap keeps tens of MB free below its tops whose
    // pages were handed back long ago; counting those would call for a
    // release (tens of ms, and a flush of the address caches of every core
    // the process runs on) at every opportunity.
    static qint64 freedSinceRelease();
    // At most this many arenas for the threads that allocate for the first
    // time from now on; they share them instead of keeping one each.
    static void limitArenas(int count);
    // Freed memory at the top of an arena goes back to the system at a free
    // only when it exceeds this many bytes; below that it waits for
    // releaseFreeMemory. The C library's default gives back what passes
    // 128 KiB at every free: a block of that size allocated and freed once
    // per item of work (a compressor's state per file) then costs a shrink
    // of the heap and a new fault of its pages each time.
    static void keepFreedTop(int bytes);
};
