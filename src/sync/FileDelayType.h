#pragma once

#include <QMetaType>

namespace ZQ {

// The kinds of delay that can hold a file's events; single bits, so that a
// path can carry a mask of them.
enum FileDelayType {
    FDT_None = 0,
    // A local file-system event waits in the delayed table.
    FDT_LocalFSEvent = 0x1,
    // The file is being imported.
    FDT_Import = 0x2,
    // A remote event waits in the delayed-event queue.
    FDT_RemoteEvent = 0x4,
};

} // namespace ZQ

Q_DECLARE_METATYPE(ZQ::FileDelayType)
