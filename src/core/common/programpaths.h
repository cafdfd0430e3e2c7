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

// Whether the program in that folder is installed: the folder is a "bin" with
// the package's data folder "../share/quillvane" beside it. A package unpacked
// into any root counts; a build folder or a folder copied by hand does not.
bool isInstalledLayout(const QString& programFolder);

// The journal file of the user running the program:
// QStandardPaths::AppDataLocation + "/Journal.mdb", for the application name
// "quillvane" $XDG_DATA_HOME/quillvane/Journal.mdb (by default
// ~/.local/share/quillvane/Journal.mdb).
QString userDatabasePath();

// The paths for the program in that folder: an installed program uses the
// user's journal file, any other copy the Journal.mdb beside it. The skin and
// the cursor are always read from the program's own folder.
ProgramPaths resolveProgramPaths(const QString& programFolder);

// Creates the user's journal file, empty with the schema, when there is none:
// missing folders are made readable by their owner only (0700). An existing
// file is left as it is. Empty text on success, else what went wrong.
QString createUserDatabase(const QString& databasePath);
