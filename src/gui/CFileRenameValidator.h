#pragma once

#include "gui/CFileNameValidator.h"

// The validator of a new name for an existing entry: the entry itself is no
// conflict, so its current name, and that name in other letter case, pass.
// Another entry of the folder with the name (letter case ignored) does not,
// whatever its kind: renames never replace or merge an existing entry.
class CFileRenameValidator : public CFileNameValidator
{
    Q_OBJECT

public:
    CFileRenameValidator(bool isDirectory, int checkFlags, QObject *parent = nullptr);

    State validate(QString &input, int &pos) const override;

protected:
    State checkExistsInFileSystem(QString &input, int &pos) const override;
    State checkExistsInDatabase(QString &input, int &pos) const override;
};
