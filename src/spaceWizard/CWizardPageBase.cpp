/*
 * Gives wizard pages their common window flags and style sheet, and runs the small banner view. A
 * page first hands its view to setWebView; until then showWebView does nothing here. updateWebView
 * looks for the banner file, fills the URL the pages share and has the view shown and loaded.
 * After a load, link clicks reach onLinkClicked, which filters them and hands them to the desktop.
 */
#include "spaceWizard/CWizardPageBase.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QUrlQuery>
#include <QWebPage>
#include <QWebView>

#include "RegServerCom/CRegServer.h"
#include "ZQ2DataModules/CThemeIcons.h"
#include "app/GuiGlobal.h"
#include "core/ICoreRegServer.h"
#include "core/CGlobal.h"
#include "fs/CFile.h"
#include "gui/StyleSheetSections.h"
#include "gui/WebViewSafety.h"
#include "spaceWizard/ZQWizardBase.h"
#include "threading/logging/CLogStream.h"

QUrl CWizardPageBase::s_WebUrl;

CWizardPageBase::CWizardPageBase(ZQWizardBase *wizard, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
    , m_Wizard(wizard)
{
    setStyleSheet(StyleSheetSections::styleSheet({ QStringLiteral("Global") }));
}

void CWizardPageBase::setWebView(QWebView *view)
{
    // Setting the same view again must not connect its signals twice, or one click would open two
    // browser windows.
    if (m_WebView == view)
        return;
    m_WebView = view;
    // Banner pages are downloaded: no scripts, plugins or local access. The
    // safety's own link handler gives way to onLinkClicked, which adds the
    // user item before it opens the same kind of links.
    WebViewSafety::secure(view);
    QObject::disconnect(view, &QWebView::linkClicked, view, nullptr);
    bool connect_result = connect(view, &QWebView::loadFinished, this, &CWizardPageBase::onPageLoaded);
    ZQ_ASSERT(connect_result);
    connect_result = connect(view, &QWebView::linkClicked, this, &CWizardPageBase::onLinkClicked);
    ZQ_ASSERT(connect_result);
}

void CWizardPageBase::onPageLoaded(bool ok)
{
    Q_UNUSED(ok);
    if (m_WebView)
        m_WebView->page()->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
}

void CWizardPageBase::onLinkClicked(const QUrl &url)
{
    if (!WebViewSafety::isOpenableLink(url)) {
        ZQ_WARNING << "banner link not opened:" << url.toString();
        return;
    }
    QUrl target(url);
    QList<QPair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyEncoded);
    bool hasUser = false;
    for (QPair<QString, QString> &item : items) {
        if (item.first != QLatin1String("user"))
            continue;
        hasUser = true;
        const QByteArray name = sCurrentLogin()->getUserName().toUtf8().toBase64();
        // Base64 can contain "+", "/" and "=", which are encoded here because the items are read
        // and written back fully encoded: the name "ab" gives "YWI=" and goes out as "YWI%3D".
        item.second = QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(name)));
    }
    if (hasUser) {
        QUrlQuery query;
        query.setQueryItems(items);
        target.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    }
    QDesktopServices::openUrl(target);
}

void CWizardPageBase::setThemedPicture(QLabel *label, const QString &imagePath)
{
    label->setPixmap(Icons::CThemeIcons::pixmapOfImage(imagePath));
    label->setScaledContents(true);
}

void CWizardPageBase::showWebView(bool show)
{
    if (!m_WebView)
        return;
    // The banner is added below the page's fields, never taken from them: a
    // page laid out without it grows by its height while it shows.
    const int change = show == m_WebView->isHidden() ? (show ? 1 : -1) * m_WebView->maximumHeight() : 0;
    m_WebView->setVisible(show);
    // With a banner of height 60, a page fixed at 400 becomes 460 on show and 400 again on hide. A
    // call that does not alter the visibility has a change of 0, so repeated calls do not add up.
    if (change != 0 && minimumHeight() == maximumHeight()) {
        setFixedHeight(minimumHeight() + change);
    } else if (change != 0) {
        setMinimumHeight(minimumHeight() + change);
        resize(width(), height() + change);
    }
    if (show)
        m_WebView->load(s_WebUrl);
}

void CWizardPageBase::updateWebView()
{
    const CPath banner = sRegServer()->mediaHandler().getWizardImagePath();
    if (banner.isEmpty() || !CFile(banner).exists())
        return;
    // A valid address set earlier, here or through setWebUrl, is kept for all pages.
    if (s_WebUrl.isEmpty() || !s_WebUrl.isValid())
        s_WebUrl = banner.toUrl();
    ZQ_ASSERT(!s_WebUrl.isEmpty());
    showWebView(true);
}

void CWizardPageBase::closeEvent(QCloseEvent *event)
{
    // The page refuses to close itself and passes the request to the wizard.
    event->ignore();
    if (m_Wizard)
        m_Wizard->onWizardFinished();
}
