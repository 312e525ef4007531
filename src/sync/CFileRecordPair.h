#pragma once

#include "sync/CFileRecord.h"

// One entry seen on both sides: left on disk, right in the database.
struct CFileRecordPair
{
    CFileRecord left;
    CFileRecord right;
};
