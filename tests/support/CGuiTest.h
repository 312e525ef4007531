#pragma once

// The GUI form of the test main and the screenshot helper. Header only: the
// test support library does not link Qt5::Widgets, GUI tests do.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QtTest>

#include "CTestEnvironment.h"

// main() of a GUI test executable: a QApplication (offscreen, or xcb under
// Xvfb for screenshot tests), the same temporary home and the same rule that
// an assertion no CAssertSpy expected fails the run. Widgets live on the GUI
// thread only.
#define ZQ_GUI_TEST_MAIN(TestClass)                                              \
    int main(int argc, char **argv)                                              \
    {                                                                            \
        QApplication app(argc, argv);                                            \
        CTestEnvironment environment;                                            \
        TestClass test;                                                          \
        return environment.finish(QTest::qExec(&test, argc, argv));              \
    }

namespace GuiTest {

// True when the image holds at least two different pixel values.
inline bool hasDifferentPixels(const QImage &image)
{
    if (image.isNull())
        return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

// Grabs the shown top-level widget from the screen (from the widget itself
// where no screen can be grabbed) and keeps the image as <name>.png in the
// folder ZQ_SCREENSHOT_DIR (the build's screenshot folder; the current folder
// when unset). Returns the image.
inline QImage keepScreenshot(QWidget *window, const QString &name)
{
    QPixmap pixmap;
    QScreen *screen = window->windowHandle() ? window->windowHandle()->screen() : nullptr;
    if (screen && QGuiApplication::platformName() == QLatin1String("xcb"))
        pixmap = screen->grabWindow(window->winId());
    if (pixmap.isNull())
        pixmap = window->grab();
    const QString folder = qEnvironmentVariableIsSet("ZQ_SCREENSHOT_DIR")
        ? qEnvironmentVariable("ZQ_SCREENSHOT_DIR")
        : QDir::currentPath();
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (!pixmap.save(path, "PNG"))
        qWarning("screenshot not saved: %s", qPrintable(path));
    return pixmap.toImage();
}

// The widget of that name in the window itself, not in a dialog it owns
// (dialogs of a window may use the same object names); fails the test run
// when there is none.
template <class T>
T *child(QWidget *window, const char *name)
{
    for (T *widget : window->findChildren<T *>(QLatin1String(name))) {
        if (widget->window() == window)
            return widget;
    }
    qFatal("no widget %s", name);
    return nullptr;
}

// The texts of a combo box's entries, in order.
inline QStringList comboTexts(const QComboBox *box)
{
    QStringList texts;
    for (int row = 0; row < box->count(); ++row)
        texts << box->itemText(row);
    return texts;
}

} // namespace GuiTest
