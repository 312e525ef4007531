#pragma once

// The C library's heap. Each thread that allocates gets an arena of its own,
// and an arena gives memory back to the system only from its top: a burst
// of work leaves its freed pages resident behind a few live blocks.
class CPlatformMemory
{
public:
    // Hands the free pages of every arena back to the system; nothing that
    // is in use moves.
    static void releaseFreeMemory();
    // At most this many arenas for the threads that allocate for the first
    // time from now on; they share them instead of keeping one each.
    static void limitArenas(int count);
};
