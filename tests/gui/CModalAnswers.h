#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QStringList>

#include "gui/CModalSeam.h"

// Answers the modal runs of a test through the seam while it lives: message
// boxes from a queue of buttons (recording their titles, texts, icons and
// text formats), every other dialog through the test's own function, folder
// choosers from a queue of folders.
class CModalAnswers
{
public:
    using DialogFunction = std::function<int(QDialog &dialog)>;

    explicit CModalAnswers(DialogFunction onDialog = {})
        : m_OnDialog(std::move(onDialog))
    {
        CModalSeam::setAnswerer([this](QDialog &dialog) { return answer(dialog); });
        CModalSeam::setFolderAnswerer([this](const QString &caption, const QString &folder) {
            m_ChooserCaptions << caption;
            m_ChooserFolders << folder;
            return m_Folders.isEmpty() ? QString() : m_Folders.takeFirst();
        });
    }
    ~CModalAnswers()
    {
        CModalSeam::setAnswerer({});
        CModalSeam::setFolderAnswerer({});
    }
    CModalAnswers(const CModalAnswers &) = delete;
    CModalAnswers &operator=(const CModalAnswers &) = delete;

    QList<QMessageBox::StandardButton> m_Buttons; // next answers; Cancel when empty
    QStringList m_Folders;                        // next chosen folders; "" when empty
    QStringList m_Titles;
    QStringList m_Texts;
    QStringList m_ChooserCaptions;
    QStringList m_ChooserFolders;
    QList<QMessageBox::Icon> m_Icons;
    QList<Qt::TextFormat> m_Formats;

private:
    int answer(QDialog &dialog)
    {
        auto *box = qobject_cast<QMessageBox *>(&dialog);
        if (!box)
            return m_OnDialog ? m_OnDialog(dialog) : int(QDialog::Rejected);
        m_Titles << box->windowTitle();
        m_Texts << box->text();
        m_Icons << box->icon();
        m_Formats << box->textFormat();
        const QMessageBox::StandardButton button = m_Buttons.isEmpty() ? QMessageBox::Cancel : m_Buttons.takeFirst();
        if (QAbstractButton *pressed = box->button(button))
            pressed->click();
        return button;
    }

    DialogFunction m_OnDialog;
};
