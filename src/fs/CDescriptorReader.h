#pragma once

#include <QIODevice>

// Reads a regular file through a descriptor opened elsewhere (a lock's), as
// a QFile opened on that descriptor would, without the status reads QFile
// makes for itself: the size is the one the opener read on the descriptor
// (the copy reads that many bytes; a file that changes meanwhile is caught
// by its state afterwards). Read-only and seekable; the descriptor stays
// the opener's and is never closed here. Opened on construction.
class CDescriptorReader : public QIODevice
{
public:
    CDescriptorReader(int handle, qint64 size);

    bool isSequential() const override;
    qint64 size() const override;
    bool seek(qint64 position) override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    const int m_Handle;
    const qint64 m_Size;
    qint64 m_Offset = 0;
};
