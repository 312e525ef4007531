/*
 * Gives typed access to a comment event: the IDs of the comment and its version, the commented
 * flag, and the text, time, author and email users. Both IDs and the flag can be written. While
 * bound() is false, writes do nothing and reads return defaults.
 */
#include "events/CSetCommentDataEvent.h"

#include "events/CEvent.h"

bool CSetCommentDataEvent::accepts(const CEvent *event) const
{
    return event && event->isValid() && event->getEventType() == CEvent::ET_SetCommentData;
}

void CSetCommentDataEvent::setCommentGlobalID(const QByteArray &value)
{
    if (bound())
        c->setByteArray(CEvent::AK_CommentGlobalID, value);
}

QByteArray CSetCommentDataEvent::getCommentGlobalID() const
{
    return bound() ? c->getByteArray(CEvent::AK_CommentGlobalID) : QByteArray();
}

void CSetCommentDataEvent::setVersionGlobalID(const QByteArray &value)
{
    // Kept under a different key from the comment's own ID, so setting one does not stand in for
    // the other.
    if (bound())
        c->setByteArray(CEvent::AK_VersionGlobalID, value);
}

QByteArray CSetCommentDataEvent::getVersionGlobalID() const
{
    return bound() ? c->getByteArray(CEvent::AK_VersionGlobalID) : QByteArray();
}

void CSetCommentDataEvent::setCommented(bool value)
{
    if (bound())
        c->setBool(CEvent::AK_Commented, value);
}

bool CSetCommentDataEvent::isCommented() const
{
    // Reads the stored flag only; it is not worked out from whether getComment() has any text.
    return bound() ? c->getBool(CEvent::AK_Commented) : false;
}

QStringList CSetCommentDataEvent::getEmailUsers() const
{
    // The event builds this list in a method of its own; the other getters here read a single
    // attribute by key.
    return bound() ? c->getEmailUsers() : QStringList();
}

QString CSetCommentDataEvent::getComment() const
{
    return bound() ? c->getString(CEvent::AK_Comment) : QString();
}

QDateTime CSetCommentDataEvent::getCommentTime() const
{
    return bound() ? c->getDateTime(CEvent::AK_CommentTime) : QDateTime();
}

QByteArray CSetCommentDataEvent::getCommenterID() const
{
    return bound() ? c->getByteArray(CEvent::AK_CommenterID) : QByteArray();
}
