#pragma once

// The statuses of a tbl_package row. The version cache takes them as its own
// (CVersionCache::S_NEW, ...); the statements of the database library test
// them without depending on the cache.
struct CDBPackageStatus
{
    enum Status {
        S_EVICT_1 = 1,
        S_EVICT_2 = 2,
        S_EVICT_3 = 3,
        S_UPLOADED = 4,
        S_NEW = 5,
        S_DOWNLOADED = 6,
        S_KEEP = 7,
        S_NOT_CACHED = 8,
    };
};
