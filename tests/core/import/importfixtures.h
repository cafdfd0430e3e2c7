#pragma once

#include "core/import/importsource.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// Small sources written by hand from the documented formats, and what reading
// them must give.

// The entries of a source as "date|time|text" lines, journal by journal
// ("# NAME" before each journal's lines).
QStringList entryLines(const ImportSource& source);

// A jrnl file encrypted as jrnl writes it: v2 (one Fernet token under the
// fixed salt) or v3 ("JRNLv3", the header with its salt, then the token).
QByteArray jrnlEncrypted(const QByteArray& plain, const QString& password, int version);

// A zip file holding the given members (name, bytes), as Day One exports one.
void writeZip(const QString& path, const QList<std::pair<QString, QByteArray>>& members);
