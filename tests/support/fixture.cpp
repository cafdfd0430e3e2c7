#include "support/fixture.h"

#include "core/entries/entrylistmodel.h"
#include "core/journals/passwords.h"
#include "core/store/schema.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QTreeView>

void isolateRuntimeDir()
{
    static QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    setApplicationTitle(QStringLiteral("Quillvane"));
}

JournalFolder::JournalFolder()
{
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
    if (!m_store) {
        m_store = std::make_unique<JournalStore>();
        m_store->open(databasePath());
    }
    return *m_store;
}

QString JournalFolder::addJournal(const QString& name, const QString& password)
{
    return addJournalStoredAs(name, Passwords::storedValueFor(password));
}

QString JournalFolder::addJournalStoredAs(const QString& name, const QString& storedPassword)
{
    return QString::number(store().insertJournal(name, storedPassword));
}

qint64 JournalFolder::addEntry(const QString& journalId, const QString& isoDate,
                               const QString& isoTime, const QString& text)
{
    return store().insertEntry(journalId, isoDate, isoTime, text);
}

QStringList JournalFolder::rows(const QString& sql)
{
    const QString connection = QStringLiteral("fixture-rows");
    QStringList result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(databasePath());
        db.open();
        QSqlQuery query(db);
        if (!query.exec(sql))
            qFatal("fixture query failed: %s", qPrintable(sql));
        while (query.next()) {
            QStringList columns;
            for (int i = 0; i < query.record().count(); ++i)
                columns.append(query.value(i).toString());
            result.append(columns.join(u'|'));
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return result;
}

LoadedMainWindow::LoadedMainWindow(JournalFolder& folder, bool show)
    : m_form(std::make_unique<Form1>(prompts, portablePaths(folder.path())))
{
    loaded = m_form->Form_Load();
    if (loaded && show)
        m_form->show();
}

LoadedMainWindow::~LoadedMainWindow() = default;

void LoadedMainWindow::chooseJournal(int index)
{
    m_form->Combo1->setCurrentIndex(index);
    m_form->Combo1_Click();
}

void LoadedMainWindow::openJournal(int index, const QString& password)
{
    chooseJournal(index);
    m_form->Text1->setText(password);
    m_form->PushButton7_Click();
}

void LoadedMainWindow::clickLine(int row)
{
    QTreeView* view = m_form->ListView1;
    const QModelIndex index = view->model()->index(row, 0);
    view->setCurrentIndex(index);
    m_form->ListView1_Click();
}

QStringList LoadedMainWindow::lines()
{
    QStringList result;
    const EntryListModel& model = m_form->entryList();
    for (int row = 0; row < model.lineCount(); ++row) {
        const EntryLine& line = model.line(row);
        result.append(line.dateText + u'|' + line.timeText() + u'|' + line.entry());
    }
    return result;
}
