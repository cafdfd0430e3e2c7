#pragma once

#include <QLockFile>
#include <QStringList>
#include <QTextStream>

#include <memory>

// The commands of quillvane-db beyond init, check and seed. Each takes the
// arguments after its name and returns the exit code: 0 done, 1 refused or
// failed (said on err), 2 usage.
struct Console {
    QTextStream& out;
    QTextStream& err;
};

int listBackups(const QStringList& args, Console& console);
int restoreBackup(const QStringList& args, Console& console);
int changePassword(const QStringList& args, Console& console);
int recoverJournal(const QStringList& args, Console& console);
int syncJournals(const QStringList& args, Console& console);
int importJournal(const QStringList& args, Console& console);
int exportJournal(const QStringList& args, Console& console);
// Whether the export these arguments ask for lays out text (PDF, ODT): it
// needs a QGuiApplication, and its fonts.
bool exportLaysOutText(const QStringList& exportArgs);

// The lock the running program holds; null, with the refusal said, while the
// program runs.
std::unique_ptr<QLockFile> takeInstanceLock(Console& console);

// A line typed at the terminal with echo off (the prompt on stderr), or a line
// read from stdin when it is not a terminal. A null text at the end of input.
QString readSecret(Console& console, const QString& prompt);
// A line typed with echo on.
QString readLine(Console& console, const QString& prompt);

// Writes the usage text to err; returns 2.
int usage(QTextStream& err);
