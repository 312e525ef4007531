#pragma once

#include <QMutex>
#include <QObject>
#include <QString>

#include "kernel/CKernel.h"
#include "misc/CPath.h"

// The banners of the main window and the wizards: an HTML page and a PNG
// image each, kept in the media folder of the distributor. Installs the
// built-in banners into an empty folder, lists the digests of the folder's
// files for the registration server, fetches new banners from the media
// server and chooses between the downloaded and the built-in banner.
class CMediaHandler : public QObject, public CKernel
{
    Q_OBJECT

public:
    // The banner files, in the order the built-in ones are installed.
    static const QStringList &bannerFileNames();

    CMediaHandler();
    ~CMediaHandler() override;

    // The lower-case hex MD5 digests of the media folder's files joined by
    // ";". fetchNeeded is set when there are no banner files at all.
    QString getMediaList(bool &fetchNeeded);
    void fetchNewMediaFromServer();
    void resetMediaList();

    // The banner shown by the main window and the wizards: the built-in one
    // when the downloaded page is the small banner, else the downloaded one.
    CPath getMainBannerPath() const;
    CPath getWizardBannerPath() const;
    CPath getWizardImagePath() const;
    // Whether the page shows the image 468 pixels wide.
    static bool isSmallBanner(const CPath &html, const QString &imageName);

signals:
    void doRefreshBanners();

private:
    // Under m_Mutex.
    bool rebuildMediaList();
    bool copyBuiltInBanners();
    static QStringList listMediaFiles(const CPath &folder);
    CPath chooseBanner(const QString &page, const QString &image, const QString &answered) const;

    QMutex m_Mutex;
    bool m_MediaUnusable = false;
    QString m_MediaList;
};
