#pragma once

// The names of the meta values in which a Space keeps the hosting service's
// statistics and the owner names it gives (loaded with the Space, written by
// its setters).
const char *const MetaDepotStatus = "com.korvalink.depot-status";
const char *const MetaSpaceTraffic = "com.korvalink.space-traffic";
const char *const MetaSpaceDisk = "com.korvalink.space-disk";
const char *const MetaDepotTrafficLimit = "com.korvalink.depot-traffic-limit";
const char *const MetaDepotTrafficUsed = "com.korvalink.depot-traffic-used";
const char *const MetaDepotDiskLimit = "com.korvalink.depot-disk-limit";
const char *const MetaDepotDiskUsed = "com.korvalink.depot-disk-used";
const char *const MetaSpaceOwnerName = "com.korvalink.space-owner-name";
const char *const MetaDepotOwnerName = "com.korvalink.depot-owner-name";
