#include "core/entries/entrylistmodel.h"
#include "gui/journals/newjournaldialog.h"
#include "support/fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

#include <QTimer>
#include <SQLiteCpp/SQLiteCpp.h>

#include <sys/stat.h>

namespace {

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(size);
    for (char& byte : bytes)
        byte = static_cast<char>(random.bounded(256));
    return bytes;
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Runs statements on a file, creating it if need be.
void execute(const QString& path, const QStringList& statements)
{
    try {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        for (const QString& statement : statements)
            db.exec(statement.toStdString());
    } catch (const SQLite::Exception& failure) {
        QFAIL(failure.what());
    }
}

// A good journal database of several pages.
QByteArray goodDatabase()
{
    JournalFolder folder;
    const qint64 id = folder.addJournal(QStringLiteral("Diary"));
    for (int i = 0; i < 40; ++i)
        folder.addEntry(id, QStringLiteral("2021-08-31"), QStringLiteral("10:00:00"),
                        QString(1500, QChar(u'a' + i % 26)));
    return readBytes(folder.databasePath());
}

// The journal tables, built by hand with the types and keys given.
QStringList handMadeTables(const QString& journals, const QString& entries)
{
    return {u"CREATE TABLE Journals (" + journals + u')',
            u"CREATE TABLE Entries (" + entries + u')',
            QStringLiteral("CREATE VIEW qryJournals AS SELECT journal_id, entry_date, entry_time, "
                           "entry FROM Entries")};
}

void makeHostile(const QString& kind, const QString& folder)
{
    const QString database = folder + u"/Journal.mdb";
    if (kind == u"costly password hash") {
        // 2 GiB and four billion passes: an Argon2 check would take both.
        execute(database,
                {QStringLiteral("INSERT INTO Journals (name, password) VALUES ('Diary', "
                                "'$argon2id$v=19$m=2097152,t=4000000000,p=1$c2FsdHNhbHRzYWx0c2FsdA"
                                "$aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaGhhc2g')")});
        return;
    }
    const QByteArray good = kind.startsWith(u"truncated") ? goodDatabase() : QByteArray();
    if (kind != u"skin" && kind != u"cursor" && kind != u"cursor header" && kind != u"skin pipe"
        && kind != u"cursor pipe")
        QVERIFY(QFile::remove(database));
    if (kind == u"random")
        writeBytes(database, randomBytes(8192));
    else if (kind == u"empty")
        writeBytes(database, {});
    else if (kind == u"truncated in header")
        writeBytes(database, good.left(60));
    else if (kind == u"truncated to a page")
        writeBytes(database, good.left(4096));
    else if (kind == u"truncated to half")
        writeBytes(database, good.left(good.size() / 2));
    else if (kind == u"other program")
        execute(database,
                {QStringLiteral("CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url TEXT)"),
                 QStringLiteral("INSERT INTO moz_places (url) VALUES ('https://example.org')")});
    else if (kind == u"wrong types")
        execute(
            database,
            handMadeTables(
                QStringLiteral("journal_id INTEGER PRIMARY KEY, name BLOB, password REAL"),
                QStringLiteral("entry_id INTEGER PRIMARY KEY, journal_id INTEGER, entry_date "
                               "INTEGER, entry_time REAL, entry BLOB"))
                + QStringList{
                    QStringLiteral("INSERT INTO Journals VALUES (1, X'4E6F74C3FF', 0.0)"),
                    QStringLiteral("INSERT INTO Journals VALUES (2, 'Empty password', '')"),
                    QStringLiteral("INSERT INTO Entries VALUES (1, 2, 20210831, 0.5, X'C3FF0041')"),
                    QStringLiteral("INSERT INTO Entries VALUES (2, 2, NULL, NULL, NULL)")});
    else if (kind == u"odd journal ids")
        execute(
            database,
            handMadeTables(QStringLiteral("journal_id, name TEXT, password TEXT"),
                           QStringLiteral("entry_id INTEGER PRIMARY KEY, journal_id, entry_date "
                                          "TEXT, entry_time TEXT, entry TEXT"))
                + QStringList{QStringLiteral("INSERT INTO Journals VALUES (NULL, 'No id', '')"),
                              QStringLiteral("INSERT INTO Journals VALUES ('abc', 'Text id', '')"),
                              QStringLiteral("INSERT INTO Journals VALUES (NULL, NULL, NULL)"),
                              QStringLiteral("INSERT INTO Entries VALUES (1, 'abc', '2021-08-31', "
                                             "'10:00:00', 'by text id')"),
                              QStringLiteral("INSERT INTO Entries VALUES (2, NULL, '2021-08-31', "
                                             "'10:00:00', 'by no id')")});
    else if (kind == u"pipe")
        QCOMPARE(::mkfifo(QFile::encodeName(database).constData(), 0600), 0);
    else if (kind == u"folder")
        QVERIFY(QDir().mkdir(database));
    else if (kind == u"skin")
        writeBytes(folder + u"/x/o.cjs", randomBytes(5000));
    else if (kind == u"skin pipe")
        QVERIFY(QDir().mkdir(folder + u"/x")
                && ::mkfifo(QFile::encodeName(folder + u"/x/o.cjs").constData(), 0600) == 0);
    else if (kind == u"cursor")
        writeBytes(folder + u"/HAND-M.CUR", randomBytes(766));
    else if (kind == u"cursor header") // one 32 x 32 image announced, none there
        writeBytes(folder + u"/HAND-M.CUR",
                   QByteArray::fromHex("00000200010020200000050006003001000016000000"));
    else if (kind == u"cursor pipe")
        QCOMPARE(::mkfifo(QFile::encodeName(folder + u"/HAND-M.CUR").constData(), 0600), 0);
}

// Every file under the folder with its bytes; anything else by its kind.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString name = QDir(folder).relativeFilePath(info.filePath());
        files.insert(name,
                     info.isFile()      ? readBytes(info.filePath())
                         : info.isDir() ? QByteArray("<folder>")
                                        : QByteArray("<other>"));
    }
    return files;
}

// A box as "location line: description", or the plain text of other boxes.
QString summary(const FakePrompts::Asked& box, const QString& folder)
{
    static const QString place = QStringLiteral("\r\nin Inkwarden2021/08/31.");
    QString text = box.text;
    text.replace(folder, QStringLiteral("<folder>"));
    const qsizetype at = text.indexOf(place);
    if (at < 0 || box.style != MessageStyle::Exclamation)
        return text;
    const QString where = text.mid(at + place.size()).section(u'\r', 0, 0);
    return where.section(u' ', 0, 0) + u' ' + where.section(u' ', 3, 3) + u": " + text.left(at);
}

// Start-up, every journal opened and every line shown, the new-journal dialog
// opened and cancelled.
QStringList runProgram(JournalFolder& folder)
{
    LoadedMainWindow main(folder);
    if (!main.loaded)
        return {QStringLiteral("(not loaded)")};
    QStringList seen;
    for (int journal = 0; journal < main->Combo1->count(); ++journal) {
        main.openJournal(journal, QString());
        seen.append(main->Combo1->itemText(journal) + u": " + main.lines().join(u", "));
        for (int line = 0; line < main->entryList().lineCount(); ++line) {
            main.clickLine(line);
            seen.append(u"pane: "
                        + main->paneText().replace(QStringLiteral("\r\n"), QStringLiteral("/")));
        }
    }
    QTimer::singleShot(0, [] {
        if (QWidget* dialog = shownDialog("Form2"))
            click(NewJournalControls(*dialog).PushButton2);
    });
    click(main->PushButton1);
    for (const FakePrompts::Asked& box : main.prompts.asked)
        seen.append(summary(box, folder.path()));
    return seen;
}

} // namespace

class TestHostileFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateRuntimeDir(); }

    void clearReportNoHangNoWrite_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("seen"); // lines, panes and boxes
        auto row = [](const char* kind, const QStringList& seen) {
            QTest::newRow(kind) << QString::fromLatin1(kind) << seen;
        };
        auto unusable = [](const QString& description) {
            return QStringList{
                u"Form1.Form_Load 106: " + description,
                QStringLiteral("Form1.listJournals 114: The journal database is not open.")};
        };
        const QString notJournal =
            QStringLiteral("<folder>/Journal.mdb is not a journal database: ");
        const QString malformed = notJournal + u"database disk image is malformed";
        const QString notFile =
            QStringLiteral("Cannot open <folder>/Journal.mdb: it is not a file.");
        row("random", unusable(notJournal + u"file is not a database"));
        row("empty", unusable(notJournal + u"it has no Journals."));
        row("truncated in header", unusable(malformed));
        row("truncated to a page", unusable(malformed));
        row("truncated to half", unusable(malformed));
        row("other program", unusable(notJournal + u"it has no Journals."));
        const QString bad = QStringLiteral("\uFFFD\uFFFD");
        row("wrong types",
            {QStringLiteral("Empty password: ||, 20210831|0.5|") + bad + QChar(0) + u'A',
             QStringLiteral("pane: "), u"pane: 0.5/" + bad + QChar(0) + u"A//",
             u"Not" + bad + u": ", QStringLiteral("Invalid Password.")});
        // Journal ids are integers: a journal whose id is text or NULL lists
        // none of the entries filed under such an id.
        row("odd journal ids",
            {QStringLiteral(": "), QStringLiteral("No id: "), QStringLiteral("Text id: ")});
        row("pipe", unusable(notFile));
        row("folder", unusable(notFile));
        row("costly password hash",
            {QStringLiteral("Diary: "),
             QStringLiteral("Form1.listJournalEntries 106: The stored password of this journal "
                            "asks for work Quillvane does not allow (memory 2097152 KiB, passes "
                            "4000000000, lanes 1; allowed: memory 8 to 262144 KiB, passes 1 to "
                            "8, lanes 1); the file may have been changed by someone else. "
                            "Nothing was opened.")});
        row("skin",
            {QStringLiteral("Form1.Form_Load 108: The skin <folder>/x/o.cjs is not a style sheet "
                            "(not UTF-8 text).")});
        row("skin pipe",
            {QStringLiteral(
                "Form1.Form_Load 108: Cannot read the skin <folder>/x/o.cjs: it is not a file.")});
        auto cursor = [](const QString& description) {
            return QStringList{u"Form1.Form_Load 116: " + description,
                               u"Form2.Form_Load 104: " + description};
        };
        row("cursor", cursor(QStringLiteral("<folder>/HAND-M.CUR is not a cursor file.")));
        row("cursor header",
            cursor(QStringLiteral(
                "<folder>/HAND-M.CUR is not a cursor file: Unable to read image data")));
        row("cursor pipe",
            cursor(QStringLiteral(
                "Cannot read the cursor file <folder>/HAND-M.CUR: it is not a file.")));
    }

    void clearReportNoHangNoWrite()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, seen);
        JournalFolder folder;
        makeHostile(kind, folder.path());
        const QMap<QString, QByteArray> before = snapshot(folder.path());
        QCOMPARE(runProgram(folder), seen);
        QCOMPARE(snapshot(folder.path()), before);
    }
};

QTEST_MAIN(TestHostileFiles)
#include "test_hostilefiles.moc"
