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
    // The bytes that lie free in the arenas below their tops: what
    // releaseFreeMemory would hand back (0 where the heap is not glibc's).
    static qint64 freeBelowTops();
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
