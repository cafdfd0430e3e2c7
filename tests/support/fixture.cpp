/*
 * Builds test journal databases and a main window around them. JournalFolder creates the schema in
 * its own folder and opens a single JournalStore lazily, on the first insert, keeping it for the
 * folder's lifetime. rows and exec open a fresh SQLite connection on each call, so they read
 * whatever is already written to the database. LoadedMainWindow builds a MainWindow on its fake
 * prompts and on portable paths into the folder, then wraps its controls for clicking.
 */
#include "support/fixture.h"

#include "core/entries/entrylistmodel.h"
#include "core/journals/passwords.h"
#include "core/store/schema.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <QTreeView>
#include <SQLiteCpp/SQLiteCpp.h>

void isolateRuntimeDir()
{
    // Static so the folders live until the process exits; later calls reuse the same paths.
    static QTemporaryDir runtime;
    // Owner-only, since Qt expects a private runtime folder; the result is not checked.
    QFile::setPermissions(runtime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Affects this process and any child started after it.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    // The window remembers its size per user: each test process starts as a
    // new user would.
    static QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // The title that FakePrompts records as the caption when none is given.
    setApplicationTitle(QStringLiteral("Quillvane"));
}

JournalFolder::JournalFolder()
{
    // create reports a problem as text, empty on success.
    const QString problem = JournalSchema::create(databasePath());
    if (!problem.isEmpty())
        qFatal("cannot create the test database: %s", qPrintable(problem));
}

QString JournalFolder::databasePath() const
{
    return m_dir.filePath(QStringLiteral("Journal.mdb"));
}

JournalStore& JournalFolder::store()
{
    // Created on first use and left open; the result of open is not checked.
    if (!m_store) {
        m_store = std::make_unique<JournalStore>();
        m_store->open(databasePath());
    }
    return *m_store;
}

qint64 JournalFolder::addJournal(const QString& name, const QString& password)
{
    // Stores what Passwords derives from the password, whereas addJournalStoredAs stores its text
    // verbatim.
    return addJournalStoredAs(name, Passwords::storedValueFor(password));
}

qint64 JournalFolder::addJournalStoredAs(const QString& name, const QString& storedPassword)
{
    return store().insertJournal(name, storedPassword);
}

qint64 JournalFolder::addEntry(qint64 journalId, const QString& isoDate, const QString& isoTime,
                               const QString& text)
{
    return store().insertEntry(journalId, isoDate, isoTime, text);
}

void JournalFolder::addEntries(qint64 journalId, std::initializer_list<Entry> entries)
{
    for (const Entry& entry : entries)
        addEntry(journalId, QString::fromUtf8(entry.isoDate), QString::fromUtf8(entry.isoTime),
                 QString::fromUtf8(entry.text));
}

std::pair<qint64, qint64> JournalFolder::addDiaryAndOther(std::initializer_list<Entry> diaryEntries,
                                                          std::initializer_list<Entry> otherEntries)
{
    // Diary is added before Other, and their ids come back in that order.
    const qint64 diary = addJournal(QStringLiteral("Diary"));
    const qint64 other = addJournal(QStringLiteral("Other"));
    addEntries(diary, diaryEntries);
    addEntries(other, otherEntries);
    return {diary, other};
}

QStringList JournalFolder::rows(const QString& sql)
{
    return queryRows(databasePath(), sql);
}

void JournalFolder::exec(const QString& sql)
{
    execSql(databasePath(), sql);
}

void createFirstFormatDatabase(const QString& databasePath)
{
    // A database in the first format, marked user_version 1, holding one journal "Old" with an
    // empty password and one entry.
    execSql(databasePath,
            QStringLiteral(
                "CREATE TABLE Journals (journal_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT "
                "NOT NULL, password TEXT NOT NULL DEFAULT '');"
                "CREATE TABLE Entries (entry_id INTEGER PRIMARY KEY AUTOINCREMENT, journal_id "
                "INTEGER NOT NULL, entry_date TEXT NOT NULL, entry_time TEXT NOT NULL, entry "
                "TEXT);"
                "CREATE INDEX Entries_by_journal_date ON Entries (journal_id, entry_date, "
                "entry_time);"
                "CREATE VIEW qryJournals AS SELECT journal_id, entry_date, entry_time, entry "
                "FROM Entries;"
                "INSERT INTO Journals (name, password) VALUES ('Old', '');"
                "INSERT INTO Entries (journal_id, entry_date, entry_time, entry) "
                "VALUES (1, '2021-08-31', '10:00:00', 'kept');"
                "PRAGMA user_version = 1;"));
}

QStringList queryRows(const QString& databasePath, const QString& sql)
{
    QStringList result;
    try {
        // No OPEN_CREATE: a missing file throws and ends the run below.
        SQLite::Database db(QFile::encodeName(databasePath).constData(), SQLite::OPEN_READWRITE);
        SQLite::Statement query(db, sql.toStdString());
        while (query.executeStep()) {
            QStringList columns;
            for (int i = 0; i < query.getColumnCount(); ++i) {
                const SQLite::Column value = query.getColumn(i);
                const char* text = value.getText();
                // Uses the column's byte length, so the text is not cut at an embedded NUL; a NULL
                // column reads as empty.
                columns.append(QString::fromUtf8(text, value.getBytes()));
            }
            // Columns are joined with '|', for example "Legacy|103" for two columns.
            result.append(columns.join(u'|'));
        }
    } catch (const SQLite::Exception& failure) {
        // A failing query ends the whole process, not just the test.
        qFatal("fixture query failed: %s: %s", qPrintable(sql), failure.what());
    }
    return result;
}

void execSql(const QString& databasePath, const QString& sql)
{
    try {
        // Creates the file if it is missing; exec runs every statement in the string.
        SQLite::Database db(QFile::encodeName(databasePath).constData(),
                            SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec(sql.toStdString());
    } catch (const SQLite::Exception& failure) {
        qFatal("fixture statement failed: %s: %s", qPrintable(sql), failure.what());
    }
}

LoadedMainWindow::LoadedMainWindow(JournalFolder& folder, bool show)
    : m_form(std::make_unique<MainWindow>(prompts, portablePaths(folder.path())))
    , m_controls(std::make_unique<MainWindowControls>(*m_form))
{
    // load's result is kept in loaded, and the window is shown only after a successful load and
    // only when show is set.
    loaded = m_form->load();
    if (loaded && show)
        m_form->show();
}

LoadedMainWindow::~LoadedMainWindow() = default;

void LoadedMainWindow::chooseJournal(int index)
{
    chooseItem(m_controls->Combo1, index);
}

void LoadedMainWindow::openJournal(int index, const QString& password)
{
    chooseJournal(index);
    // The password goes into the box before Open Journal is clicked; an empty one fits a journal
    // without a password.
    m_controls->Text1->setText(password);
    click(m_controls->PushButton7);
}

void LoadedMainWindow::clickLine(int row)
{
    clickRow(m_controls->ListView1, row);
}

QStringList LoadedMainWindow::searchFor(const QString& phrase)
{
    // The phrase goes into the search box, and the lines are read after Search has finished.
    m_controls->Text2->setText(phrase);
    click(m_controls->PushButton9);
    return lines();
}

QStringList LoadedMainWindow::lines()
{
    QStringList result;
    const EntryListModel& model = m_controls->entryList();
    for (int row = 0; row < model.lineCount(); ++row) {
        const EntryLine line = model.line(row);
        // Each line as "date|time|text", for example "9/1/2021|10:00:00 AM|entry after its edit".
        result.append(line.dateText + u'|' + line.timeText() + u'|' + model.entryText(row));
    }
    return result;
}
