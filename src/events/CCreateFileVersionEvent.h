/*
 * Declares a typed view shared by two file version event types. It is mostly getters; the two
 * setters write through to the wrapped event.
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "events/ClassWrapper.h"

// Kept to a declaration since CEvent.h needs the full view class first.
class CEvent;

// View of an event of types 6, 7.
class CCreateFileVersionEvent : public ClassWrapper<CEvent>
{
public:
    // Both CEvent constructors pass their own this, so the view in a copied event points to the
    // copy and not to the source.
    explicit CCreateFileVersionEvent(CEvent *event) : ClassWrapper<CEvent>(event) {}

    bool accepts(const CEvent *event) const override;

    // Returns nothing, so a caller who must know whether the value was taken has to read it back.
    void setFileSize(quint64 value);
    quint64 getFileSize() const;
    void setVersionNo(uint value);
    uint getVersionNo() const;
    QString getFilePath() const;
    QString getFileName() const;
    QByteArray getFileGlobalID() const;
    QByteArray getVersionGlobalID() const;
    QByteArray getParentVersionGlobalID() const;
    QByteArray getFileFingerPrint() const;
    QDateTime getFileCreateTime() const;
    QDateTime getFileTrashTime() const;
    QDateTime getVersionCreateTime() const;
    QByteArray getFileCreatorID() const;
    QByteArray getFileTrasherID() const;
    QByteArray getVersionCreatorID() const;
    uint getFileAttributes() const;
    uint getFilePermissions() const;
    bool isTargetTrashed() const;
    QByteArray getResourceGlobalID() const;
};
