#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <atomic>

#include "RegServerCom/CLoginData.h"
#include "RegServerCom/CMediaHandler.h"
#include "RegServerCom/CRegServerEntry.h"
#include "transfer/CTransferUrl.h"

class CIniFile;

// The registration data of the current login: the login record, the row of
// tbl_registration that stores it, and the list of registration servers of
// the installation with the service URLs of each. Every successful save is
// announced with doRegistrationChanged().
class CRegistrationData : public QObject, public CLoginData
{
    Q_OBJECT

public:
    // A list text longer than this is refused (the ini parser's time grows
    // with the square of the text).
    static constexpr int MaxListTextSize = 1024 * 1024;

    CRegistrationData();
    ~CRegistrationData() override;

    bool loadRegistrationData(QString &error);
    void saveRegistrationData();
    bool loadRegistrationForUser(const QString &name, QString &error);
    void clearRegistration();
    bool hasDevice() const;
    quint32 getRegistrationID() const { return m_ID.load(); }
    quint32 getDeviceID() const;

    // A list that did not come over verified https (hostChangesAllowed
    // false) adds servers but moves no known one to another host.
    void unpackRegServerList(const QByteArray &data, bool encrypted, bool hostChangesAllowed = true);
    QByteArray packRegServerList() const;
    void saveRegServerList();
    // The list from the registration server; overVerifiedHttps tells how it
    // came.
    bool getRegServerList(QByteArray &list, bool *overVerifiedHttps = nullptr);
    // Takes the list whole, or, when it did not come over verified https,
    // without the entries that move a known server to another host. Every
    // caller says how the list came.
    void setRegServerList(const QByteArray &list, bool overVerifiedHttps);
    bool hasRegServer(const QString &name, bool *commsFailed = nullptr);
    void setRegServerUrl(const QString &text);
    bool isKeyRegistered(const QString &name) const;
    void setKeyRegistered(const QString &name);
    CRegServerEntry getRegServerEntry(const QString &name) const;

    CTransferUrl getRegServerUrl(const QString &name) const;
    QString getRegServerUrlList(const QString &name) const;
    CTransferUrl getNotificationUrl(const QString &name) const;
    CTransferUrl getMediaServerUrl() const;
    CTransferUrl getUpdateProgramUrl() const;
    CTransferUrl getLogUploadUrl() const;
    CTransferUrl getRedirectorUrl() const;
    CTransferUrl getPingUrl() const;
    CTransferUrl getRegistrationUrl() const;
    CTransferUrl getLostPasswordUrl() const;
    CTransferUrl getChangeEmailUrl() const;

    CMediaHandler &mediaHandler() { return m_MediaHandler; }

signals:
    void doRegistrationChanged();

protected:
    // Starts the client object once the registration is loaded.
    virtual void start() {}

private:
    bool readRow(const class CDBQuery &query, QString &error);
    void loadRegServerListFile();
    // Under the list mutex.
    void readList(const CIniFile &ini, bool hostChangesAllowed = true);
    void mergeDistributorDefaults();
    CRegServerEntry currentEntry() const;
    CTransferUrl pickCurrent(int list) const;

    std::atomic<quint32> m_ID { 0 };
    CMediaHandler m_MediaHandler;
    mutable QRecursiveMutex m_ListMutex;
    // Guarded by m_ListMutex, as are the fetched flags and the pending list.
    QMap<QString, CRegServerEntry> m_RegServers;
    QMap<quint32, bool> m_Fetched;
    QByteArray m_PendingList;
};
