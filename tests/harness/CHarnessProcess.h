#pragma once

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// One kl_harness client as a child process on a data folder of its own (its
// HOME), steered line by line. The folder outlives a kill, so the client
// can be started again on it.
class CHarnessProcess
{
public:
    // With a home folder given, the data folder is made below it and kept.
    CHarnessProcess(const QString &program, const QString &userName, quint32 deviceID,
                    const QString &homeParent = QString());
    ~CHarnessProcess();

    // Runs the real registration-server client, logged in at this server
    // (the arguments of kl_harness); call before start.
    void useRegServer(const QString &name, const QString &url, const QString &keyFingerprints,
                      const QString &password);
    bool start();
    // Sends a command and waits for its answer line; empty on timeout or
    // when the process died.
    QString command(const QString &line, int timeoutMs = 60000);
    // "quit", then waits for the end.
    bool quit();
    void kill();
    qint64 pid() const { return m_Process ? m_Process->processId() : 0; }

    QString home() const { return m_Home->path(); }
    QString userName() const { return m_UserName; }
    // The Space roots by Space id, from "status".
    QMap<quint32, QPair<int, QString>> spaces();
    QString databasePath() const;
    QString errorOutput() const { return m_Errors; }

private:
    QString m_Program;
    QString m_UserName;
    quint32 m_DeviceID;
    QStringList m_RegServerArguments;
    std::unique_ptr<QTemporaryDir> m_Home;
    std::unique_ptr<QProcess> m_Process;
    QByteArray m_Output;
    QString m_Errors;
};
