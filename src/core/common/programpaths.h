#pragma once

#include <QString>

// Where the program finds its files: the folder of the skin and the cursor,
// and the journal database.
struct ProgramPaths {
    QString programFolder;
    QString databasePath;
};

// A copy of the program run from its own folder: Journal.mdb beside it.
ProgramPaths portablePaths(const QString& programFolder);
