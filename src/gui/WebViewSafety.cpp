/*
 * Applies a fixed set of restrictions to a web view and decides which clicked links leave the
 * program. secure() sets them on the view and connects a handler that asks isOpenableLink() before
 * passing a URL to the desktop; refused links are only logged.
 */
#include "gui/WebViewSafety.h"

#include <QDesktopServices>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

#include "threading/logging/CLogStream.h"

namespace WebViewSafety {

void secure(QWebView *view)
{
    QWebSettings *settings = view->settings();
    settings->setAttribute(QWebSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebSettings::JavaEnabled, false);
    settings->setAttribute(QWebSettings::PluginsEnabled, false);
    settings->setAttribute(QWebSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebSettings::JavascriptCanAccessClipboard, false);
    // Without delegation the page would follow links itself and linkClicked would not be emitted.
    view->page()->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
    QObject::connect(view, &QWebView::linkClicked, view, [](const QUrl &url) {
        if (isOpenableLink(url))
            QDesktopServices::openUrl(url);
        else
            ZQ_WARNING << "link not opened:" << url.toString();
    });
}

bool isOpenableLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // The host test also refuses http:page.html, which has the right scheme but no host.
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace WebViewSafety
