#pragma once

#include "core/export/exporttext.h"
#include "core/export/journalexports.h"

#include <QString>

// The exports laid out by Qt's text engine (QtGui, no widgets; a
// QGuiApplication must exist). Each throws ProcedureFailure when the file
// cannot be written, and writes it as the other exports do: 0600, whole or
// not at all.

// A PDF of A4 pages, the journal's name at the top of each page and "Page N
// of M" at the bottom (QPdfWriter).
void writePdf(const ExportedJournal& journal, const QString& fileName);

// An OpenDocument text (.odt), Qt's own ODF writer.
void writeOpenDocument(const ExportedJournal& journal, const QString& fileName);

// Any export: the journals (one, except for Quillvane JSON, which takes
// every journal given) written to `target` in `format`.
void saveExport(ExportFormat format, const std::vector<ExportedJournal>& journals,
                const QString& target);
