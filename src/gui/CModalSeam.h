#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>

class QAction;
class QDialog;
class QMenu;
class QPoint;
class QWidget;

// Every modal run of the GUI's dialogs, message boxes and folder choosers
// passes through here, so that tests can answer them. In the program each
// call simply runs the dialog (or the chooser) and returns what it gives.
//
// A test installs an answerer: it receives the dialog that is about to run
// and returns its result instead (it may fill the dialog, click its buttons,
// or run it itself). The chooser answerer receives the caption and the start
// folder and returns the chosen folder ("" for a cancelled chooser).
class CModalSeam
{
public:
    using Answerer = std::function<int(QDialog &dialog)>;
    using FolderAnswerer = std::function<QString(const QString &caption, const QString &folder)>;
    using MenuAnswerer = std::function<QAction *(QMenu &menu)>;
    using FilesAnswerer = std::function<QStringList(const QString &caption, const QString &folder)>;

    // QDialog::exec, or the installed answerer.
    static int exec(QDialog &dialog);

    // A message box with the icon, title, text and buttons, run through exec;
    // the button that was pressed (QMessageBox::NoButton for a closed box).
    // The text is plain unless the caller asks for rich text, whose outside
    // parts the caller has escaped.
    static int showMessageBox(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text,
                              QMessageBox::StandardButtons buttons,
                              QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
                              Qt::TextFormat format = Qt::PlainText);

    // A chooser of existing folders (folders only, links kept as chosen, not
    // resolved); "" when cancelled.
    static QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &folder);

    // A chooser of one or more existing files; empty when cancelled.
    static QStringList getOpenFileNames(QWidget *parent, const QString &caption, const QString &folder,
                                        const QString &filter);
    // The open-one-file and save-file choosers, answered like the folder
    // chooser (the answerer sees the caption and the start folder or the
    // suggested file); "" when cancelled.
    static QString getOpenFileName(QWidget *parent, const QString &caption, const QString &folder,
                                   const QString &filter);
    static QString getSaveFileName(QWidget *parent, const QString &caption, const QString &file,
                                   const QString &filter);

    // QMenu::exec at the position, or the installed answerer, which sees the
    // finished menu and returns the chosen action (null for none).
    static QAction *execMenu(QMenu &menu, const QPoint &position);

    // An empty function restores the program's behaviour.
    static void setAnswerer(Answerer answerer);
    static void setFolderAnswerer(FolderAnswerer answerer);
    static void setMenuAnswerer(MenuAnswerer answerer);
    static void setFilesAnswerer(FilesAnswerer answerer);
};
