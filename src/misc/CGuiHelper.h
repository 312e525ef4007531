#pragma once

#include <QString>
#include <QtGlobal>

// Texts shown by the file views and dialogs. The foundation holds the size
// and permission texts, which the debug console shows too; the GUI library adds its helpers to the same namespace
// (gui/CGuiHelper.h).
namespace CGuiHelper {

// "1023 Bytes", "1.5 KB", "12.0 MB", "1.0 GB" (with the locale's digit
// grouping and decimal point); precision is the number of decimals.
QString sizeToString(qint64 size, int precision);
// "rwxr-xr--" from the three lowest nibbles (0x754).
QString permissionsToString(int rights);

} // namespace CGuiHelper
