#pragma once

#include <QValidator>

#include "misc/CPath.h"

// Which Space names can be typed under a folder: a name the path rules
// cannot take at all is Invalid (the edit is refused); a name that the name
// or folder checks refuse is Intermediate; otherwise Acceptable. The reason
// of the last refusal stays readable.
class CSpaceNameValidator : public QValidator
{
    Q_OBJECT

public:
    CSpaceNameValidator(const CPath &folder, QObject *parent);

    void setFolder(const CPath &folder) { m_Folder = folder; }
    CPath folder() const { return m_Folder; }

    State validate(QString &input, int &pos) const override;
    // Why the last text checked was not acceptable; empty when it was.
    QString getLastErrorText() const { return m_LastErrorText; }

private:
    CPath m_Folder;
    mutable QString m_LastErrorText;
};
