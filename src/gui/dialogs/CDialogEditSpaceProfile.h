#pragma once

#include <QDialog>

#include "core/CUserProfile.h"
#include "kernel/CKernel.h"
#include "ui_DialogEditSpaceProfile.h"

class QLineEdit;

// Edits the member profile (name, e-mail, phone, mobile, notes): the default
// profile of the settings file, or the profile for one Space starting from
// what the opener gives. Accepting stores the profile as the default one in
// both modes. Each text is at most 240 characters long.
class CDialogEditSpaceProfile : public QDialog, public CKernel
{
    Q_OBJECT

public:
    static constexpr int MaxTextLength = 240;

    explicit CDialogEditSpaceProfile(QWidget *parent = nullptr);
    ~CDialogEditSpaceProfile() override;

    virtual int editProfile(bool defaultProfile, bool modal);
    void setProfile(const CUserProfile &profile) { m_Profile = profile; }
    CUserProfile getProfile() const { return m_Profile; }
    void setSpaceName(const QString &name) { m_SpaceName = name; }

public slots:
    void onAccept();
    void validateInputFirstName(const QString &text);
    void validateInputEmail(const QString &text);
    void validateInputPhone(const QString &text);
    void validateInputMobile(const QString &text);
    void validateInputMisc();

protected:
    virtual void prepareSpaceProfile();
    virtual void prepareDefaultProfile();
    virtual void clearInputs();
    // The "Text too long" question; true to shorten the text.
    virtual bool askTruncation();

    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setCodeTexts();
    void validateLineEdit(QLineEdit *edit, const QString &text);
    // Cuts the text to the limit when the user agrees.
    bool confirmTruncation(QString &text);
    // OK only while every input fits the limit.
    void updateOkButton();

    Ui::DialogEditSpaceProfile ui;
    CUserProfile m_Profile;
    bool m_DefaultProfile = false;
    QString m_SpaceName;
};
