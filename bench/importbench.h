#pragma once

#include <QString>

class Report;

// Import of the large journal from Quillvane JSON and from a jrnl text file,
// beside the same rows inserted by a plain loop in one transaction, with the
// extra memory of each (in a process of its own) beside the source's size;
// and the PDF export of 10,000 entries.
void measureImportExport(Report& report, int entries, int runs);

// The child process of the memory rows: imports `source` into the empty file
// at `path` and prints the growth of its peak RSS in KiB.
int importMemoryChild(const QString& path, const QString& source);
