/*
 * Holds four replaceable functions in static slots and asks the matching one before each modal
 * call; an empty slot leads to the real Qt call. Message boxes go through exec and so share the
 * dialog slot, while the three choosers that return a single path share the folder slot. The slots
 * have no lock, so set and use them on one thread.
 */
#include "gui/CModalSeam.h"

#include <QDialog>
#include <QFileDialog>
#include <QMenu>

namespace {

// A function-local static is built on first use, so it is ready even for a call made during
// another file's static initialisation. The setter assigns through the returned reference.
CModalSeam::Answerer &answerer()
{
    static CModalSeam::Answerer function;
    return function;
}

CModalSeam::FolderAnswerer &folderAnswerer()
{
    static CModalSeam::FolderAnswerer function;
    return function;
}

CModalSeam::MenuAnswerer &menuAnswerer()
{
    static CModalSeam::MenuAnswerer function;
    return function;
}

CModalSeam::FilesAnswerer &filesAnswerer()
{
    static CModalSeam::FilesAnswerer function;
    return function;
}

} // namespace

QAction *CModalSeam::execMenu(QMenu &menu, const QPoint &position)
{
    // Overwriting the stored function from inside its own call would destroy the closure that is
    // running; the local copy keeps it alive.
    const MenuAnswerer current = menuAnswerer();
    if (current)
        return current(menu);
    return menu.exec(position);
}

void CModalSeam::setMenuAnswerer(MenuAnswerer answerer)
{
    menuAnswerer() = std::move(answerer);
}

int CModalSeam::exec(QDialog &dialog)
{
    // A copy: an answerer may install another one while it runs.
    const Answerer current = answerer();
    if (current)
        return current(dialog);
    return dialog.exec();
}

int CModalSeam::showMessageBox(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text,
                               QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                               Qt::TextFormat format)
{
    QMessageBox box(icon, title, text, buttons, parent);
    // With NoButton the box has no such button to mark, and Qt picks a default itself.
    box.setDefaultButton(defaultButton);
    // Without this the box would detect the format itself and render a text that looks like HTML.
    box.setTextFormat(format);
    const int result = exec(box);
    // QMessageBox::exec gives the standard button; an answerer may also have
    // clicked one, which the box then keeps.
    if (box.clickedButton())
        return box.standardButton(box.clickedButton());
    // No click was recorded, so an answerer may simply return QMessageBox::Yes. If it clicked No
    // and returned Yes, the click above wins.
    return result;
}

QString CModalSeam::getExistingDirectory(QWidget *parent, const QString &caption, const QString &folder)
{
    const FolderAnswerer current = folderAnswerer();
    if (current)
        return current(caption, folder);
    // The static choosers run their own dialog, which an answerer installed for exec does not see.
    return QFileDialog::getExistingDirectory(parent, caption, folder,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

QString CModalSeam::getOpenFileName(QWidget *parent, const QString &caption, const QString &folder,
                                   const QString &filter)
{
    // A folder answerer gets no filter and no word of which chooser asked; only the caption and
    // the path can tell the calls apart.
    const FolderAnswerer current = folderAnswerer();
    if (current)
        return current(caption, folder);
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

QString CModalSeam::getSaveFileName(QWidget *parent, const QString &caption, const QString &file,
                                   const QString &filter)
{
    const FolderAnswerer current = folderAnswerer();
    if (current)
        return current(caption, file);
    return QFileDialog::getSaveFileName(parent, caption, file, filter);
}

void CModalSeam::setAnswerer(Answerer function)
{
    answerer() = std::move(function);
}

void CModalSeam::setFolderAnswerer(FolderAnswerer function)
{
    folderAnswerer() = std::move(function);
}

QStringList CModalSeam::getOpenFileNames(QWidget *parent, const QString &caption, const QString &folder,
                                         const QString &filter)
{
    // The result is a list, so this chooser has its own slot; a folder answerer alone leaves the
    // real dialog running here.
    const FilesAnswerer current = filesAnswerer();
    if (current)
        return current(caption, folder);
    return QFileDialog::getOpenFileNames(parent, caption, folder, filter);
}

void CModalSeam::setFilesAnswerer(FilesAnswerer function)
{
    filesAnswerer() = std::move(function);
}
