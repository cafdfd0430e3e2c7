#pragma once

#include "core/store/journalstore.h"
#include "gui/mainwindow/mainwindow.h"
#include "support/controls.h"
#include "support/fakeprompts.h"

#include <QTemporaryDir>

#include <initializer_list>
#include <memory>

// Gives the test process a private runtime folder, so that the single-instance
// lock of one test never meets another's, a configuration folder of its own,
// and the application title the program starts with. Call once, first.
void isolateRuntimeDir();

// A program folder with a fresh, empty Journal.mdb.
class JournalFolder {
public:
    JournalFolder();
    QString path() const { return m_dir.path(); }
    QString databasePath() const;
    // Direct access to the file for setting up and checking rows.
    JournalStore& store();
    // Adds a journal with a password stored as its hash (empty stays empty);
    // returns its id.
    qint64 addJournal(const QString& name, const QString& password = QString());
    // Adds a journal whose stored value is exactly storedPassword.
    qint64 addJournalStoredAs(const QString& name, const QString& storedPassword);
    qint64 addEntry(qint64 journalId, const QString& isoDate, const QString& isoTime,
                    const QString& text);
    // Adds entries of one journal, each an ISO date, an ISO time and a text
    // in UTF-8.
    struct Entry {
        const char* isoDate;
        const char* isoTime;
        const char* text;
    };
    void addEntries(qint64 journalId, std::initializer_list<Entry> entries);
    // The journals "Diary" and "Other", each with its entries; their ids.
    std::pair<qint64, qint64> addDiaryAndOther(std::initializer_list<Entry> diaryEntries,
                                               std::initializer_list<Entry> otherEntries);
    // Every row of a query on the file, each row's columns joined by '|'.
    QStringList rows(const QString& sql);
    // Runs statements on the file through a connection of its own.
    void exec(const QString& sql);

private:
    QTemporaryDir m_dir;
    std::unique_ptr<JournalStore> m_store;
};

// Every row of a query on a database file, each row's columns joined by '|'.
QStringList queryRows(const QString& databasePath, const QString& sql);
// Runs statements on a database file, creating it if need be.
void execSql(const QString& databasePath, const QString& sql);
// A new journal file of the first format (no key columns, user_version 1)
// holding one journal with one entry.
void createFirstFormatDatabase(const QString& databasePath);

// The main window on a journal folder, started up, with scripted prompts. Its
// controls are reached by their design names: main->Combo1, main->PushButton7.
class LoadedMainWindow {
public:
    explicit LoadedMainWindow(JournalFolder& folder, bool show = true);
    ~LoadedMainWindow();
    MainWindow& form() { return *m_form; }
    MainWindowControls* operator->() { return m_controls.get(); }
    FakePrompts prompts;
    bool loaded = false;

    // Selects the journal of that list index, as a user's choice does.
    void chooseJournal(int index);
    // Chooses the journal, types the password and clicks Open Journal.
    void openJournal(int index, const QString& password);
    // Clicks a line of the entry list.
    void clickLine(int row);
    // Types the phrase in the search box and clicks Search; the lines found.
    QStringList searchFor(const QString& phrase);
    // The entry list as "date|time|entry" lines.
    QStringList lines();

private:
    std::unique_ptr<MainWindow> m_form;
    std::unique_ptr<MainWindowControls> m_controls;
};
