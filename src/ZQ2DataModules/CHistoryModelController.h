#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRecursiveMutex>
#include <QSet>
#include <QTimer>
#include <functional>

#include "ZQ2DataModules/CHistoryModel.h"
#include "core/CHistoryMessageInfo.h"

class CSideWindowHistoryInspector;
class QTableView;

// Decides which history messages the activity table shows and in which
// order: the ids that pass the history filter and search text, sorted by one
// of six columns, handed to the model with the user's selection kept, again
// shortly after every change the signal hub reports while the activity view
// is on top. Feeds the history inspector with the selected messages and
// jumps from a message to its file. One instance (createHistoryModelController),
// GUI thread only.
class CHistoryModelController : public QObject
{
    Q_OBJECT

public:
    // The activity view's id on the main window's view stack.
    static const int MessagesViewID = 2;
    static const int DefaultFilter = 7;
    static const int SearchDelayMs = 500;
    static const int ChangeDelayMs = 1000;
    static const int MaxSelectedIDs = 40;

    CHistoryModelController();
    ~CHistoryModelController() override;

    void setTableView(QTableView *view);
    void viewChanged();
    void setFilter(int filter);
    void setSearchText(const QString &text);
    QList<quint32> getSelectedMessageIDs() const;
    void updateInspector();
    QSet<quint32> getSelectedSpaceIDs();
    void showMessageFile();
    void refresh();

    CHistoryModel *model() { return &m_Model; }
    CSideWindowHistoryInspector *inspector() const { return m_Inspector; }
    int filter() const { return m_Filter; }
    int sortColumn() const { return m_SortColumn; }
    Qt::SortOrder sortOrder() const { return m_SortOrder; }
    // Diagnostics and tests: completed refreshes that reached the history.
    int refreshCount() const { return m_RefreshCount; }
    bool isUpdatePending() const { return m_UpdateTimer.isActive(); }

    // 0 none, 1 outgoing not yet confirmed, 2 incoming not yet applied;
    // the history's own transfer direction of a status.
    static int getStatusClass(int status);
    static int getIconNumber(const CHistoryMessageInfo &info);
    static QPixmap getPixmap(const CHistoryMessageInfo &info);
    static QIcon getIcon(const CHistoryMessageInfo &info);
    // The icon provider's ranges that history icons come from.
    static bool isHistoryIconNumber(int number);

public slots:
    void onProgressChanged();
    void onHistoryMessageChanged(quint32 message_id);
    void onHistoryMessageAdded(quint32 message_id);
    void onHistoryMessageDeleted(quint32 message_id);
    void onHistoryRecordChanged(quint32 history_id);
    void onSortOrderChanged(int logicalIndex, Qt::SortOrder order);
    void onTimeToUpdate();

private:
    void startUpdateTimer(int delayMs, bool restart);
    void sortMessageIDs();
    bool findMessageFile(quint32 messageID, quint32 &spaceID, quint32 &fileID);

    int m_LastViewID = -1;
    QPointer<QTableView> m_View;
    CSideWindowHistoryInspector *m_Inspector;
    CHistoryModel m_Model;
    QList<quint32> m_InspectedIDs;
    QRecursiveMutex m_Mutex;
    QTimer m_UpdateTimer;
    QList<quint32> m_MessageIDs;
    int m_Filter = DefaultFilter;
    QString m_SearchText;
    int m_SortColumn = 5;
    Qt::SortOrder m_SortOrder = Qt::DescendingOrder;
    int m_RefreshCount = 0;
};
