// Sync set up and joined from the window, and its status where a glance finds
// it: the tray icon's tip and menu, and the Sync dialog.
#include "core/store/backups.h"
#include "core/sync/folder/foldertarget.h"
#include "core/sync/syncprofiles.h"
#include "core/sync/syncvault.h"
#include "gui/common/windowservices.h"
#include "gui/entries/entrydialog.h"
#include "gui/sync/syncdialog.h"
#include "gui/sync/syncstatus.h"
#include "gui/tray/csystray.h"
#include "support/fixture.h"
#include "support/webdavservers.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QSysInfo>
#include <QTest>
#include <QTimeEdit>

using namespace Qt::StringLiterals;

namespace {

// One computer: its journal file, its config folder (where the vault key goes
// without a keyring) and its runtime folder (its instance lock), and the
// window, whose settings and lock are read while this profile is in use.
class Computer {
public:
    // The runtime folder is limited to owner read, write and search, the mode the XDG base
    // directory rules ask of XDG_RUNTIME_DIR.
    Computer()
    {
        QFile::setPermissions(m_runtime.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                  | QFileDevice::ExeOwner);
    }
    // Points the config and runtime environment at this computer's folders. Two Computer objects
    // in one test take turns, so whatever reads settings, the vault key or the lock sees the
    // computer that last called this.
    void use() const
    {
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
    }
    // Calls `use()` before building the window, so the window's settings and instance lock come
    // from this computer and not from one used earlier.
    LoadedMainWindow& start()
    {
        use();
        m_window = std::make_unique<LoadedMainWindow>(folder);
        return *m_window;
    }
    // `window()`, `form()` and `sync()` dereference the window built by `start()` and are valid
    // only after it.
    LoadedMainWindow& window() { return *m_window; }
    MainWindow& form() { return m_window->form(); }
    SyncService& sync() { return *form().syncService(); }
    QString path() const { return folder.databasePath(); }

    JournalFolder folder;

private:
    QTemporaryDir m_config;
    QTemporaryDir m_runtime;
    std::unique_ptr<LoadedMainWindow> m_window;
};

// Finds a named control of the dialog through `designControl`, typed as the caller asks.
template <typename Control> Control* inDialog(SyncDialog* dialog, const char* name)
{
    return designControl<Control>(*dialog, name);
}

QString currentPage(SyncDialog* dialog)
{
    // The status and set-up views are pages of one stacked widget; the current page's object name
    // tells which one the dialog shows.
    return inDialog<QStackedWidget>(dialog, "pages")->currentWidget()->objectName();
}

QString labelText(SyncDialog* dialog, const char* name)
{
    return inDialog<QLabel>(dialog, name)->text();
}

QMenu* trayMenu(MainWindow& form)
{
    // The sync menu is looked up by object name under the form.
    return form.findChild<QMenu*>(u"syncMenu"_s);
}

// A line as the menu shows it: a long one cut.
QString inMenu(const QString& line)
{
    // A 61-character line becomes its first 59 characters plus "…", 60 in all; a line of 60 or
    // fewer characters is kept whole.
    return line.size() > 60 ? line.left(59) + u'…' : line;
}

// The visible lines of the tray icon's menu about sync (the import's lines
// follow them).
QStringList menuTexts(MainWindow& form)
{
    // Drops hidden actions, separators and actions whose object name starts with "import", leaving
    // the status lines followed by the sync commands.
    QStringList texts;
    for (const QAction* action : trayMenu(form)->actions())
        if (action->isVisible() && !action->isSeparator()
            && !action->objectName().startsWith(u"import"_s))
            texts << action->text();
    return texts;
}

SyncDialog* openDialogByKeys(MainWindow& form)
{
    // The Ctrl+Shift+S shortcut reaches the form only while it is the active window; if it never
    // becomes active, nullptr is returned and the caller's QVERIFY fails.
    form.activateWindow();
    if (!QTest::qWaitForWindowActive(&form))
        return nullptr;
    QTest::keyClick(&form, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    return form.findChild<SyncDialog*>(u"SyncDialog"_s);
}

SyncDialog* openDialogFromMenu(MainWindow& form)
{
    // Fires the menu's action named "syncDialog"; afterwards the dialog is found as a child of the
    // form, or nullptr if none opened.
    trayMenu(form)->findChild<QAction*>(u"syncDialog"_s)->trigger();
    return form.findChild<SyncDialog*>(u"SyncDialog"_s);
}

// A new dialog with a WebDAV address and its password typed, ready to set up.
SyncDialog* typeServer(Computer& computer, const QUrl& address)
{
    // The password box is filled along with the address, so that Set Up can reach the server in
    // one click.
    SyncDialog* dialog = openDialogFromMenu(computer.form());
    if (!dialog)
        return nullptr;
    inDialog<QLineEdit>(dialog, "locationBox")->setText(address.toString());
    inDialog<QLineEdit>(dialog, "serverPasswordBox")->setText(WebDavServers::password());
    return dialog;
}

QString keptInFile(const JournalCrypto::SecretBytes& key)
{
    // The expected text names the key file derived from the key's id, so it can only be built once
    // the key is known.
    return u"No system keyring is running: the vault key is kept in "_s
        + SyncVault::keyFilePath(SyncVault::idOf(key)) + u", readable only by you."_s;
}

std::optional<JournalCrypto::SecretBytes> keyOf(const QString& journalPath)
{
    // Reads the vault key named in the journal's sync settings; the optional is empty when no key
    // is found.
    return SyncVault::loadKey(SyncEngine::settingsOf(journalPath)->vault);
}

// The status a sync of a moment ago leaves.
QString syncedJustNow(int otherComputers)
{
    // 0 gives "Synced just now", 1 adds " with 1 other computer", and 3 adds " with 3 other
    // computers".
    return u"Synced just now"_s
        + (otherComputers == 0       ? QString()
               : otherComputers == 1 ? u" with 1 other computer"_s
                                     : u" with %1 other computers"_s.arg(otherComputers));
}

// Sets up a new vault in `shared` through the dialog, the folder chosen with
// Browse; returns the dialog, left open.
SyncDialog* setUpThroughDialog(Computer& computer, const QString& shared)
{
    SyncDialog* dialog = openDialogByKeys(computer.form());
    if (!dialog)
        return nullptr;
    // The folder answer is queued before Browse is clicked, so the folder prompt Browse opens
    // receives `shared`.
    computer.window().prompts.folderAnswers << shared;
    click(inDialog<QPushButton>(dialog, "browse"));
    click(inDialog<QPushButton>(dialog, "setUp"));
    return dialog;
}

void joinThroughDialog(SyncDialog* dialog, const QString& shared, const QString& code)
{
    QRadioButton* join = inDialog<QRadioButton>(dialog, "joinVault");
    // Clicks near the radio button's left edge at half its height, on the indicator, rather than
    // at the widget's centre.
    QTest::mouseClick(join, Qt::LeftButton, {}, QPoint(6, join->height() / 2));
    inDialog<QLineEdit>(dialog, "locationBox")->setText(shared);
    inDialog<QLineEdit>(dialog, "pairingCodeBox")->setText(code);
    click(inDialog<QPushButton>(dialog, "setUp"));
}

QString mistyped(QString code)
{
    // Replaces the first character with 'B' if it is 'A' and with 'A' otherwise, so the result
    // always differs from the real code; for example "K7" becomes "A7".
    code[0] = code[0] == u'A' ? u'B' : u'A';
    return code;
}

void openJournal(LoadedMainWindow& window, const QString& name)
{
    // Selects the journal by its shown name and then presses PushButton7, the Open Journal button.
    chooseItem(window->Combo1, window->Combo1->findText(name));
    click(window->PushButton7);
}

} // namespace

class TestSyncDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        isolateRuntimeDir();
        // Without native dialogs, any file or message dialog Qt opens is a widget inside this
        // process that the test can find.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    }

    // QtTest runs private slots in the order they are declared here, not in the order of their
    // definitions below.
    void setUpShowsThePairingCode();
    void joinRefusesWhatTheCommandLineRefuses_data();
    void joinRefusesWhatTheCommandLineRefuses();
    void aSecondComputerJoinsAndEntriesFlow();
    void setUpWhereAVaultIsAsksToJoinIt();
    void trayTellsTheStatus_data();
    void trayTellsTheStatus();
    void aConflictIsToldUntilSeen();
    void aComputerIsRemovedFromTheWindow();
    void statusInPlainWords_data();
    void statusInPlainWords();
    void setUpThroughAWebDavServer();
    void aServerCertificateIsConfirmedOnce();
};

void TestSyncDialog::setUpShowsThePairingCode()
{
    QTemporaryDir shared;
    Computer computer;
    computer.start();
    // Before set-up the menu starts with "This file does not sync", and the tray tip is only the
    // program name.
    QCOMPARE(menuTexts(computer.form()),
             (QStringList{u"This file does not sync"_s, u"Sync Now"_s, u"Sync…"_s}));
    QCOMPARE(computer.window()->cSysTray1->trayTip(), u"Quillvane"_s);

    SyncDialog* dialog = setUpThroughDialog(computer, shared.path());
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), u"Sync"_s);
    QCOMPARE(labelText(dialog, "setUpProblem"), QString());
    QCOMPARE(currentPage(dialog), u"statusPage"_s);
    // Set-up stored a key for the journal; the pairing code shown must be the one derived from
    // that key.
    const std::optional<JournalCrypto::SecretBytes> key = keyOf(computer.path());
    QVERIFY(key);
    const QString code = SyncVault::pairingCodeOf(*key);
    QCOMPARE(inDialog<QLineEdit>(dialog, "pairingCode")->text(), code);
    QVERIFY(inDialog<QLineEdit>(dialog, "pairingCode")->isVisible());
    QCOMPARE(labelText(dialog, "notice"),
             computer.path()
                 + u" now syncs. On each other computer, choose \"Join the vault of another "
                   u"computer\" and type this pairing code.\n"_s
                 + keptInFile(*key) + u" It never goes into the journal file."_s);
    QCOMPARE(labelText(dialog, "location"), u"Syncs through: "_s + shared.path());
    click(inDialog<QPushButton>(dialog, "copyPairingCode"));
    QCOMPARE(QApplication::clipboard()->text(), code);

    // The running window syncs from now on, and says so.
    QTRY_VERIFY(computer.sync().state().lastSuccess.isValid());
    QVERIFY(computer.sync().isActive());
    QTRY_COMPARE(labelText(dialog, "summary"), syncedJustNow(0));
    QCOMPARE(computer.window()->cSysTray1->trayTip(), u"Quillvane\n"_s + syncedJustNow(0));
    // The details line shows the last success time in the system locale's short format, followed
    // by zero waiting changes and no other computer yet.
    QCOMPARE(labelText(dialog, "details"),
             u"Last successful sync: "_s
                 + QLocale::system().toString(computer.sync().state().lastSuccess.time(),
                                              QLocale::ShortFormat)
                 + u"\nChanges waiting to be sent: 0\nNo other computer has sent anything yet."_s);
    screenshot(dialog, u"sync-set-up.png"_s);

    // Opened again, the dialog shows the code only on request.
    dialog->close();
    // Waits until the closed dialog is really destroyed, so the next lookup finds a new dialog and
    // not the old one.
    QTRY_VERIFY(!computer.form().findChild<SyncDialog*>(u"SyncDialog"_s));
    dialog = openDialogFromMenu(computer.form());
    QCOMPARE(currentPage(dialog), u"statusPage"_s);
    // A reopened dialog hides the code and the notice until Show Pairing Code is pressed.
    QVERIFY(!inDialog<QLineEdit>(dialog, "pairingCode")->isVisible());
    QVERIFY(!inDialog<QLabel>(dialog, "notice")->isVisible());
    click(inDialog<QPushButton>(dialog, "showPairingCode"));
    QCOMPARE(inDialog<QLineEdit>(dialog, "pairingCode")->text(), code);
}

void TestSyncDialog::joinRefusesWhatTheCommandLineRefuses_data()
{
    // "shared" and "elsewhere" are placeholders replaced by real temporary folders in the test.
    QTest::addColumn<QString>("location"); // "shared": the vault's folder
    QTest::addColumn<bool>("mistype");
    QTest::addColumn<QString>("problem"); // %1: the location

    QTest::newRow("mistyped code")
        << u"shared"_s << true
        << u"That pairing code is mistyped: check each group and try again. Nothing was "
           u"changed."_s;
    QTest::newRow("folder without the vault")
        << u"elsewhere"_s << false
        << u"%1 holds no vault with this pairing code: check the folder, or whether the code is "
           u"another vault's. Nothing was changed."_s;
    QTest::newRow("plain http to another computer")
        << u"http://dav.example.org/journal/"_s << false
        << u"http://dav.example.org/journal/ would send the password and the packs unencrypted "
           u"over the network: use https://. Plain http:// is only for a server on this "
           u"computer. Nothing was changed."_s;
    // An empty location is refused before any folder or server is checked.
    QTest::newRow("no folder") << QString() << false << u"Choose a folder first."_s;
}

void TestSyncDialog::joinRefusesWhatTheCommandLineRefuses()
{
    QFETCH(QString, location);
    QFETCH(bool, mistype);
    QFETCH(QString, problem);
    QTemporaryDir shared;
    QTemporaryDir elsewhere;
    Computer first;
    first.use();
    // The first computer sets up the vault directly through the engine, with no window, so the
    // second computer has something to join.
    const JournalCrypto::SecretBytes key = SyncEngine::setUp(first.path(), shared.path());
    const QString code = SyncVault::pairingCodeOf(key);
    Computer second;
    second.start();
    SyncDialog* dialog = openDialogFromMenu(second.form());
    // A computer that does not sync opens the dialog on the set-up page.
    QCOMPARE(currentPage(dialog), u"setUpPage"_s);
    if (location == u"shared")
        location = shared.path();
    else if (location == u"elsewhere")
        location = elsewhere.path();
    joinThroughDialog(dialog, location, mistype ? mistyped(code) : code);
    // Where the expected text holds %1 it is filled with the location actually typed, for example
    // the "elsewhere" folder's path.
    QCOMPARE(labelText(dialog, "setUpProblem"),
             problem.contains(u"%1") ? problem.arg(location) : problem);
    QCOMPARE(currentPage(dialog), u"setUpPage"_s);
    // A refused join leaves no sync settings, no active service and no question asked.
    QVERIFY(!SyncEngine::settingsOf(second.path()));
    QVERIFY(!second.sync().isActive());
    QVERIFY(second.window().prompts.asked.isEmpty());
}

// A folder that holds a vault is most often one to join: asked, Yes turns the
// dialog to joining; No makes a second vault beside it.
void TestSyncDialog::setUpWhereAVaultIsAsksToJoinIt()
{
    QTemporaryDir shared;
    Computer first;
    first.use();
    FolderTarget target(shared.path());
    // The first sync writes the vault into `shared`; only then does the folder count as holding a
    // vault.
    QVERIFY(SyncEngine(first.path(), target, SyncEngine::setUp(first.path(), shared.path()))
                .syncNow()
                .problems.isEmpty());
    Computer second;
    LoadedMainWindow& window = second.start();
    // Yes answers the first question and No the second; each Set Up in this test asks once.
    window.prompts.messageAnswers << MessageAnswer::Yes << MessageAnswer::No;
    SyncDialog* dialog = setUpThroughDialog(second, shared.path());
    QVERIFY(dialog);
    // Keeps only message boxes, so folder and input prompts from Browse are not counted.
    const auto messages = [&] {
        QList<FakePrompts::Asked> asked;
        for (const FakePrompts::Asked& one : window.prompts.asked)
            if (one.kind == u"message")
                asked << one;
        return asked;
    };
    QCOMPARE(messages().size(), 1);
    QCOMPARE(messages()[0].text,
             shared.path()
                 + u" holds the vault of another computer already. Join that vault? Its pairing "
                   u"code is shown in Sync on that computer.\n\nChoose No to make a second vault "
                   u"beside it, which the other computer does not see."_s);
    QCOMPARE(messages()[0].caption, u"Sync"_s);
    QCOMPARE(messages()[0].style, MessageStyle::YesNo);
    // Yes turns the dialog to joining: the join choice is checked and the button reads Join, but
    // nothing is set up yet.
    QVERIFY(inDialog<QRadioButton>(dialog, "joinVault")->isChecked());
    QCOMPARE(inDialog<QPushButton>(dialog, "setUp")->text(), u"Join"_s);
    QCOMPARE(labelText(dialog, "setUpProblem"),
             u"Type the pairing code of that vault, then choose Join."_s);
    QCOMPARE(currentPage(dialog), u"setUpPage"_s);
    QVERIFY(!SyncEngine::settingsOf(second.path()));

    QRadioButton* newVault = inDialog<QRadioButton>(dialog, "newVault");
    QTest::mouseClick(newVault, Qt::LeftButton, {}, QPoint(6, newVault->height() / 2));
    click(inDialog<QPushButton>(dialog, "setUp"));
    // The second Set Up asks again and receives No, so a new vault is made beside the first one,
    // whose vault differs from this one.
    QCOMPARE(messages().size(), 2);
    QCOMPARE(currentPage(dialog), u"statusPage"_s);
    QVERIFY(!(SyncEngine::settingsOf(second.path())->vault
              == SyncEngine::settingsOf(first.path())->vault));
}

void TestSyncDialog::aSecondComputerJoinsAndEntriesFlow()
{
    QTemporaryDir shared;
    Computer first;
    first.folder.addJournal(u"Harbour log"_s);
    first.start();
    SyncDialog* setUp = setUpThroughDialog(first, shared.path());
    QVERIFY(setUp);
    const QString code = inDialog<QLineEdit>(setUp, "pairingCode")->text();
    QTRY_VERIFY(first.sync().state().lastSuccess.isValid());

    Computer second;
    second.folder.addJournal(u"Garden"_s);
    LoadedMainWindow& secondWindow = second.start();
    const qsizetype copiesBefore = Backups(second.path()).copies().size();
    SyncDialog* join = openDialogFromMenu(second.form());
    // The second computer already holds one journal, so joining asks once; Yes is queued before
    // the click.
    secondWindow.prompts.messageAnswers << MessageAnswer::Yes;
    joinThroughDialog(join, shared.path(), code);
    QCOMPARE(labelText(join, "setUpProblem"), QString());
    QCOMPARE(secondWindow.prompts.asked.size(), 1);
    const FakePrompts::Asked asked = secondWindow.prompts.asked.constFirst();
    QCOMPARE(asked.text,
             second.path()
                 + u" holds 1 journal. Join anyway? They are added to the vault's "
                   u"journals as new ones, after a copy of the file."_s);
    QCOMPARE(asked.style, MessageStyle::YesNo);
    QCOMPARE(asked.caption, u"Sync"_s);
    // Yes makes one more backup copy of the file before joining.
    QCOMPARE(Backups(second.path()).copies().size(), copiesBefore + 1);
    QCOMPARE(currentPage(join), u"statusPage"_s);
    const std::optional<JournalCrypto::SecretBytes> key = keyOf(second.path());
    QVERIFY(key);
    // Joining saved the same key, since its pairing code equals the first computer's code.
    QCOMPARE(SyncVault::pairingCodeOf(*key), code);
    QCOMPARE(labelText(join, "notice"),
             second.path() + u" joined the vault in "_s + shared.path() + u".\n"_s
                 + keptInFile(*key));
    QTRY_VERIFY(second.sync().state().lastSuccess.isValid());

    // Each window gets the other's journal without a click.
    QTRY_COMPARE_WITH_TIMEOUT(secondWindow->Combo1->findText(u"Harbour log"_s) >= 0, true, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(first.window()->Combo1->findText(u"Garden"_s) >= 0, true, 10000);
    openJournal(secondWindow, u"Harbour log"_s);
    openJournal(first.window(), u"Harbour log"_s);
    saveEntryWith(first.window()->PushButton3, QDate(2026, 3, 3), QTime(10, 30),
                  u"Gulls on the pier"_s);
    // The saved entry of 2026-03-03 10:30 reaches the second window, shown as "3/3/2026|10:30:00
    // AM".
    QTRY_COMPARE_WITH_TIMEOUT(secondWindow.lines(),
                              QStringList{u"3/3/2026|10:30:00 AM|Gulls on the pier"_s}, 10000);
    QTRY_VERIFY(labelText(join, "details").contains(u": its changes last came at "_s));
    QTRY_COMPARE(labelText(join, "summary"), syncedJustNow(1));
    screenshot(join, u"sync-status.png"_s);
}

void TestSyncDialog::trayTellsTheStatus_data()
{
    QTest::addColumn<bool>("targetEmptied");
    QTest::addColumn<bool>("entrySaved");
    // Each row gives the status lines expected after the program name: "synced" stands for the
    // just-now summary, and %1 is replaced by the sync folder.
    QTest::addColumn<QStringList>("lines"); // after the name; %1: the folder

    QTest::newRow("synced") << false << false << QStringList{u"synced"_s};
    const QString emptied =
        u"Sync problem: The sync folder %1 no longer holds this vault's "
        u"packs: it was emptied or replaced. Nothing was sent or applied. "
        u"Check the folder. If it was emptied for good, make a new vault in it on "
        u"one computer (\"quillvane-db sync new-key\") and join that vault "
        u"from the others (\"quillvane-db sync join\")."_s;
    // The problem line explains how to recover from the command line.
    QTest::newRow("problem") << true << false << QStringList{emptied};
    // An entry saved while the folder is emptied cannot be sent, so a waiting-change line follows
    // the problem line.
    QTest::newRow("waiting") << true << true
                             << QStringList{emptied, u"1 change waiting to be sent"_s};
}

void TestSyncDialog::trayTellsTheStatus()
{
    QFETCH(bool, targetEmptied);
    QFETCH(bool, entrySaved);
    QFETCH(QStringList, lines);
    QTemporaryDir shared;
    Computer computer;
    computer.folder.addJournal(u"Harbour log"_s);
    computer.start();
    QVERIFY(setUpThroughDialog(computer, shared.path()));
    QTRY_VERIFY(computer.sync().state().lastSuccess.isValid());
    if (targetEmptied)
        QVERIFY(QDir(shared.path() + u"/quillvane"_s).removeRecursively());
    if (entrySaved) {
        openJournal(computer.window(), u"Harbour log"_s);
        saveEntryWith(computer.window()->PushButton3, QDate(2026, 3, 5), QTime(23, 0),
                      u"Last words"_s);
    }
    computer.sync().requestSync();
    // Gives the requested sync time to start, so the following wait is not met by the idle state
    // left over from before the request.
    QTest::qWait(300);
    QTRY_VERIFY(!computer.sync().state().syncing);
    for (QString& line : lines)
        line = line == u"synced"     ? syncedJustNow(0)
            : line.contains(u"%1"_s) ? line.arg(shared.path())
                                     : line;
    QTRY_COMPARE(computer.window()->cSysTray1->trayTip(), u"Quillvane\n"_s + lines.join(u'\n'));
    QStringList menuLines;
    for (const QString& line : std::as_const(lines))
        menuLines << inMenu(line);
    // The emptied-folder line is longer than 60 characters, so the menu shows it cut, then Sync
    // Now and Sync….
    QCOMPARE(menuTexts(computer.form()), menuLines + (QStringList{u"Sync Now"_s, u"Sync…"_s}));
    if (entrySaved) {
        QMenu* menu = trayMenu(computer.form());
        // The menu is shown only in the waiting row, to save a screenshot of a menu with two
        // status lines.
        menu->popup(QPoint(40, 40));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        screenshot(menu, u"sync-tray-menu.png"_s);
        menu->close();
    }
}

void TestSyncDialog::aConflictIsToldUntilSeen()
{
    // The other computer is a file changed through the store, as its program would.
    QTemporaryDir dir;
    const QString shared = dir.filePath(u"shared"_s);
    QDir().mkpath(shared);
    FolderTarget target(shared);
    Computer computer;
    computer.use();
    // Two profiles share one key and one target folder; "other" plays the second computer without
    // a window.
    SyncProfile here(QFileInfo(computer.path()).absolutePath());
    SyncProfile other(dir.filePath(u"other"_s));
    const JournalCrypto::SecretBytes key = SyncEngine::setUp(here.path(), shared);
    SyncVault::saveKey(key);
    SyncEngine::join(other.path(), shared, key);
    here.addJournal(u"Harbour log"_s);
    here.add(u"Harbour log"_s, u"2026-03-01"_s, u"08:00:00"_s, u"Fog"_s);
    here.close();
    // Both sides sync the same entry first, so each holds the text "Fog" before the edits.
    QCOMPARE(here.sync(target, key).problems, QStringList());
    QCOMPARE(other.sync(target, key).problems, QStringList());
    here.edit(u"Harbour log"_s, u"2026-03-01"_s, u"08:00:00"_s, u"Fog over the bay"_s);
    here.close();
    other.edit(u"Harbour log"_s, u"2026-03-01"_s, u"08:00:00"_s, u"Fog, then sun"_s);
    other.close();
    // Only "other" sends its edit; "here" keeps its own edit unsent until the window starts and
    // syncs, which makes the conflict.
    QCOMPARE(other.sync(target, key).problems, QStringList());

    computer.start();
    // The window's first sync finds both texts for one entry and keeps one conflict copy.
    QTRY_COMPARE(computer.sync().state().conflictCopies, 1);
    const QString conflict = u"1 entry was changed on two computers at once: both texts are kept"_s;
    QTRY_COMPARE(computer.window()->cSysTray1->trayTip(),
                 u"Quillvane\n"_s + syncedJustNow(1) + u'\n' + conflict);
    QVERIFY(menuTexts(computer.form()).contains(inMenu(conflict)));

    QMenu* menu = trayMenu(computer.form());
    menu->popup(QPoint(40, 40));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    menu->close();
    // Showing the menu counts as seeing the conflict: the line leaves both the tray tip and the
    // menu afterwards.
    QCOMPARE(computer.window()->cSysTray1->trayTip(), u"Quillvane\n"_s + syncedJustNow(1));
    QVERIFY(!menuTexts(computer.form()).contains(inMenu(conflict)));
}

void TestSyncDialog::statusInPlainWords_data()
{
    // Each row gives how long ago the last success was, how many other computers there are and the
    // summary expected at the fixed `now`.
    QTest::addColumn<qint64>("secondsAgo");
    QTest::addColumn<qint64>("otherComputers");
    QTest::addColumn<QString>("summary");
    QTest::newRow("alone") << qint64(20) << qint64(0) << u"Synced just now"_s;
    QTest::newRow("one other") << qint64(59) << qint64(1)
                               << u"Synced just now with 1 other computer"_s;
    // 119 seconds still reads as 1 minute and 120 as 2 minutes, so the minutes are whole minutes
    // rounded down.
    QTest::newRow("a minute") << qint64(119) << qint64(2)
                              << u"Synced 1 minute ago with 2 other computers"_s;
    QTest::newRow("minutes") << qint64(120) << qint64(2)
                             << u"Synced 2 minutes ago with 2 other computers"_s;
    QTest::newRow("hours") << qint64(3 * 3600 + 59) << qint64(3)
                           << u"Synced 3 hours ago with 3 other computers"_s;
    // After a day or more the summary gives the date and time: two days before 2026-03-05 10:30
    // reads "on 3/3/26 at 10:30 AM".
    QTest::newRow("days") << qint64(2 * 86400) << qint64(1)
                          << u"Synced on 3/3/26 at 10:30 AM with 1 other computer"_s;
}

void TestSyncDialog::statusInPlainWords()
{
    QFETCH(qint64, secondsAgo);
    QFETCH(qint64, otherComputers);
    QFETCH(QString, summary);
    const QDateTime now(QDate(2026, 3, 5), QTime(10, 30));
    SyncService::State state;
    state.lastSuccess = now.addSecs(-secondsAgo);
    state.otherComputers = otherComputers;
    QCOMPARE(SyncStatus::summary(state, now), summary);
    // The tray tip with status shown is the program name, a newline and the summary computed for
    // the current time.
    QCOMPARE(SyncStatus::trayTip(state, true), u"Quillvane\n"_s + SyncStatus::summary(state));
}

// Another computer of the vault, named in the dialog, chosen and removed
// after a question; the file keeps it as removed.
void TestSyncDialog::aComputerIsRemovedFromTheWindow()
{
    QTemporaryDir dir;
    const QString shared = dir.filePath(u"shared"_s);
    QDir().mkpath(shared);
    FolderTarget target(shared);
    Computer computer;
    computer.use();
    SyncProfile here(QFileInfo(computer.path()).absolutePath());
    SyncProfile other(dir.filePath(u"other"_s));
    const JournalCrypto::SecretBytes key = SyncEngine::setUp(here.path(), shared);
    SyncVault::saveKey(key);
    SyncEngine::join(other.path(), shared, key);
    here.close();
    other.addJournal(u"Garden"_s);
    QCOMPARE(other.sync(target, key).problems, QStringList());
    other.close();
    // The other computer's device id is read from its settings; the dialog names it "Computer"
    // plus the first 8 hex digits until it is renamed.
    const SyncId otherId = SyncEngine::settingsOf(other.path())->device;
    const QString name = u"Old laptop"_s;

    LoadedMainWindow& window = computer.start();
    QTRY_VERIFY(computer.sync().state().lastSuccess.isValid());
    SyncDialog* dialog = openDialogFromMenu(computer.form());
    auto* computers = inDialog<QComboBox>(dialog, "computerBox");
    auto* remove = inDialog<QPushButton>(dialog, "removeComputer");
    QTRY_COMPARE(computers->count(), 1);
    QCOMPARE(computers->itemText(0), u"Computer "_s + otherId.hex().left(8));
    QCOMPARE(remove->text(), u"Remove Computer…"_s);
    QCOMPARE(labelText(dialog, "thisComputer"), u"This computer: "_s + QSysInfo::machineHostName());
    QTRY_VERIFY(
        labelText(dialog, "details")
            .contains(u"Computer "_s + otherId.hex().left(8) + u": its changes last came at "_s));

    // Each computer is named as the user likes, here.
    window.prompts.inputAnswers << u"Desk"_s << u"Old laptop"_s;
    click(inDialog<QPushButton>(dialog, "renameThisComputer"));
    click(inDialog<QPushButton>(dialog, "renameComputer"));
    QCOMPARE(window.prompts.asked.size(), 2);
    QCOMPARE(window.prompts.asked[0].text, u"Name of this computer:"_s);
    QCOMPARE(window.prompts.asked[1].text,
             u"Name of Computer "_s + otherId.hex().left(8) + u" (on this computer only):"_s);
    QCOMPARE(labelText(dialog, "thisComputer"), u"This computer: Desk"_s);
    QCOMPARE(computers->itemText(0), name);
    QVERIFY(labelText(dialog, "details").contains(name + u": its changes last came at "_s));
    const QString question = u"Remove "_s + name
        + u" from the vault? Its changes are no longer applied here, and this cannot be "
          u"undone."_s;
    // The removed devices recorded in the journal file, in lower-case hex so they compare with
    // `SyncId::hex()`.
    const QString removedRows = u"SELECT lower(hex(device)) FROM SyncRemoved"_s;

    // Clears the rename prompts so that the removal's questions are counted from zero.
    window.prompts.clear();
    click(remove); // answered No
    QCOMPARE(window.prompts.asked.size(), 1);
    QCOMPARE(window.prompts.asked[0].text, question);
    QCOMPARE(window.prompts.asked[0].style, MessageStyle::YesNo);
    QCOMPARE(window.prompts.asked[0].caption, u"Sync"_s);
    // Answered No, nothing is recorded as removed.
    QCOMPARE(queryRows(computer.path(), removedRows), QStringList());

    window.prompts.messageAnswers << MessageAnswer::Yes;
    click(remove);
    // The second click asks the same question again; this time Yes is answered and the removal
    // goes ahead.
    QCOMPARE(window.prompts.messages(), (QStringList{question, question}));
    QCOMPARE(labelText(dialog, "notice"),
             name
                 + u" is removed from the vault: its changes are no longer applied here, and "
                   u"the other computers learn it at their next sync. If it was lost, it still "
                   u"holds the vault key: \"quillvane-db sync new-key\" makes a new one."_s);
    // The removed device stays recorded in the journal file, and the list and the Remove button
    // are emptied and disabled.
    QCOMPARE(queryRows(computer.path(), removedRows), QStringList{otherId.hex().toLower()});
    QCOMPARE(computers->count(), 0);
    QVERIFY(!remove->isEnabled());
}

// A WebDAV address and its password typed in the dialog: the window syncs
// through the server. With no keyring the password is kept nowhere, which the
// dialog says; at the next start the status asks for it, and the dialog takes
// it again.
void TestSyncDialog::setUpThroughAWebDavServer()
{
    QTemporaryDir scratch;
    WebDavServers servers(scratch.path());
    // Starts a local WebDAV server of the named kind; on failure its last error becomes the
    // failure message.
    QVERIFY2(servers.start({u"rclone"_s}), qPrintable(servers.lastError()));
    Computer computer;
    computer.start();
    SyncDialog* dialog = typeServer(computer, servers.url(u"rclone"_s));
    QVERIFY(dialog);
    QVERIFY(inDialog<QLineEdit>(dialog, "serverPasswordBox")->isEnabled());
    click(inDialog<QPushButton>(dialog, "setUp"));
    QCOMPARE(labelText(dialog, "setUpProblem"), QString());
    QVERIFY2(labelText(dialog, "notice")
                 .endsWith(u" It never goes into the journal file.\nNo system keyring is running: "
                           u"the server password is not kept, and is asked for at each start."_s),
             qPrintable(labelText(dialog, "notice")));
    QTRY_VERIFY_WITH_TIMEOUT(computer.sync().state().lastSuccess.isValid(), 15000);
    QVERIFY(QDir(servers.dataFolder(u"rclone"_s) + u"/quillvane"_s).exists());

    // The next start: no password kept, so no sync, and the status says why.
    computer.sync().setServerPassword({});
    computer.sync().restart();
    const QString asked = u"The password of quill on 127.0.0.1 is not kept on this computer: type "
                          u"it in Sync… (Ctrl+Shift+S) to sync."_s;
    // Without the password the service stays inactive and reports one problem naming the user and
    // host and where to type the password.
    QCOMPARE(computer.sync().state().last.problems, QStringList{asked});
    QVERIFY(!computer.sync().isActive());
    QVERIFY(inDialog<QLineEdit>(dialog, "statusPasswordBox")->isVisible());
    inDialog<QLineEdit>(dialog, "statusPasswordBox")->setText(WebDavServers::password());
    // The password typed on the status page starts the service again without reopening the dialog.
    click(inDialog<QPushButton>(dialog, "usePassword"));
    QVERIFY(computer.sync().isActive());
    QTRY_VERIFY_WITH_TIMEOUT(computer.sync().state().lastSuccess.isValid(), 15000);
    QCOMPARE(computer.sync().state().last.problems, QStringList());
}

// A server with a self-signed certificate: its fingerprint is shown and asked
// about once; confirmed, the set-up goes on and the certificate is trusted.
void TestSyncDialog::aServerCertificateIsConfirmedOnce()
{
    QTemporaryDir scratch;
    WebDavServers servers(scratch.path());
    QVERIFY2(servers.start({u"apache-https"_s}), qPrintable(servers.lastError()));
    const QUrl address = servers.url(u"apache-https"_s);
    Computer computer;
    computer.start();
    SyncDialog* dialog = typeServer(computer, address);
    QVERIFY(dialog);
    // One Yes is queued for the certificate question; a second question would receive no queued
    // answer.
    computer.window().prompts.messageAnswers = {MessageAnswer::Yes};
    click(inDialog<QPushButton>(dialog, "setUp"));
    QCOMPARE(computer.window().prompts.asked.size(), 1);
    QCOMPARE(computer.window().prompts.asked[0].text,
             u"The server 127.0.0.1:%1 shows a certificate this computer does not trust.\n"
             u"Its SHA-256 fingerprint: %2\n"
             u"Trust it only if your server shows the same fingerprint. Trust this certificate?"_s
                 .arg(address.port())
                 .arg(opensslFingerprint(servers.certificatePath())));
    QCOMPARE(computer.window().prompts.asked[0].caption, u"Sync"_s);
    QCOMPARE(computer.window().prompts.asked[0].style, MessageStyle::YesNo);
    QCOMPARE(labelText(dialog, "setUpProblem"), QString());
    QCOMPARE(currentPage(dialog), u"statusPage"_s);
    QTRY_VERIFY_WITH_TIMEOUT(computer.sync().state().lastSuccess.isValid(), 15000);
    // Still one question after the first sync, so the background sync accepts the certificate
    // confirmed in the dialog without asking again.
    QCOMPARE(computer.window().prompts.asked.size(), 1); // the sync thread trusts it too
}

QTEST_MAIN(TestSyncDialog)
#include "test_syncdialog.moc"
