#pragma once

#include <QDir>
#include <QDomDocument>
#include <QJsonArray>
#include <QtTest>

#include "../core/CTaskTestSupport.h"
#include "../db/CDBTestDatabase.h"
#include "CTestEnvironment.h"
#include "CTestRegServer.h"
#include "RegServerCom/CRegServer.h"
#include "core/CTask.h"
#include "kernel/CSettings.h"
#include "misc/CClock.h"

// Two test registration servers, "home" (where the user of this device is
// registered) and "other", in the client's list of registration servers,
// and the client logged in at home. Background workers are stopped: the
// tests run the client's tasks themselves.
class CRegServerTestWorld
{
public:
    CDBTestDatabase m_Database;
    // The database whose log the tests read: a fixture may bring its own.
    CDBTestDatabase *m_Db = &m_Database;
    CTestRegServer m_Home;
    CTestRegServer m_Other;

    static CRegServer *client() { return sRegServer(); }

    static QString answer(const QString &inner)
    {
        return QStringLiteral("<?xml version='1.0' encoding='UTF-8' ?><korvalink>%1</korvalink>").arg(inner);
    }

    bool logContains(const QString &text) { return m_Db->log().contains(text); }

    // The commands a server received, without the key fetches.
    static QStringList commands(CTestRegServer &server)
    {
        QStringList names = server.commands();
        names.removeAll(QString());
        return names;
    }

    // The texts of one element of the requests of a command, in order.
    static QStringList requestValues(CTestRegServer &server, const QString &command, const QString &element)
    {
        QStringList values;
        for (const QJsonValue &request : server.requests()) {
            const QJsonObject object = request.toObject();
            if (object.value("command").toString() != command)
                continue;
            QDomDocument document;
            document.setContent(object.value("envelope").toString());
            values << document.elementsByTagName(element).at(0).toElement().text();
        }
        return values;
    }

    // The paths of the requests a server received.
    static QStringList paths(CTestRegServer &server)
    {
        QStringList list;
        for (const QJsonValue &request : server.requests())
            list << request.toObject().value("path").toString();
        return list;
    }

    void clearRequests()
    {
        m_Home.clearRequests();
        m_Other.clearRequests();
    }

    static QString fingerprints(CTestRegServer &server)
    {
        const QJsonObject prints = server.fingerprints();
        return QStringLiteral("%1=%2 %1=%3")
            .arg(server.name(), prints.value("publickey").toString(), prints.value("publickey2").toString());
    }

    QByteArray listText() const
    {
        return "[home]\nreg-server-url=" + m_Home.url().toUtf8() + "\nnotification-url=" + m_Home.url().toUtf8()
            + "\n[other]\nreg-server-url=" + m_Other.url().toUtf8() + "\nnotification-url=" + m_Other.url().toUtf8()
            + "\n";
    }

    // Database (unless a fixture made one), servers and the client's list;
    // call once, before any other database statement of the test.
    bool startServers(CDBTestDatabase *fixtureDatabase = nullptr)
    {
        if (fixtureDatabase)
            m_Db = fixtureDatabase;
        else if (!m_Database.create())
            return false;
        if (!QDir().mkpath(sSettings()->getHomePath().toString()))
            return false;
        if (!m_Home.start(QStringLiteral("home")) || !m_Other.start(QStringLiteral("other")))
            return false;
        sSettings()->setSetting(SettingID::RegServerKeyFingerprints,
                                fingerprints(m_Home) + QLatin1Char(' ') + fingerprints(m_Other));
        client()->setRegServerList(listText(), true);
        client()->installAsCurrent();
        return true;
    }

    // The user logged in and activated at home on this device; the other
    // server accepts the device as one of home's.
    bool logIn(const QString &name, const QString &password)
    {
        if (!m_Home.addMember(name, name + QStringLiteral("@example.org"), CRegServer::getPasswordMD5(password), true))
            return false;
        if (!client()->setRegServerName(QStringLiteral("home")))
            return false;
        QString url;
        QString error;
        if (client()->login(name, password, QString(), url, error, nullptr) != 0)
            return false;
        if (client()->checkIfRegistrationActivated(error) != 0)
            return false;
        if (!m_Other.addForeignDevice(client()->getDeviceID(), QStringLiteral("home"), client()->getAuthenticationCode()))
            return false;
        clearRequests();
        return client()->getLoginState() == CRegServer::LoginOk;
    }

    void stopServers()
    {
        m_Home.stop();
        m_Other.stop();
    }

    // Runs a task once as a worker would; the delay of its next request:
    // -1 none, 0 at once.
    static qint64 runOnce(CTask &task)
    {
        takeTaskFromWorkers(task);
        task.start();
        task.performTask();
        const CTaskInfo next = task.getNextInfo();
        task.unschedule();
        task.finish();
        if (next.isNull())
            return -1;
        return next.getExecTime() == 0 ? 0 : next.getExecTime() - CClock::nowMSecsSinceEpoch();
    }
};
