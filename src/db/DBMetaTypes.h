#pragma once

// Registers the value types of the database layer that travel in queued
// signals (CDBFile, CDBVersion and their lists). Safe to call repeatedly.
void registerDBMetaTypes();
