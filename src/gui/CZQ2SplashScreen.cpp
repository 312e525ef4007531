/*
 * Puts each progress text at the bottom left and processes pending events at once, keeping the
 * screen current.
 */
#include "gui/CZQ2SplashScreen.h"

#include <QCoreApplication>

CZQ2SplashScreen::CZQ2SplashScreen()
    : QSplashScreen(QPixmap(QStringLiteral(":/backgrounds/backgrounds/korvalink_start.png")))
{
}

void CZQ2SplashScreen::showStatusMessage(const QString &message)
{
    showMessage(message, Qt::AlignLeft | Qt::AlignBottom, Qt::white);
    QCoreApplication::processEvents();
}
