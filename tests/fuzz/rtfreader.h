#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Reads back the paragraphs of an RTF document written by the word writer.
// It knows what that writer may emit and rejects everything else: plain
// printable ASCII, \par, \tab, \uN (a signed or unsigned 16-bit code unit)
// followed by the \ucN fallback characters, the escapes \\ \{ \}, the header
// words \rtf1 \ansi \ansicpg \deff \uc, a font table group, and line breaks,
// which RTF ignores. On a rejection it returns nothing and says why.
std::optional<QStringList> readRtfParagraphs(const QByteArray& rtf, QString* error = nullptr);
