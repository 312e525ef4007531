/*
 * Turns a folder kind into a CSIDL value by table lookup, then asks CShellFolders for that
 * folder's path. Both steps log a critical line on failure.
 */
#include "system/CShellGlobalWindows.h"

#include "system/platform/CShellFolders.h"
#include "threading/logging/CLogStream.h"

namespace {

// CSIDL values in kind order.
const int CsidlByKind[CShellGlobalWindows::KindCount] = {
    0x30, 0x1d, 0x1a, 0x0a, 0x3b, 0x2f, 0x1e, 0x23, 0x19, 0x2e, 0x1f, 0x35, 0x3a, 0x36, 0x17,
    0x16, 0x18, 0x2d, 0x37, 0x3d, 0x31, 0x03, 0x21, 0x00, 0x10, 0x11, 0x06, 0x14, 0x22, 0x01,
    0x20, 0x1c, 0x05, 0x0d, 0x27, 0x0e, 0x13, 0x12, 0x05, 0x04, 0x1b, 0x28, 0x26, 0x2a, 0x2b,
    0x2c, 0x02, 0x08, 0x38, 0x39, 0x09, 0x0b, 0x07, 0x25, 0x29, 0x15, 0x24,
};

} // namespace

int CShellGlobalWindows::getCSIDL(int kind)
{
    if (kind < 0 || kind >= KindCount) {
        ZQ_CRITICAL << "unknown shell special folder type" << kind;
        return 0;
    }
    // The table is indexed by the enum value, so a kind inserted in the enum needs its value at
    // the same position: APPDATA is 2 and yields 0x1a.
    return CsidlByKind[kind];
}

CPath CShellGlobalWindows::getShellSpecialFolderPath(int kind)
{
    const int csidl = getCSIDL(kind);
    const QString folder = CShellFolders::specialFolder(csidl);
    if (folder.isEmpty()) {
        ZQ_CRITICAL << "unable to retrieve shell special folder path for csidl:" << csidl;
        return CPath();
    }
    return CPath(folder);
}
