/*
 * Typed view of a comment event in which the two IDs and the commented flag can be written, while
 * the comment's text, time, author and email users are read only.
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "events/ClassWrapper.h"

class CEvent;

// View of an event of type 17.
class CSetCommentDataEvent : public ClassWrapper<CEvent>
{
public:
    explicit CSetCommentDataEvent(CEvent *event) : ClassWrapper<CEvent>(event) {}

    bool accepts(const CEvent *event) const override;

    void setCommentGlobalID(const QByteArray &value);
    QByteArray getCommentGlobalID() const;
    void setVersionGlobalID(const QByteArray &value);
    QByteArray getVersionGlobalID() const;
    void setCommented(bool value);
    bool isCommented() const;
    // An empty list is also what an unbound view returns.
    QStringList getEmailUsers() const;
    QString getComment() const;
    QDateTime getCommentTime() const;
    QByteArray getCommenterID() const;
};
