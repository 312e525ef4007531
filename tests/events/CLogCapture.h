#pragma once

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

#include "../support/CTestEnvironment.h"

// Collects the log lines written while it lives (they reach Qt's message
// handler while no log is installed) and keeps them off the test output.
class CLogCapture
{
public:
    CLogCapture()
    {
        CTestEnvironment::beginMessageCapture();
        m_Previous = qInstallMessageHandler(&CLogCapture::handler);
    }
    ~CLogCapture()
    {
        qInstallMessageHandler(m_Previous);
        CTestEnvironment::endMessageCapture();
        QMutexLocker locker(&mutex());
        lines().clear();
    }
    CLogCapture(const CLogCapture &) = delete;
    CLogCapture &operator=(const CLogCapture &) = delete;

    QStringList messages() const
    {
        QMutexLocker locker(&mutex());
        return lines();
    }
    // Whether some line contains the text.
    bool contains(const QString &text) const
    {
        for (const QString &line : messages()) {
            if (line.contains(text))
                return true;
        }
        return false;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        QMutexLocker locker(&mutex());
        lines().append(message);
    }
    static QMutex &mutex()
    {
        static QMutex s_Mutex;
        return s_Mutex;
    }
    static QStringList &lines()
    {
        static QStringList s_Lines;
        return s_Lines;
    }

    QtMessageHandler m_Previous = nullptr;
};
