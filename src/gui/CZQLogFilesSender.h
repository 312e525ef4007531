#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include "misc/CPath.h"
#include "transfer/CHTTPImpl.h"

class CWebDAV2;
class CZipper;

// The work of one support request, on its own worker thread: writes
// "info.txt" into the logs folder, packs the logs folder and the user's
// attachments into a zip archive in the send folder and posts the support
// form with the archive to the registration server's log-upload address.
// The dialog sets the data on the GUI thread while no work runs; the work
// is started by queued signals and reported back by the signals below.
class CZQLogFilesSender : public QObject
{
    Q_OBJECT

public:
    // The log-upload service may rely on this fixed boundary.
    static const QByteArray Boundary;
    static const QString UploadFileName;

    CZQLogFilesSender();
    ~CZQLogFilesSender() override;

    void setZipFileName(const QString &name);
    void setDescription(const QString &text);
    void setLanguage(const QString &text);
    void setOperatingSystem(const QString &text);
    void setUsb(bool usb);
    void setVersion(const QString &text);
    void setLastVersion(const QString &text);
    void setUserName(const QString &text);
    void setDeviceName(const QString &text);
    void setRegistrationEmail(const QString &text);
    void setContactPerson(const QString &text);
    void setContactEmail(const QString &text);
    void setContactTel(const QString &text);
    void setSpaceUrls(const QStringList &urls);
    void setAttachments(const QList<CPath> &attachments);
    void setIncludeLogs(bool include);
    void reset();
    // GUI thread: stops a running compression at its next check.
    void abortZip();
    // GUI thread, before the worker thread is stopped: the upload is
    // aborted in the worker thread as its event loop ends.
    void abortUpload();

    // The archive's place: the send folder and the archive name.
    CPath archivePath() const;

signals:
    void started();
    void preparing();
    void sending();
    void finished();
    void aborted();
    void zipError(quint32 errorCode);
    void zipStarted();
    void zipFinished();
    void zipProgress(quint32 total, quint32 actual, qint64 bytes, QString fileName);
    void sendLogsFailed();
    void doRequestFinished(bool error, CHTTPImpl::CStatus status);
    void uploadProgress(qint64 bytesSent, qint64 bytesTotal);

public slots:
    void onStart();
    void onProcess();
    void onSend();
    void onAbort();
    void onFinished();
    void onRequestFinished(bool error);

private:
    bool prepareLogs();
    void writeInfoFile();
    bool sendLogFiles();
    // Null when a value holds the boundary text (logged with its field).
    bool buildForm(const QByteArray &archive, QByteArray *body) const;
    void cleanUp();
    CPath archivePathLocked() const;

    mutable QMutex m_RequestMutex;
    QMutex m_ZipperMutex;
    QString m_ZipFileName;
    QString m_Description;
    QString m_Language;
    QString m_OperatingSystem;
    bool m_Usb = false;
    QString m_Version;
    QString m_LastVersion;
    QString m_UserName;
    QString m_DeviceName;
    QString m_RegistrationEmail;
    QString m_ContactPerson;
    QString m_ContactEmail;
    QString m_ContactTel;
    QStringList m_SpaceUrls;
    QList<CPath> m_Attachments;
    bool m_IncludeLogs = true;
    CZipper *m_Zipper = nullptr;
    QPointer<CWebDAV2> m_Http; // made by onStart on the worker thread; set under the zipper mutex
};
