#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

// The two document writers of the export. Each throws ProcedureFailure, with
// the reason, when the document cannot be written.
//
// The file-name forms write to a temporary file beside the target and put it
// in the target's place only once the whole document is written: a failed
// write leaves an existing file as it was and no temporary file behind. An
// existing read-only target is replaced all the same.

// Writes a document through `write` as the file-name forms below do: made
// 0600, under a temporary name, put in place only when complete.
void SaveDocument(const QString& fileName, const std::function<void(QIODevice&)>& write);

// The text as UTF-8 without a byte-order mark, byte for byte.
void WriteTextFile(const QString& text, QIODevice& device);
void WriteTextFile(const QString& text, const QString& fileName);
// The same for a text already in UTF-8.
void WriteTextFile(const QByteArray& utf8, const QString& fileName);

// A word-processor document (RTF, which Word, LibreOffice Writer and WordPad
// open under a .doc name) holding the text, one paragraph per line.
void SaveWordDocument(QIODevice& device, const QString& text);
void SaveWordDocument(const QString& fileName, const QString& text);
// The same for a text in UTF-8, read as QString::fromUtf8 reads it (a
// byte-order mark at the start dropped, each byte that begins no well-formed
// character as U+FFFD) but without a UTF-16 copy of the text.
void SaveWordDocument(QIODevice& device, const QByteArray& utf8);
void SaveWordDocument(const QString& fileName, const QByteArray& utf8);

// The RTF document for a text: every line break (CR LF, LF or CR) ends a
// paragraph; characters outside printable ASCII are written as \uN? escapes of
// their UTF-16 code units.
QByteArray rtfDocument(const QString& text);
QByteArray rtfDocument(const QByteArray& utf8);
