#pragma once

#include "gui/mainwindow/form1.h"
#include "core/store/journalstore.h"
#include "support/fakeprompts.h"

#include <QTemporaryDir>

#include <memory>

// Gives the test process a private runtime folder, so that the single-instance
// lock of one test never meets another's, and the application title the
// program starts with. Call once, first.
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
    QString addJournal(const QString& name, const QString& password = QString());
    // Adds a journal whose stored value is exactly storedPassword.
    QString addJournalStoredAs(const QString& name, const QString& storedPassword);
    qint64 addEntry(const QString& journalId, const QString& isoDate, const QString& isoTime,
                    const QString& text);
    // Every row of a query on the file, each row's columns joined by '|'.
    QStringList rows(const QString& sql);

private:
    QTemporaryDir m_dir;
    std::unique_ptr<JournalStore> m_store;
};

// The main window on a journal folder, started up, with scripted prompts.
class LoadedMainWindow {
public:
    explicit LoadedMainWindow(JournalFolder& folder, bool show = true);
    ~LoadedMainWindow();
    Form1& form() { return *m_form; }
    Form1* operator->() { return m_form.get(); }
    FakePrompts prompts;
    bool loaded = false;

    // Selects the journal of that list index, as a user's choice does.
    void chooseJournal(int index);
    // Chooses the journal, types the password and opens it.
    void openJournal(int index, const QString& password);
    // Selects a line of the entry list and clicks it.
    void clickLine(int row);
    // The entry list as "date|time|entry" lines.
    QStringList lines();

private:
    std::unique_ptr<Form1> m_form;
};
