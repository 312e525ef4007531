/*
 * Opens the address of a read-only field in the desktop's browser, after checking its scheme.
 */
#include "gui/CLinkableLineEdit.h"

#include <QDesktopServices>
#include <QMouseEvent>

CLinkableLineEdit::CLinkableLineEdit(QWidget *parent)
    : QLineEdit(parent)
{
}

CLinkableLineEdit::~CLinkableLineEdit() = default;

void CLinkableLineEdit::mousePressEvent(QMouseEvent *event)
{
    // The address comes from registration-server data: web pages only.
    const QUrl url = m_Url.getUrl();
    const QString scheme = url.scheme().toLower();
    if (isReadOnly() && m_Url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        QDesktopServices::openUrl(url);
    // Accepted without calling the base class, so the press does not go on to the parent.
    event->accept();
}
