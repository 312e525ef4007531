/*
 * Manages the banner files in the media folder and a cached list of their digests. getMediaList
 * fills the cache on demand, installing the built-in banners if the folder is empty, and asks its
 * caller for a fetch when that fails too. fetchNewMediaFromServer then downloads into the folder
 * and rebuilds the list. The cache and the m_MediaUnusable flag are shared under m_Mutex, while
 * choosing a banner path only looks at the files.
 */
#include "RegServerCom/CMediaHandler.h"

#include <QDir>
#include <QFile>

#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegistration.h"
#include "core/CSwitchBoard.h"
#include "cryptography/CHash.h"
#include "fs/CFile.h"
#include "fs/CFileInfo.h"
#include "kernel/CSettings.h"
#include "kernel/CTranslations.h"
#include "threading/logging/CLogStream.h"

namespace {

const QString MainPage = QStringLiteral("BannerZQMain.html");
const QString MainImage = QStringLiteral("BannerZQMain.png");
const QString WizardPage = QStringLiteral("BannerZQWizard.html");
const QString WizardImage = QStringLiteral("BannerZQWizard.png");

} // namespace

const QStringList &CMediaHandler::bannerFileNames()
{
    static const QStringList names { MainPage, MainImage, WizardPage, WizardImage };
    return names;
}

CMediaHandler::CMediaHandler()
{
    // The signal is emitted with m_Mutex held, and that mutex is not recursive. Queued delivery
    // lets the emitting method return first, so a receiver in the same thread can call
    // getMediaList without a deadlock.
    if (!connect(this, &CMediaHandler::doRefreshBanners, sSwitchBoard(), &CSwitchBoard::doRefreshBanners,
                 Qt::QueuedConnection))
        zqPrintAssert("connect_result", __FILE__, __LINE__);
}

CMediaHandler::~CMediaHandler() = default;

// fetchNeeded is only ever set to true here, so the caller has to start it as false. Once a fetch
// has left no files, m_MediaUnusable stops further requests until resetMediaList.
QString CMediaHandler::getMediaList(bool &fetchNeeded)
{
    QMutexLocker lock(&m_Mutex);
    if (!m_MediaList.isEmpty())
        return m_MediaList;
    if (!m_MediaUnusable && !rebuildMediaList())
        fetchNeeded = true;
    return m_MediaList;
}

void CMediaHandler::resetMediaList()
{
    QMutexLocker lock(&m_Mutex);
    m_MediaList.clear();
    m_MediaUnusable = false;
}

QStringList CMediaHandler::listMediaFiles(const CPath &folder)
{
    // QDir takes an empty path as the current directory, whose files would then be listed as
    // banners.
    if (folder.isEmpty())
        return QStringList();
    return QDir(folder.toString()).entryList(QDir::Files | QDir::NoSymLinks | QDir::Hidden | QDir::NoDotAndDotDot,
                                             QDir::Unsorted);
}

bool CMediaHandler::rebuildMediaList()
{
    m_MediaList.clear();
    const CPath folder = sSettings()->getMediaPath(QString(), false);
    QStringList files = listMediaFiles(folder);
    if (files.isEmpty()) {
        if (!copyBuiltInBanners())
            return false;
        emit doRefreshBanners();
        files = listMediaFiles(folder);
        if (files.isEmpty())
            return false;
    }
    QStringList digests;
    for (const QString &name : files) {
        QByteArray md5;
        // A file that cannot be hashed keeps an empty place in the list: three files with the
        // second unreadable give "a;;c".
        digests.append(CHash::hashFile(folder.childPath(name), md5) ? QString::fromLatin1(md5.toHex()) : QString());
    }
    m_MediaList = digests.join(QLatin1Char(';'));
    return true;
}

// Stops at the first file that is missing or cannot be copied; those copied before it stay in the
// folder.
bool CMediaHandler::copyBuiltInBanners()
{
    for (const QString &name : bannerFileNames()) {
        const CPath source = sSettings()->getResourceMediaPath(name);
        // An installation may come without banners: nothing to copy then.
        if (!CFileInfo(source).isFile()) {
            ZQ_WARNING << "No built-in banner" << name << "at" << source.toString();
            return false;
        }
        const CPath target = sSettings()->getMediaPath(name, true);
        if (target.isEmpty() || !CFile::copy(source, target)) {
            ZQ_WARNING << "Could not install the built-in banner" << name;
            return false;
        }
    }
    return true;
}

void CMediaHandler::fetchNewMediaFromServer()
{
    QMutexLocker lock(&m_Mutex);
    CRegServer *login = regServer();
    const CTransferUrl url = login->getMediaServerUrl();
    // A registration server that names no media server has no banners.
    if (!url.getUrl().isValid()) {
        ZQ_LOG << "No media server for" << login->getRegServerName();
        return;
    }
    const QString regServerName = login->getRegServerName();
    const quint32 deviceID = login->getDeviceID();
    const CPath folder = sSettings()->getMediaPath(QString(), true);
    if (folder.isEmpty() || !QDir().mkpath(folder.toString())) {
        ZQ_WARNING << "No media folder for banners:" << folder.toString();
        return;
    }
    CRegistration registration(regServerName);
    registration.setUrl(url);
    const int status = registration.getMediaUpdate(deviceID, login->getDistributor(),
                                                   CTranslations::instance()->getLanguage(), folder);
    if (status != 0) {
        ZQ_CRITICAL << "Unable to get media update from Reg Server" << deviceID << status;
        return;
    }
    // The rebuild tries the built-in banners as well, so a failure means that neither source gave
    // a file. Asking for another fetch would then only repeat this.
    if (!rebuildMediaList())
        m_MediaUnusable = true;
    emit doRefreshBanners();
}

// Looks for the exact bytes with width right after src, so a page with other spacing or attribute
// order does not count as small. Neither does a missing page.
bool CMediaHandler::isSmallBanner(const CPath &html, const QString &imageName)
{
    QFile file(html.toString());
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        ZQ_CRITICAL << "Failed to media file for reading" << html.toString();
        return false;
    }
    const QByteArray tag = QStringLiteral("<img src=\"%1\" width=\"468\"").arg(imageName).toLatin1();
    return file.readAll().contains(tag);
}

// The page and image decide, and answered names the file returned. Wizard page and wizard image
// are thus judged by the same test and come from the same source.
CPath CMediaHandler::chooseBanner(const QString &page, const QString &image, const QString &answered) const
{
    if (isSmallBanner(sSettings()->getMediaPath(page, false), image))
        return sSettings()->getResourceMediaPath(answered);
    return sSettings()->getMediaPath(answered, false);
}

CPath CMediaHandler::getMainBannerPath() const
{
    return chooseBanner(MainPage, MainImage, MainPage);
}

CPath CMediaHandler::getWizardBannerPath() const
{
    return chooseBanner(WizardPage, WizardImage, WizardPage);
}

CPath CMediaHandler::getWizardImagePath() const
{
    return chooseBanner(WizardPage, WizardImage, WizardImage);
}
