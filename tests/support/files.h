#pragma once

#include <QByteArray>
#include <QString>

// A file's bytes, or "<missing>" when it cannot be read.
QByteArray readBytes(const QString& path);
// Writes bytes to a file, replacing it; the test fails when it cannot.
void writeBytes(const QString& path, const QByteArray& bytes);
// Whether `text` stands anywhere in the bytes in UTF-8 or UTF-16 (either order).
bool holdsText(const QByteArray& bytes, const QString& text);
// Bytes of no pattern, as a sealed pack's.
QByteArray randomBytes(qsizetype size);
// A file's permission bits (07777), -1 when it does not exist.
int fileMode(const QString& path);
// Sets the process's umask (to 022, the common default: files would be made
// 0644) for its lifetime.
class UmaskForTest {
public:
    explicit UmaskForTest(unsigned mask = 022);
    ~UmaskForTest();
    UmaskForTest(const UmaskForTest&) = delete;
    UmaskForTest& operator=(const UmaskForTest&) = delete;

private:
    unsigned m_before;
};
