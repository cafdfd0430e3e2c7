#pragma once

#include <QByteArray>
#include <QString>

// A file's bytes, or "<missing>" when it cannot be read.
QByteArray readBytes(const QString& path);
// Writes bytes to a file, replacing it; the test fails when it cannot.
void writeBytes(const QString& path, const QByteArray& bytes);
// Whether `text` stands anywhere in the bytes in UTF-8 or UTF-16 (either order).
bool holdsText(const QByteArray& bytes, const QString& text);
