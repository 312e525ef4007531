#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <QtTest>
#include <functional>
#include <memory>

#include "../CModalAnswers.h"
#include "gui/dialogs/CAdminPanel.h"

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

// Runs a server dialog as the settings panel's servers page runs it: the
// page's button (with the server shown in the list, for editing) opens it,
// and body drives the shown dialog within that modal run. The panel is made
// at the first run. The answerer replaces any other while it lives and
// leaves none behind; false when the button opened no such dialog.
template <class Dialog>
bool runFromServersPage(std::unique_ptr<CAdminPanel> &panel, const char *button, const QString &serverName,
                        const std::function<void(Dialog &)> &body)
{
    if (!panel)
        panel = std::make_unique<CAdminPanel>();
    if (!serverName.isEmpty()) {
        auto *list = panel->findChild<QComboBox *>(QStringLiteral("cmbBoxDepot"));
        list->setCurrentIndex(list->findData(serverName));
    }
    QPushButton *pressed = nullptr;
    // The panel's own button, not one of a dialog it owns.
    for (QPushButton *candidate : panel->findChildren<QPushButton *>(QLatin1String(button))) {
        if (candidate->window() == panel.get())
            pressed = candidate;
    }
    if (!pressed)
        qFatal("no button %s", button);
    bool ran = false;
    CModalAnswers answers([&](QDialog &dialog) {
        auto *opened = qobject_cast<Dialog *>(&dialog);
        if (!opened || ran)
            return int(QDialog::Rejected);
        ran = true;
        dialog.show();
        body(*opened);
        dialog.hide();
        return dialog.result();
    });
    pressed->click();
    return ran;
}

} // namespace ServerDialogInput
