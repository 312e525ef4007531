#pragma once

#include <QDateTime>
#include <QObject>

#include "core/CDBStartHooks.h"
#include "gui/IBackgroundTaskStart.h"
#include "kernel/CKernel.h"

// Brings the core of the client up and takes it down again. The first phase
// (initKorvalink) seeds, sets the library paths, logging, settings and the
// filter file; the second (start) the folders, translations, data move,
// network settings, database and registration data; startBackgroundTasks
// starts the registration client and with it the Spaces. The destructor
// shuts everything down. One object per process, on the entry point's stack.
class CStartUp : public QObject, public CKernel, protected CDBStartHooks, public IBackgroundTaskStart
{
    Q_OBJECT

public:
    CStartUp();
    ~CStartUp() override;

    // The process's start-up object, null outside its lifetime.
    static CStartUp *current();

    bool initKorvalink();
    bool start(bool autostart);
    bool startDataBase(QString &errorText);
    bool loadRegistrationData(QString &errorText);
    bool initTranslations();
    void removeFilesMarkedForDeletion();
    void startBackgroundTasks();
    void shutdown();

    bool isAutoStart() const { return m_AutoStart; }
    bool tasksStarted() const { return m_TasksStarted; }
    bool isDataBaseStarted() const { return m_DataBaseStarted; }

    bool waitsForAutostartDelay() const override { return m_AutoStart && !m_TasksStarted; }
    void startBackgroundTasksEarly() override;

    virtual void showStartupMessage(const QString &message) override;
    virtual void showErrorMessage(const QString &title, const QString &text);
    virtual bool setLibraryPaths();
    virtual bool moveDataDir();
    virtual bool repairSpaces(const QList<quint32> &spaceIDs);

public slots:
    void onEnableSpaceTasks(bool noGui);
    void onEnableSpaceTasks();

protected:
    bool convertData(int fromVersion) override;
    QString conversionFailure() const override { return m_ConversionFailure; }
    // The Spaces whose paths differ only in letter case go to repairSpaces.
    bool checkDatabaseConsistency();
    bool removeSpaceDecorations() override;
    void runTaskStart();

    bool m_AutoStart = false;
    bool m_TasksStarted = false;
    bool m_GuiFlag = false;
    bool m_MainWindowFlag = false;
    QDateTime m_StartTime;
    bool m_DataBaseStarted = false;
    QString m_ConversionFailure;
    bool m_ShutDown = false;
};
