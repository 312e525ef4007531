#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QUrl>

class CWebDAVCompatibilityTest;

// Runs one compatibility test per server URL side by side on the thread
// that owns it and reports progress and the outcome. One manager serves
// one run; call onAbort() before deleting it.
class CWebDAVCompatibilityTestManager : public QObject
{
    Q_OBJECT

public:
    explicit CWebDAVCompatibilityTestManager(const QString &deviceName);
    ~CWebDAVCompatibilityTestManager() override;

    // The largest progress value of the run.
    int getMaximum() const;

public slots:
    // URLs with user and password in their user info.
    void onStartTests(const QList<QUrl> &tests);
    void onStartTests();
    void processTest();
    void onAbort();
    void debugStatus();

signals:
    // Every test ended; success only when every test succeeded.
    void finished(bool success);
    void progress(int current, QString what);
    void doTestFinished();
    void doTestFailed(QString host);

protected slots:
    void onTestSucceeded();
    void onTestFailed();
    void onTestProgress(int value, QString what);

private:
    CWebDAVCompatibilityTest *senderTest();
    void countFinished(bool succeeded);

    QMap<CWebDAVCompatibilityTest *, int> m_Tests;
    int m_FinishedCount = 0;
    bool m_AllSucceeded = true;
    QString m_DeviceName;
};
