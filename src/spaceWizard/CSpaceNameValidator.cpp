/*
 * Judges a typed Space name against a folder by running CPathValidator's checks in order and
 * keeping the error text when one fails.
 */
#include "spaceWizard/CSpaceNameValidator.h"

#include "core/CPathValidator.h"

CSpaceNameValidator::CSpaceNameValidator(const CPath &folder, QObject *parent)
    : QValidator(parent)
    , m_Folder(folder)
{
}

QValidator::State CSpaceNameValidator::validate(QString &input, int &pos) const
{
    Q_UNUSED(pos);
    CPathValidator validator(CPath(m_Folder.toString()), input);
    m_LastErrorText.clear();
    State state = Acceptable;
    // Only the length checks block the edit itself; a name failing the later ones can still be
    // typed on into a good one.
    if (!validator.checkPathLength() || !validator.checkSpaceRootLength() || !validator.checkNameLength())
        state = Invalid;
    else if (!validator.checkMadeName() || !validator.checkFolder())
        state = Intermediate;
    if (state != Acceptable)
        m_LastErrorText = validator.getErrorMessage();
    return state;
}
