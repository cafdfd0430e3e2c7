/*
 * Tests minimize-to-tray on the real main window, with a fake tray backend put into its cSysTray1.
 * Minimizing must hide the window, set its state back to normal and set the static
 * mSysTray::MinimizedToTray. The balloon must appear on the first minimize only. A left or right
 * click on the icon brings the window back and clears the flag. When no tray is available, the
 * window minimizes as usual, and a tray that becomes available later is used on the next minimize.
 */
#include "faketraybackend.h"
#include "gui/tray/csystray.h"
#include "gui/tray/msystray.h"
#include "support/fixture.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestMinimizeToTray : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void minimizeAndRestore_data();
    void minimizeAndRestore();
    void trayThatAppearsLaterIsUsed();

private:
    // The started main window, its tray icon moved onto a fake tray.
    FakeTrayBackend* useFakeTray(LoadedMainWindow& main);
};

void TestMinimizeToTray::initTestCase()
{
    isolateRuntimeDir();
}

void TestMinimizeToTray::init()
{
    // The flag is static and outlives each test, so a value left by an earlier test would change
    // what the next one sees.
    mSysTray::MinimizedToTray = false;
}

FakeTrayBackend* TestMinimizeToTray::useFakeTray(LoadedMainWindow& main)
{
    auto fake = std::make_unique<FakeTrayBackend>();
    FakeTrayBackend* result = fake.get();
    // Set before the window is exposed, so the fake records the add made when the window shows.
    main->cSysTray1->setBackend(std::move(fake));
    // The first balloon waits until it is clicked: click it at once.
    result->clickBalloonSoon = true;
    return result;
}

void TestMinimizeToTray::minimizeAndRestore_data()
{
    QTest::addColumn<int>("restoreClick");

    QTest::newRow("left button") << int(QSystemTrayIcon::Trigger);
    QTest::newRow("right button") << int(QSystemTrayIcon::Context);
}

void TestMinimizeToTray::minimizeAndRestore()
{
    QFETCH(int, restoreClick);
    JournalFolder folder;
    LoadedMainWindow main(folder);
    QVERIFY(main.loaded);
    FakeTrayBackend* tray = useFakeTray(main);
    MainWindow& form = main.form();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(tray->calls, QStringList{u"add"_s});
    QCOMPARE(tray->tip, u"Quillvane"_s);

    // Two rounds check that the balloon count stays at one and that restoring works more than
    // once.
    for (int round = 1; round <= 2; ++round) {
        form.setWindowState(Qt::WindowMinimized);
        QVERIFY(!form.isVisible());
        // The state is set back to normal even while hidden, so showing the window again does not
        // bring it up minimized.
        QCOMPARE(form.windowState(), Qt::WindowNoState);
        QVERIFY(mSysTray::MinimizedToTray);
        // The balloon comes with the first minimize only.
        QCOMPARE(tray->balloons.size(), 1);

        tray->click(QSystemTrayIcon::ActivationReason(restoreClick));
        QVERIFY(form.isVisible());
        QCOMPARE(form.windowState(), Qt::WindowNoState);
        QVERIFY(!mSysTray::MinimizedToTray);
        QVERIFY(tray->shown);
    }
    const FakeTrayBackend::Balloon& balloon = tray->balloons.at(0);
    QCOMPARE(balloon.title, u"Quillvane"_s);
    QCOMPARE(balloon.text,
             u"has been minimized to the system tray.\r\nClick on the blue 'P' icon "
             u"(P for Pellmark) to bring the software back."_s);
    QCOMPARE(balloon.timeoutMs, 5000);
}

void TestMinimizeToTray::trayThatAppearsLaterIsUsed()
{
    JournalFolder folder;
    LoadedMainWindow main(folder);
    QVERIFY(main.loaded);
    FakeTrayBackend* tray = useFakeTray(main);
    // Unavailable before the window is exposed: minimizing then keeps the window visible and
    // minimized, and shows no balloon.
    tray->isAvailable = false;
    MainWindow& form = main.form();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    form.setWindowState(Qt::WindowMinimized);
    QVERIFY(form.isVisible());
    QVERIFY(form.isMinimized());
    QVERIFY(!mSysTray::MinimizedToTray);
    QVERIFY(tray->balloons.isEmpty());

    // Restored first, since setting minimized again on a window already minimized would be no
    // change to react to.
    form.setWindowState(Qt::WindowNoState);
    tray->isAvailable = true;
    form.setWindowState(Qt::WindowMinimized);
    QVERIFY(!form.isVisible());
    QVERIFY(mSysTray::MinimizedToTray);
    QCOMPARE(tray->balloons.size(), 1);
}

QTEST_MAIN(TestMinimizeToTray)
#include "test_minimizetotray.moc"
