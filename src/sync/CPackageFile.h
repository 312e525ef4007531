#pragma once

#include <QByteArray>
#include <QFile>
#include <QIODevice>

class QuaZip;

// The file of a version package as the zip writer sees it. Writes are kept
// in memory until commitWrites() (or the close) writes them at once: the zip
// writer goes back after each entry to put the entry's CRC and sizes into its
// local header, which here changes bytes still held instead of costing a
// seek, a write and a seek back on the file. The bytes that reach the file
// are the same, in the same places. Reads see the file as written so far.
class CPackageFile : public QIODevice
{
    Q_OBJECT

public:
    // Above this much held, a write goes to the file at once (a large entry
    // is not held whole).
    static constexpr int MaxHeld = 1024 * 1024;

    explicit CPackageFile(const QString &path);
    ~CPackageFile() override;

    bool open(OpenMode mode) override;
    // Writes what is held first; the file's error stays in errorString().
    void close() override;
    bool isSequential() const override { return false; }
    // What the file holds once the held writes are in it.
    qint64 size() const override;

    // Writes what is held into the file; false, with the system's error in
    // errno and errorString(), when the file refused it.
    bool commitWrites();
    QString fileName() const { return m_File.fileName(); }
    // The file a zip was opened on, by name or through a package file.
    static QString nameOf(const QuaZip &zip);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    QFile m_File;
    // Bytes not yet written, meant for the file from m_HeldAt on.
    QByteArray m_Held;
    qint64 m_HeldAt = 0;
    // The file's size as far as this device wrote it, and the offset of the
    // file's descriptor (-1: not known).
    qint64 m_FileSize = 0;
    qint64 m_FilePos = 0;
};
