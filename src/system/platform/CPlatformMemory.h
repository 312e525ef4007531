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
};
