// Child process of the reliability tests.
//   reliability-helper write PATH JOURNAL_ID FIRST
//       Takes the program's instance lock, opens PATH through JournalStore and
//       stores crash entries FIRST, FIRST + 1, ... until it is killed. Prints
//       "ready" once open, then "INDEX ENTRY_ID" after each insert returned.
//   reliability-helper readonly FOLDER EXPORT_FILE
//       Runs the main window on FOLDER through every command, with scripted
//       answers, and prints what it saw.
//   reliability-helper secrets FOLDER EXPORT_DIR PASSWORD LEGACY_PASSWORD
//       Types the passwords through the real dialogs and boxes: new journal,
//       open, rename, export, and the first open of a journal whose password
//       an older file kept in the clear.
//   reliability-helper type FOLDER JOURNAL PASSWORD
//       Runs the main window on FOLDER, opens JOURNAL (PASSWORD "-": none),
//       clicks Add New Entry and types "word0 word1 ..." into the entry
//       dialog until it is killed. Prints "ready" once the dialog shows, then
//       "typed N" after each word.
#include "core/entries/entrylistmodel.h"
#include "core/store/journalstore.h"
#include "crashentry.h"
#include "gui/common/windowservices.h"
#include "gui/entries/entrydialog.h"
#include "gui/journals/newjournaldialog.h"
#include "support/fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QLockFile>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <functional>

namespace {

void say(const QString& line)
{
    const QByteArray bytes = (line + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

QString escaped(QString text)
{
    text.replace(u'\r', QStringLiteral("\\r"));
    text.replace(u'\n', QStringLiteral("\\n"));
    return text;
}

// The lock MainWindow takes at start-up: held, a real start of the program is refused.
std::unique_ptr<QLockFile> takeInstanceLock()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    auto lock = std::make_unique<QLockFile>(folder + u"/quillvane.lock");
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return nullptr;
    return lock;
}

int writeEntries(const QStringList& args)
{
    const auto lock = takeInstanceLock();
    if (!lock) {
        say(QStringLiteral("instance lock held"));
        return 3;
    }
    JournalStore store;
    store.open(args.at(0));
    say(QStringLiteral("ready"));
    for (qint64 index = args.at(2).toLongLong();; ++index) {
        const CrashEntry entry = crashEntry(index);
        const qint64 id =
            store.insertEntry(args.at(1).toLongLong(), entry.date, entry.time, entry.text);
        std::printf("%lld %lld\n", static_cast<long long>(index), static_cast<long long>(id));
        std::fflush(stdout);
    }
}

QString journalNames(const MainWindowControls& form)
{
    QStringList names;
    for (int i = 0; i < form.Combo1->count(); ++i)
        names.append(form.Combo1->itemText(i));
    return u"journals: " + names.join(u", ");
}

QString entryLines(const MainWindowControls& form)
{
    QStringList lines;
    const EntryListModel& model = form.entryList();
    for (int row = 0; row < model.lineCount(); ++row)
        lines.append(model.line(row).dateText + u'|' + model.line(row).timeText() + u'|'
                     + model.entryText(row));
    return u"lines: " + lines.join(u", ");
}

void choose(const MainWindowControls& form, const QString& name)
{
    chooseItem(form.Combo1, form.Combo1->findText(name));
}

void selectLine(const MainWindowControls& form, int row)
{
    clickRow(form.ListView1, row);
}

// Runs act on the dialog the next command shows, then closes it if still open.
template <typename Dialog> void whenShown(std::function<void(Dialog&)> act)
{
    QTimer::singleShot(0, qApp, [act] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            say(QStringLiteral("  (the dialog did not show)"));
            return;
        }
        act(*dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
}

// Every step prints its name, what it shows, and every box it asked.
class ReadOnlyRun {
public:
    ReadOnlyRun(const QString& folder, const QString& exportFile)
        : m_form(m_prompts, portablePaths(folder))
        , m_exportFile(exportFile)
    {
    }

    int run()
    {
        step(u"start", [&] {
            say(m_form.load() ? QStringLiteral("loaded") : QStringLiteral("refused"));
            m_form.show();
            say(journalNames(m_ui));
        });
        step(u"open Old", [&] { open(QStringLiteral("Old"), QStringLiteral("old")); });
        step(u"open Diary", [&] { open(QStringLiteral("Diary"), QStringLiteral("pw")); });
        step(u"show date", [&] {
            selectLine(m_ui, 0);
            say(u"pane: " + escaped(m_ui.paneText()));
        });
        step(u"new journal", [&] { newJournal(); });
        step(u"add entry", [&] { saveEntry(m_ui.PushButton3, QStringLiteral("added")); });
        step(u"edit entry", [&] { saveEntry(m_ui.PushButton5, QStringLiteral("edited")); });
        step(u"rename journal", [&] { renameJournal(); });
        step(u"delete entry", [&] { deleteEntry(); });
        step(u"delete journal", [&] { deleteJournal(); });
        step(u"export", [&] { exportJournal(); });
        m_form.close();
        return 0;
    }

private:
    template <typename Body> void step(const char16_t* name, Body body)
    {
        say(u"== " + QString::fromUtf16(name));
        body();
        for (const FakePrompts::Asked& box : m_prompts.asked)
            say(QStringLiteral("  %1 %2 %3: %4")
                    .arg(box.kind, QString::number(int(box.style)), box.caption,
                         escaped(box.text)));
        m_prompts.clear();
    }

    void open(const QString& name, const QString& password)
    {
        choose(m_ui, name);
        m_ui.Text1->setText(password);
        click(m_ui.PushButton7);
        say(entryLines(m_ui));
    }

    void newJournal()
    {
        whenDialogShown<NewJournalControls>("Form2", [](NewJournalControls& dialog) {
            dialog.Text1->setText(QStringLiteral("New"));
            click(dialog.PushButton1);
            say(dialog.window->isVisible() ? QStringLiteral("dialog open")
                                           : QStringLiteral("dialog closed"));
        });
        click(m_ui.PushButton1);
        say(journalNames(m_ui));
    }

    void saveEntry(QPushButton* command, const QString& text)
    {
        open(QStringLiteral("Diary"), QStringLiteral("pw"));
        selectLine(m_ui, 0);
        whenDialogShown<EntryDialogControls>("Form3", [text](EntryDialogControls& dialog) {
            dialog.Text1->setText(text);
            click(dialog.PushButton1);
            say(dialog.window->isVisible() ? QStringLiteral("dialog open")
                                           : QStringLiteral("dialog closed"));
        });
        command->click();
        say(entryLines(m_ui));
    }

    void renameJournal()
    {
        choose(m_ui, QStringLiteral("Diary"));
        m_ui.Text1->setText(QStringLiteral("pw"));
        m_prompts.inputAnswers = {QStringLiteral("Renamed")};
        click(m_ui.PushButton8);
        say(journalNames(m_ui));
    }

    void deleteEntry()
    {
        open(QStringLiteral("Diary"), QStringLiteral("pw"));
        selectLine(m_ui, 0);
        m_prompts.messageAnswers = {MessageAnswer::Yes};
        click(m_ui.PushButton4);
        say(entryLines(m_ui));
    }

    void deleteJournal()
    {
        choose(m_ui, QStringLiteral("Diary"));
        m_ui.Text1->setText(QStringLiteral("pw"));
        m_prompts.messageAnswers = {MessageAnswer::Yes};
        click(m_ui.PushButton2);
        say(journalNames(m_ui));
    }

    void exportJournal()
    {
        choose(m_ui, QStringLiteral("Diary"));
        m_ui.Text1->setText(QStringLiteral("pw"));
        m_prompts.saveAnswers = {m_exportFile};
        click(m_ui.PushButton6);
    }

    FakePrompts m_prompts;
    MainWindow m_form;
    MainWindowControls m_ui{m_form};
    QString m_exportFile;
};

// Answers the real modal windows: each step acts on the next dialog that shows;
// every message box is printed and answered with its default button.
class ModalScript : public QObject {
public:
    using Step = std::function<void(QWidget&)>;

    ModalScript()
    {
        m_timer.callOnTimeout(this, &ModalScript::poll);
        m_timer.start(10);
    }
    void then(Step step) { m_steps.append(std::move(step)); }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->property("scripted").toBool())
            return;
        modal->setProperty("scripted", true);
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            say(u"box: " + escaped(box->text()));
            box->defaultButton()->click();
        } else if (modal->objectName() == u"RecoveryKey") {
            say(u"box: " + modal->windowTitle());
            modal->close();
        } else if (m_steps.isEmpty()) {
            say(u"unexpected window: " + modal->windowTitle());
            modal->close();
        } else {
            // Queued: a step that opens another modal window returns to the
            // event loop, where this script answers that window too.
            QTimer::singleShot(0, modal, [modal, step = m_steps.takeFirst()] { step(*modal); });
        }
    }

    QTimer m_timer;
    QList<Step> m_steps;
};

void typeInto(QWidget* box, const QString& text)
{
    box->setFocus();
    QTest::keyClicks(box, text);
}

class SecretsRun {
public:
    SecretsRun(const QStringList& args)
        : m_form(m_prompts, portablePaths(args.at(0)))
        , m_exportDir(args.at(1))
        , m_password(args.at(2))
        , m_legacyPassword(args.at(3))
    {
    }

    int run()
    {
        if (!m_form.load())
            return 1;
        m_form.show();
        newJournal();
        openJournal(QStringLiteral("Secret diary"), m_password);
        addEntry();
        rename();
        exportTo(QStringLiteral("Renamed diary"), QStringLiteral("journal.txt"));
        exportTo(QStringLiteral("Renamed diary"), QStringLiteral("journal.doc"));
        openJournal(QStringLiteral("Renamed diary"), QStringLiteral("wrong"));
        // The notice of a password kept in the clear offers the change: taken.
        changePasswordWhenOffered();
        openJournal(QStringLiteral("Legacy"), m_legacyPassword);
        m_form.close();
        return 0;
    }

private:
    void newJournal()
    {
        m_script.then([this](QWidget& modal) {
            NewJournalControls dialog(modal);
            typeInto(dialog.Text1, QStringLiteral("Secret diary"));
            typeInto(dialog.Text2, m_password);
            typeInto(dialog.Text3, m_password);
            click(dialog.PushButton1);
        });
        click(m_ui.PushButton1);
        say(journalNames(m_ui));
    }

    void choosePassword(const QString& journal, const QString& password)
    {
        choose(m_ui, journal);
        typeInto(m_ui.Text1, password);
    }

    void openJournal(const QString& journal, const QString& password)
    {
        choosePassword(journal, password);
        click(m_ui.PushButton7);
        say(journal + u": " + entryLines(m_ui));
    }

    void changePasswordWhenOffered()
    {
        m_script.then([this](QWidget& modal) {
            typeInto(modal.findChild<QLineEdit*>(QStringLiteral("currentPassword")),
                     m_legacyPassword);
            typeInto(modal.findChild<QLineEdit*>(QStringLiteral("newPassword")), m_password);
            typeInto(modal.findChild<QLineEdit*>(QStringLiteral("newPasswordAgain")), m_password);
            click(modal.findChild<QPushButton*>(QStringLiteral("ok")));
        });
    }

    void addEntry()
    {
        m_script.then([](QWidget& modal) {
            EntryDialogControls dialog(modal);
            dialog.DateTimePicker1->setDate(QDate(2021, 8, 31));
            dialog.DateTimePicker2->setTime(QTime(15, 45, 12));
            typeInto(dialog.Text1, QStringLiteral("Dear diary"));
            click(dialog.PushButton1);
        });
        click(m_ui.PushButton3);
        say(entryLines(m_ui));
    }

    void rename()
    {
        click(m_ui.PushButton10);
        choosePassword(QStringLiteral("Secret diary"), m_password);
        m_script.then([](QWidget& modal) {
            auto& dialog = dynamic_cast<QInputDialog&>(modal);
            typeInto(dialog.findChild<QLineEdit*>(), QStringLiteral("Renamed diary"));
            dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        click(m_ui.PushButton8);
        say(journalNames(m_ui));
    }

    void exportTo(const QString& journal, const QString& fileName)
    {
        choosePassword(journal, m_password);
        m_script.then([this, fileName](QWidget& modal) {
            auto& dialog = dynamic_cast<QFileDialog&>(modal);
            dialog.setDirectory(m_exportDir);
            // Set, not typed: the completer would offer the file of the last export.
            auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            edit->setText(fileName);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        click(m_ui.PushButton6);
    }

    WidgetPrompts m_prompts;
    MainWindow m_form;
    MainWindowControls m_ui{m_form};
    ModalScript m_script;
    QString m_exportDir;
    QString m_password;
    QString m_legacyPassword;
};

int typeUntilKilled(const QStringList& args)
{
    FakePrompts prompts;
    MainWindow form(prompts, portablePaths(args.at(0)));
    if (!form.load())
        return 1;
    form.show();
    MainWindowControls ui(form);
    choose(ui, args.at(1));
    if (args.at(2) != u"-")
        typeInto(ui.Text1, args.at(2));
    click(ui.PushButton7);
    whenDialogShown<EntryDialogControls>("Form3", [](EntryDialogControls& dialog) {
        say(QStringLiteral("ready"));
        dialog.Text1->setFocus();
        for (int word = 0;; ++word) {
            QTest::keyClicks(dialog.Text1, QStringLiteral("word%1 ").arg(word));
            say(QStringLiteral("typed %1").arg(word));
            QTest::qWait(40);
        }
    });
    click(ui.PushButton3);
    return 0;
}

int usage()
{
    std::fputs("usage: reliability-helper write PATH JOURNAL_ID FIRST\n"
               "       reliability-helper readonly FOLDER EXPORT_FILE\n"
               "       reliability-helper secrets FOLDER EXPORT_DIR PASSWORD LEGACY_PASSWORD\n"
               "       reliability-helper type FOLDER JOURNAL PASSWORD\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == u"write" && argc == 5) {
        QCoreApplication app(argc, argv);
        return writeEntries(QCoreApplication::arguments().mid(2));
    }
    QApplication app(argc, argv);
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    setApplicationTitle(QStringLiteral("Quillvane"));
    const QStringList args = QCoreApplication::arguments().mid(2);
    if (mode == u"readonly" && args.size() == 2)
        return ReadOnlyRun(args.at(0), args.at(1)).run();
    if (mode == u"secrets" && args.size() == 4)
        return SecretsRun(args).run();
    if (mode == u"type" && args.size() == 3)
        return typeUntilKilled(args);
    return usage();
}
