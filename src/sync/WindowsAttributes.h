#pragma once

#include <QtGlobal>

// Events and tbl_file carry the Windows attribute values (read-only 0x1,
// hidden 0x2, system 0x4); the file-system layer (CFSInfo, and CFileRecord
// for an entry read from disk) uses its own bits (Hidden 1, ReadOnly 2,
// System 4). Every move of attributes between disk and rows or events goes
// through this pair.
namespace WindowsAttributes {

enum Value : quint32 { ReadOnly = 0x1, Hidden = 0x2, System = 0x4 };

// CFSInfo bits to Windows values.
quint32 fromFSInfo(int fsInfoAttributes);
// Windows values to CFSInfo bits; bits other than the three are left out.
int toFSInfo(quint32 windowsAttributes);

} // namespace WindowsAttributes
