#pragma once

// Installs the sync layer's services to the core (ISyncServices): each
// Space's sync state and sync tasks, the registry's file-system watcher and
// the version and file caches' work. Every program that links the sync
// library has them installed while its static objects are made, before any
// Space exists; the start-up installs them again, explicitly.
void installSyncServices();
