#pragma once

#include <QSplashScreen>

// The start-up's splash screen: the start image and the progress texts.
class CZQ2SplashScreen : public QSplashScreen
{
    Q_OBJECT

public:
    CZQ2SplashScreen();

    void showStatusMessage(const QString &message);
};
