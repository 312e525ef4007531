#pragma once

#include <atomic>

// How far the closing of a Space has come, in memory only: the phase task
// resumes a server deletion where it stopped and lets repeated folder
// removals escalate. Everything starts from zero when the program starts.
struct CSpaceClosingState
{
    // 0 nothing done, 1 deleted on the server, 2 members told, 3 the local
    // user's kick sent.
    std::atomic<int> serverDeletionStep { 0 };
    std::atomic<int> transferInRemovals { 0 };
    std::atomic<int> transferOutRemovals { 0 };
    std::atomic<int> rootRemovals { 0 };
};
