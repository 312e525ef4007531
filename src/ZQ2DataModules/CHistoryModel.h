#pragma once

#include <QAbstractTableModel>
#include <QItemSelection>
#include <QList>
#include <QRecursiveMutex>

// The activity table: one row per history message, named by its id and read
// again from the history whenever a row is painted. Its controller hands it
// the sorted id list; the rows of messages that stay keep their selection.
class CHistoryModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static const int ColumnCount = 6;

    explicit CHistoryModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    virtual QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;

    // 0 for a row outside the list.
    quint32 getMessageID(int row) const;
    // Replaces the id list; the result selects the whole new rows of the
    // previously selected messages that are still listed. Persistent indexes
    // (the view's current index among them) follow their message or become
    // invalid when it is gone.
    QItemSelection setMessageIDs(const QModelIndexList &selectedRows, const QList<quint32> &messageIDs);

    // The subject column's text for a message (member events show the
    // member's display name in the message's Space).
    static QString subjectText(int kind, int status, quint32 spaceID, const QString &subject);

private:
    mutable QRecursiveMutex m_Mutex;
    QList<quint32> m_MessageIDs;
};
