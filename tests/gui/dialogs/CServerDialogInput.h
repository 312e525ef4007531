#pragma once

#include <QLineEdit>
#include <QWidget>
#include <QtTest>

// What the server dialog tests do to a form: find its widgets by name and
// type into its fields.
namespace ServerDialogInput {

template <class T>
T *child(QWidget *window, const char *name)
{
    T *widget = window->findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

// Types the text over the field's text. Each character goes as a key event
// carrying its text: QTest::keyClicks maps characters to keys and asserts
// (aborting the process) on anything outside ASCII.
inline void type(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    for (const QChar character : text)
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(character), Qt::NoModifier);
}

} // namespace ServerDialogInput
