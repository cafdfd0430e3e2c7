// A journal with a password locks after the time without input the setting
// gives, when the desktop's screen saver starts (a signal on a private session
// bus) and on Ctrl+L: its key is forgotten, the list and pane are empty, the
// tray tip says it is locked, and the open entry dialog's text comes back as a
// draft when the journal is opened again.
#include "gui/common/windowservices.h"
#include "gui/entries/entrydialog.h"
#include "gui/lock/journallock.h"
#include "gui/tray/csystray.h"
#include "support/files.h"
#include "support/fixture.h"

#include <QAction>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
const QString kPassword = u"pw"_s;
const QString kTyped = u"kept through the lock"_s;

void addKeyedJournal(JournalFolder& folder)
{
    JournalCrypto::NewKeys keys = JournalCrypto::createKeys(kPassword);
    const qint64 journal =
        folder.store().insertJournal(u"Secret"_s, QString::fromUtf16(kCheckedByKeys), keys.stored);
    folder.store().holdKey(*folder.store().journalNamed(u"Secret"_s), std::move(keys.keys.dataKey));
    folder.addEntry(journal, u"2026-12-01"_s, u"08:00:00"_s, u"an entry"_s);
    folder.store().forgetKey();
}
} // namespace

class TestJournalLock : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        isolateRuntimeDir();
        m_bus.start(
            u"dbus-daemon"_s,
            {u"--config-file=" QUILLVANE_BUS_CONFIG ""_s, u"--print-address"_s, u"--nofork"_s});
        QVERIFY(m_bus.waitForReadyRead(10000));
        const QByteArray address = m_bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    }
    void cleanupTestCase()
    {
        m_bus.kill();
        m_bus.waitForFinished();
    }

    void locks_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::newRow("idle time") << u"idle"_s;
        QTest::newRow("screen saver") << u"screen saver"_s;
        QTest::newRow("Ctrl+L") << u"keys"_s;
    }
    void locks()
    {
        QFETCH(QString, cause);
        JournalLock::setIdleSeconds(cause == u"idle" ? 1 : 0);
        JournalFolder folder;
        addKeyedJournal(folder);
        LoadedMainWindow main(folder);
        QVERIFY(main.loaded);
        auto* tray = main.form().findChild<cSysTray*>();
        const QString tip = tray->trayTip();
        main.openJournal(0, kPassword);
        main.clickLine(0);
        QVERIFY(!main->paneText().isEmpty());
        auto* lockAction = main.form().findChild<QAction*>(u"actionLockJournal"_s);
        QCOMPARE(lockAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));

        bool closed = false;
        whenDialogShown<EntryDialogControls>("Form3", [&](EntryDialogControls& dialog) {
            dialog.Text1->setFocus();
            QTest::keyClicks(dialog.Text1, kTyped);
            if (cause == u"screen saver")
                QProcess::execute(
                    u"dbus-send"_s,
                    {u"--session"_s, u"--type=signal"_s, u"/org/freedesktop/ScreenSaver"_s,
                     u"org.freedesktop.ScreenSaver.ActiveChanged"_s, u"boolean:true"_s});
            else if (cause == u"keys")
                QTest::keyClick(dialog.Text1, Qt::Key_L, Qt::ControlModifier);
            QTRY_VERIFY_WITH_TIMEOUT(!dialog.window->isVisible(), 5000);
            closed = true;
        });
        click(main->PushButton3);
        QVERIFY(closed);

        QCOMPARE(main.lines(), QStringList());
        QCOMPARE(main->paneText(), QString());
        QCOMPARE(tray->trayTip(), tip + u'\n' + JournalLock::lockedTip());
        QCOMPARE(folder.rows(u"SELECT typeof(entry) FROM Drafts"_s), QStringList{u"blob"_s});
        QVERIFY(!readBytes(folder.databasePath()).contains(kTyped.toUtf8()));

        // The key is gone: an entry added without the password is sealed.
        main.chooseJournal(0);
        saveEntryWith(main->PushButton3, QDate(2026, 12, 2), QTime(9, 0), u"sealed one"_s);
        QCOMPARE(folder.rows(u"SELECT sealed_entries FROM Journals"_s), QStringList{u"1"_s});

        // Opened again: the draft comes back in the entry dialog.
        QString restored;
        whenModal<QWidget>(
            [&](QWidget& modal) {
                EntryDialogControls dialog(modal);
                restored = dialog.Text1->text();
                click(dialog.PushButton2);
            },
            [](const QWidget& modal) { return modal.objectName() == u"Form3"; });
        main.openJournal(0, kPassword);
        QTRY_COMPARE(restored, kTyped);
        QCOMPARE(main.lines().size(), 2);
        QCOMPARE(folder.rows(u"SELECT count(*) FROM Drafts"_s), QStringList{u"0"_s});
    }

private:
    QProcess m_bus;
};

QTEST_MAIN(TestJournalLock)
#include "test_journallock.moc"
