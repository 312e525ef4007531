#pragma once

#include <QUrl>

class QWebView;

// The web views of the windows show pages fetched from the service (banners,
// information pages): no plugins, Java or JavaScript, no access from their
// content to local files, and every link handed to the desktop's browser,
// only when it is http or https.
namespace WebViewSafety {

void secure(QWebView *view);
// Whether a link of a page may be opened outside the program.
bool isOpenableLink(const QUrl &url);

} // namespace WebViewSafety
