/*
 * Byte-level helpers for tests: reading and writing whole files, searching for text in several
 * encodings, random data, and POSIX permission bits and umask.
 */
#include "support/files.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <sys/stat.h>

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    // The "<missing>" marker lets callers compare or search without checking for errors.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // WriteOnly truncates an existing file; a failure ends the current test function.
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

bool holdsText(const QByteArray& bytes, const QString& text)
{
    QByteArray bigEndian;
    for (const QChar unit : text) {
        // High byte first for each code unit: 'A' (0x0041) gives 00 41.
        bigEndian.append(char(unit.unicode() >> 8));
        bigEndian.append(char(unit.unicode() & 0xff));
    }
    // The host's own byte order, taken straight from the string's storage.
    const QByteArray littleEndian(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return bytes.contains(text.toUtf8()) || bytes.contains(littleEndian)
        || bytes.contains(bigEndian);
}

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

int fileMode(const QString& path)
{
    struct stat status { };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type bits.
    return static_cast<int>(status.st_mode & 07777);
}

UmaskForTest::UmaskForTest(unsigned mask)
    : m_before(::umask(static_cast<mode_t>(mask)))
{
}

UmaskForTest::~UmaskForTest()
{
    ::umask(static_cast<mode_t>(m_before));
}
