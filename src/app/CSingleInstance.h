#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <memory>

// One instance per user: the first process holds a lock file and a local
// socket of the user (never reachable by other users); a later process
// finds the lock taken and hands its text to the first over that socket.
class CSingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit CSingleInstance(const QString &identifier, QObject *parent = nullptr);
    ~CSingleInstance() override;

    // True when another process of this user holds the instance.
    bool isSecondary() const { return m_Secondary; }
    // Secondary only: delivers the text within timeoutMSecs; false when the
    // first instance did not take it in time.
    bool sendMessage(const QString &message, int timeoutMSecs);

signals:
    void messageReceived(const QString &message);

private slots:
    void onNewConnection();

private:
    QString m_SocketName;
    std::unique_ptr<QLockFile> m_Lock;
    std::unique_ptr<QLocalServer> m_Server;
    bool m_Secondary = false;
};
