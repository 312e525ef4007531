#pragma once

#include "misc/CPath.h"

// The share of the Windows path limits that an entry of a Space may take
// below its Space root. Every member holds its Space in a root of at most
// MaxSpaceRootLength characters, so an entry that fits below the longest
// such root fits at every member, whatever root its creator has. What may be
// stored and sent is measured against this budget, not against the local
// root; with the longest root a file's path relative to the root may have
// 157 characters and a folder's 144.
class CSpacePathBudget
{
public:
    static constexpr int MaxSpaceRootLength = 100;

    // True when a Space root is longer than the client allows.
    static bool isRootTooLong(const CPath &root);
    // The longest Space root any member may have (a Linux path of exactly
    // MaxSpaceRootLength characters): entries are measured below it.
    static const CPath &longestRoot();
};
