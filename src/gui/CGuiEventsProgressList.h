#pragma once

#include <QByteArray>
#include <QDialog>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

class CGenerateEvent;
class CGuiEventsFinishedTrigger;
class CGuiEventsProgressWidget;
class QFrame;
class QVBoxLayout;

// The "Operations in progress" window: one row per running GUI operation,
// the newest on top. It routes the GUI event managers' reports (through the
// signal hub) to the row of their group, shows itself centred when a row is
// shown, fits its height to its rows, hides when no shown row remains, and
// runs an operation's finished triggers when its whole group succeeded.
// One per main window; GUI thread only.
class CGuiEventsProgressList : public QDialog
{
    Q_OBJECT

public:
    CGuiEventsProgressList();
    ~CGuiEventsProgressList() override;

    // Starts a row for the group; the group's global ID, or an empty one when
    // the list cannot take rows. The list owns the trigger from here on.
    QByteArray createProgressWidget(CGenerateEvent &group, QWidget *parent, const QString &title,
                                    CGuiEventsFinishedTrigger *trigger);
    // Registers and starts a row that drives itself; its ID, or an empty one
    // when it was refused (and deleted).
    QByteArray startProgressWidget(CGuiEventsProgressWidget *widget);

    CGuiEventsProgressWidget *progressWidget(const QByteArray &eventGroupGlobalID) const;
    // The rows in the order shown, top first.
    QList<CGuiEventsProgressWidget *> rows() const;
    int triggerCount() const;
    // Whether a row is shown; the window shows the list again with it.
    bool hasVisibleEntries() const { return hasShownRow(); }
    // Fits the list's height to its rows.
    void fitHeight();

    QFrame *frameEventsProgressList = nullptr;

public slots:
    void reject() override;

protected:
    void addProgressWidget(const QByteArray &eventGroupGlobalID, CGuiEventsFinishedTrigger *trigger,
                           CGuiEventsProgressWidget *widget);

protected slots:
    void onGuiEventProcessingStarted(QByteArray eventGroupGlobalID, quint32 guiEventID, QString displayInfo);
    void onGuiEventProcessingFinished(QByteArray eventGroupGlobalID, quint32 guiEventID, bool result);
    void onGuiEventProcessingWaitForDownload(QByteArray eventGroupGlobalID, quint32 guiEventID);
    void onProgressWidgetVisible();
    void onProgressWidgetDone(QByteArray eventGroupGlobalID, bool result);

private:
    void setupUi();
    void centreOnMainWindowScreen();
    bool hasShownRow() const;
    void takeTriggers(const QByteArray &eventGroupGlobalID, bool run);

    QVBoxLayout *m_Layout = nullptr;
    QHash<QByteArray, QPointer<CGuiEventsProgressWidget>> m_ProgressWidgets;
    QHash<QByteArray, QList<CGuiEventsFinishedTrigger *>> m_Triggers;
};
