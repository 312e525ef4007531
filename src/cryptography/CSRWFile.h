#pragma once

#include "cryptography/CSVarbin.h"

class CSError;

// Whole-file storage of the key library.
class CSRWFile
{
public:
    virtual ~CSRWFile() = default;
    virtual bool readFile(CSVarchar &contents, CSError &error) = 0;
    virtual bool writeFile(const CSVarbin &data, CSError &error) = 0;
};
