#pragma once

#include "core/import/journalimport.h"

#include <QObject>
#include <QString>

#include <optional>

class JournalChooser;
class QMenu;
class QProgressDialog;
struct CommandContext;

// Import: entries from another journal program's file or folder, or from a
// Quillvane JSON export, into a journal the user names (the chosen one, one
// of the others, or a new one, which may get a password). What will come in
// is shown and asked about first; a progress bar with Cancel runs while the entries are written
// (the window answering meanwhile); what came in and what did not is said after.
class ImportCommand : public QObject {
    Q_OBJECT

public:
    ImportCommand(const CommandContext& context, JournalChooser& journals,
                  QObject* parent = nullptr);

    // "Import…" (a file) and "Import Folder…" in a menu.
    void addTo(QMenu& menu);

    void importFile();
    void importFolder();

signals:
    // Entries were written: the lists are read again.
    void imported();

private:
    void importFrom(const QString& source);
    std::optional<SourceReader> read(const QString& source);
    QString targetJournal(const SourceSummary& source, const QString& path);
    bool agreed(const SourceSummary& source, const QString& journal);
    bool holdKeyOf(JournalStore& store, const JournalRow& journal);
    std::optional<NewJournalKeys> keysOfNewJournals(const QStringList& journals,
                                                    QStringList& recoveryKeys);
    bool write(const SourceReader& source, const QString& into, const NewJournalKeys& newKeys);
    void report(const ImportOutcome& outcome, const SourceSummary& source);

    const CommandContext& m_context;
    JournalChooser& m_journals;
};
