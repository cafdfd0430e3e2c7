#pragma once

#include "core/store/journalstore.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

// A journal's entries as the exports read them, texts in UTF-8.
struct ExportedJournal {
    QString name;
    std::vector<EntryRecord> entries;
};

// Reads a journal for an export (its key held when it has a password): by
// date and time as the text export reads them, or, for Quillvane JSON, by
// date and each date's entries in the order they were stored, with their ids.
// `between` runs after each row (the row loop): false stops the read.
enum class ExportOrder { ByDateAndTime, AsStored };
ExportedJournal readForExport(JournalStore& store, const JournalRow& journal, ExportOrder order,
                              const std::function<bool()>& between = {});

// Markdown, one file: the journal's name as the title, a heading per date,
// the time in bold before each entry; texts as they are.
QByteArray markdownDocument(const ExportedJournal& journal);

// Markdown, one file a day ("YYYY-MM-DD.md") in a folder that is made when
// missing (then mode 0700; each file 0600), with front matter that names the date,
// the journal and the times of the day's entries; each entry follows a
// heading "## HH:MM:SS" and an empty line. The Markdown import reads such a
// folder back exactly. Throws ProcedureFailure.
void writeMarkdownFolder(const ExportedJournal& journal, const QString& folder);

// One self-contained HTML file (styles inside, nothing fetched) that reads
// well on screen and prints well: a heading per date, each entry's time, its
// text with its line breaks.
QString htmlDocument(const ExportedJournal& journal);

// Quillvane's JSON (docs/IMPORT-FORMATS.md): every journal given, every entry
// with its id, date, time and text.
QByteArray quillvaneJson(const std::vector<ExportedJournal>& journals);
