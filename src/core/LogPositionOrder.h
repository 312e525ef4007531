#pragma once

#include <QString>

// Compares two log-position texts of a Space (an empty text is the start of
// the log): true when second lies before first. The one comparison of
// positions outside the back ends, for restore requests.
bool isLogPositionGreater(const QString &first, const QString &second);
