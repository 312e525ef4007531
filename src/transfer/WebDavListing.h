#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include "transfer/CTransferPath.h"
#include "transfer/CTransferUrl.h"

// Reading WebDAV multistatus replies and the message slots of a Space log.
// A Space log is a folder of page folders ("3L/"), each holding message
// files named by their slot ("17M"). All functions are pure and run on the
// caller's thread.

// The children of the listed collection (the first href of the reply),
// relative to it: "12M", or "3L/" for a sub-collection. False for a body
// that is refused, cannot be read or holds no href text at all.
bool parseListDirContent(const QByteArray &response, QList<CTransferPath> &listing);

// The content length of a depth-0 PROPFIND reply; false when there is none.
bool parseContentLength(const QByteArray &response, qint64 *length);

// The first decimal number in the text (12M and /12M give 12). *ok tells
// whether it converted; it is left untouched when the text holds no digit.
quint32 extractNumber(bool *ok, const QString &text);

// The slots of the names made of decimal digits followed by "M"; every other
// name (a temporary message file, a page folder) is left out.
QList<quint32> getSlotNumbers(const QList<CTransferPath> &listing);

// The first slot from wanted on that is not taken. The numbers are sorted
// and every duplicate is removed from them.
quint32 getNextFreeSlot(QList<quint32> &numbers, quint32 wanted);

// The page and slot of a message URL ".../log/3L/17M": (3, 17); (0, 0) with
// an assertion when the path does not end in a page and a slot.
QPair<quint32, quint32> getLogPosition(const CTransferUrl &url);
