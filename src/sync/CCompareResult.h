#pragma once

#include <QList>
#include <QString>

#include "sync/CFileRecord.h"
#include "sync/CFileRecordPair.h"

// What one comparison of the disk side (left) with the database side
// (right) of a Space found.
class CCompareResult
{
public:
    qint64 totalCount() const;
    qint64 totalLeftCount() const;
    qint64 totalRightCount() const;
    qint64 itemCount() const;
    qint64 equalsCount() const { return m_Equals; }
    bool hasChanges() const { return itemCount() != m_Equals; }
    int movedCount() const { return m_Moves.size() + m_MoveDiffs.size(); }
    void clear();

    QString toString() const;

    QList<CFileRecord> m_SinglesLeft;
    QList<CFileRecord> m_SinglesRight;
    QList<CFileRecordPair> m_Diffs;
    QList<CFileRecordPair> m_Moves;
    QList<CFileRecordPair> m_MoveDiffs;
    qint64 m_Equals = 0;
};
