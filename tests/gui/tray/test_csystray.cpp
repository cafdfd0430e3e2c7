/*
 * Tests cSysTray against FakeTrayBackend. init builds a fresh tray for every test function and
 * hands it a fake, keeping a raw pointer to it. run turns step words into tray calls. The
 * data-driven tests compare the fake's recorded calls, tip, icon and balloons with each row: state
 * set while out of the tray is stored and sent on add, texts are cut to limits, and icon
 * activations become mouse signals. The balloon tests also check that ShowBalloon may block for a
 * time.
 */
#include "faketraybackend.h"
#include "support/fixture.h"
#include "gui/tray/csystray.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// One colour over all 16x16 pixels, so centre can tell it from the default icon by a single pixel.
QIcon filledIcon(Qt::GlobalColor color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return QIcon(pixmap);
}

// The pixel at (8,8) of a 16x16 rendering; compared with red to tell whether the shown or kept
// icon is the one a step set.
QRgb centre(const QIcon& icon)
{
    return icon.pixmap(16, 16).toImage().pixel(8, 8);
}

} // namespace

class TestCSysTray : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void defaults();
    void operations_data();
    void operations();
    void textsAreCut_data();
    void textsAreCut();
    void clicks_data();
    void clicks();
    void balloon_data();
    void balloon();

private:
    // Runs steps such as "in", "out", "tip:Hello", "icon:red", "icon:null",
    // "icon:text" (a file that is no picture), "balloon".
    void run(const QStringList& steps);

    std::unique_ptr<cSysTray> m_tray;
    FakeTrayBackend* m_fake = nullptr;
    // A file holding text that is no image, made once in initTestCase; the icon:text step builds
    // an icon from its name.
    QTemporaryFile m_textFile;
};

void TestCSysTray::initTestCase()
{
    isolateRuntimeDir();
    // open creates the file and gives it a name; flush puts the bytes on disk before any icon
    // reads the file by that name.
    QVERIFY(m_textFile.open());
    m_textFile.write("not a picture\n");
    m_textFile.flush();
}

void TestCSysTray::init()
{
    // A new tray for each test function, so no row sees calls, tips or balloons left by an earlier
    // one.
    m_tray = std::make_unique<cSysTray>();
    auto fake = std::make_unique<FakeTrayBackend>();
    // Taken before the move, since the unique_ptr is empty afterwards and the tray holds the fake
    // from then on.
    m_fake = fake.get();
    m_tray->setBackend(std::move(fake));
}

void TestCSysTray::cleanup()
{
    // Cleared first, because resetting the tray also destroys the fake that the pointer names.
    m_fake = nullptr;
    m_tray.reset();
}

void TestCSysTray::run(const QStringList& steps)
{
    // Each step makes one tray call: "tip:Hello" sets Hello by dropping the four-character prefix,
    // and "balloon" passes text before title. Any other word fails the test through QFAIL, so a
    // misspelt step cannot pass silently.
    for (const QString& step : steps) {
        if (step == u"in")
            m_tray->setInTray(true);
        else if (step == u"out")
            m_tray->setInTray(false);
        else if (step.startsWith(u"tip:"))
            m_tray->setTrayTip(step.mid(4));
        else if (step == u"icon:red")
            m_tray->setTrayIcon(filledIcon(Qt::red));
        else if (step == u"icon:null")
            m_tray->setTrayIcon(QIcon());
        else if (step == u"icon:text")
            m_tray->setTrayIcon(QIcon(m_textFile.fileName()));
        else if (step == u"balloon")
            m_tray->ShowBalloon(QStringLiteral("text"), QStringLiteral("title"));
        else
            QFAIL(qPrintable(u"unknown step " + step));
    }
}

void TestCSysTray::defaults()
{
    // Before any call, the default tip is stored, the tray is out and no balloon shows. setInTray
    // then adds with that tip and with the tray's own icon, the very same object by cacheKey.
    QCOMPARE(m_tray->trayTip(), QStringLiteral("Telnet Server"));
    QVERIFY(!m_tray->inTray());
    QVERIFY(!m_tray->balloonShowing());
    m_tray->setInTray(true);
    QCOMPARE(m_fake->tip, QStringLiteral("Telnet Server"));
    QVERIFY(!m_fake->icon.isNull());
    QCOMPARE(m_fake->icon.cacheKey(), m_tray->trayIcon().cacheKey());
}

void TestCSysTray::operations_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("inTrayChanges");
    QTest::addColumn<QString>("shownTip");
    QTest::addColumn<bool>("shownIconRed");
    QTest::addColumn<bool>("keptIconRed");

    const QString dflt = QStringLiteral("Telnet Server");
    // row splits steps and calls on spaces; an empty string gives an empty list, meaning no
    // backend call at all.
    auto row = [](const char* name, const QString& steps, const QString& calls, int inTrayChanges,
                  const QString& shownTip, bool shownIconRed, bool keptIconRed) {
        const auto list = [](const QString& text) { return text.split(u' ', Qt::SkipEmptyParts); };
        QTest::newRow(name) << list(steps) << list(calls) << inTrayChanges << shownTip
                            << shownIconRed << keptIconRed;
    };
    // "in in": the second in changes nothing, so the backend sees one add and inTrayChanged fires
    // once.
    row("in twice adds once", u"in in"_s, u"add"_s, 1, dflt, false, false);
    row("out when not in does nothing", u"out"_s, QString(), 0, QString(), false, false);
    // "in out out": add, remove, then nothing for the second out; two changes. The fake's tip
    // keeps what add set, since remove does not touch it.
    row("in then out removes", u"in out out"_s, u"add remove"_s, 2, dflt, false, false);
    // shownTip is empty because the fake gets a tip only through add or setTip, and neither ran.
    row("tip out of tray is stored", u"tip:Hello"_s, QString(), 0, QString(), false, false);
    row("stored tip used on add", u"tip:Hello in"_s, u"add"_s, 1, u"Hello"_s, false, false);
    row("tip in tray modifies", u"in tip:Hello"_s, u"add tip"_s, 1, u"Hello"_s, false, false);
    row("icon out of tray is stored", u"icon:red"_s, QString(), 0, QString(), false, true);
    row("stored icon used on add", u"icon:red in"_s, u"add"_s, 1, dflt, true, true);
    row("icon in tray modifies", u"in icon:red"_s, u"add icon"_s, 1, dflt, true, true);
    // A null icon, or one from a file that is no picture, sends no icon call and leaves the red
    // icon both kept and shown.
    row("null icon keeps the old", u"icon:red in icon:null"_s, u"add"_s, 1, dflt, true, true);
    row("non-picture keeps the old", u"icon:red in icon:text"_s, u"add"_s, 1, dflt, true, true);
    // Out of the tray, a balloon reaches the backend not at all.
    row("balloon out of tray not sent", u"balloon"_s, QString(), 0, QString(), false, false);
    row("balloon in tray sent", u"in balloon"_s, u"add balloon"_s, 1, dflt, false, false);
}

void TestCSysTray::operations()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, calls);
    QFETCH(int, inTrayChanges);
    QFETCH(QString, shownTip);
    QFETCH(bool, shownIconRed);
    QFETCH(bool, keptIconRed);

    QSignalSpy changes(m_tray.get(), &cSysTray::inTrayChanged);
    run(steps);
    QCOMPARE(m_fake->calls, calls);
    QCOMPARE(changes.size(), inTrayChanges);
    QCOMPARE(m_fake->tip, shownTip);
    // The fake's icon stays null when add never ran; then only the kept icon is checked.
    if (!m_fake->icon.isNull())
        QCOMPARE(centre(m_fake->icon) == QColor(Qt::red).rgb(), shownIconRed);
    // In rows with keptIconRed false, the kept icon is the default, whose centre is not red.
    QCOMPARE(centre(m_tray->trayIcon()) == QColor(Qt::red).rgb(), keptIconRed);
}

void TestCSysTray::textsAreCut_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("shownLength");

    // The tip is cut to 127 characters, the balloon title to 63 and the text to 255, only on the
    // way to the backend: trayTip still returns the full text. For example, 128 and 400 characters
    // both give 127.
    QTest::newRow("tip 127") << u"tip"_s << 127 << 127;
    QTest::newRow("tip 128") << u"tip"_s << 128 << 127;
    QTest::newRow("tip 400") << u"tip"_s << 400 << 127;
    QTest::newRow("title 63") << u"title"_s << 63 << 63;
    QTest::newRow("title 64") << u"title"_s << 64 << 63;
    QTest::newRow("text 255") << u"text"_s << 255 << 255;
    QTest::newRow("text 256") << u"text"_s << 256 << 255;
}

void TestCSysTray::textsAreCut()
{
    QFETCH(QString, field);
    QFETCH(int, length);
    QFETCH(int, shownLength);

    QString text;
    // The letters cycle a to z, so a cut in the wrong place shows as a different string, not only
    // a different length.
    for (int i = 0; i < length; ++i)
        text.append(QChar(u'a' + i % 26));
    m_tray->setInTray(true);
    QString shown;
    if (field == u"tip") {
        m_tray->setTrayTip(text);
        shown = m_fake->tip;
        QCOMPARE(m_tray->trayTip(), text);
    } else {
        // Only the field under test is long; the other one is the single letter t, well under any
        // limit.
        m_tray->ShowBalloon(field == u"text" ? text : u"t"_s, field == u"title" ? text : u"t"_s);
        QCOMPARE(m_fake->balloons.size(), 1);
        shown = field == u"title" ? m_fake->balloons.at(0).title : m_fake->balloons.at(0).text;
    }
    QCOMPARE(shown, text.left(shownLength));
}

void TestCSysTray::clicks_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<QStringList>("events");

    // Trigger gives a press and a release of button 1, and Context the same with button 2.
    // DoubleClick gives one dbl with button 1, and each uses id 0. Middle and unknown clicks raise
    // nothing.
    QTest::newRow("left") << int(QSystemTrayIcon::Trigger)
                          << QStringList{u"down 1 0"_s, u"up 1 0"_s};
    QTest::newRow("right") << int(QSystemTrayIcon::Context)
                           << QStringList{u"down 2 0"_s, u"up 2 0"_s};
    QTest::newRow("double") << int(QSystemTrayIcon::DoubleClick) << QStringList{u"dbl 1 0"_s};
    QTest::newRow("middle") << int(QSystemTrayIcon::MiddleClick) << QStringList{};
    QTest::newRow("unknown") << int(QSystemTrayIcon::Unknown) << QStringList{};
}

void TestCSysTray::clicks()
{
    QFETCH(int, reason);
    QFETCH(QStringList, events);

    QStringList raised;
    // Makes one slot per signal that records its name, button and id as a single line, so the
    // order and the values are compared together.
    auto record = [&raised](const char* name) {
        return [&raised, name](int button, int id) {
            raised << QStringLiteral("%1 %2 %3").arg(QLatin1String(name)).arg(button).arg(id);
        };
    };
    connect(m_tray.get(), &cSysTray::MouseDown, this, record("down"));
    connect(m_tray.get(), &cSysTray::MouseUp, this, record("up"));
    connect(m_tray.get(), &cSysTray::MouseDblClick, this, record("dbl"));
    m_tray->setInTray(true);
    m_fake->click(QSystemTrayIcon::ActivationReason(reason));
    QCOMPARE(raised, events);
}

void TestCSysTray::balloon_data()
{
    QTest::addColumn<int>("showTimer");
    QTest::addColumn<bool>("showOnce");
    QTest::addColumn<bool>("clickBalloon");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<bool>("cleared");
    QTest::addColumn<bool>("stillShowing");
    QTest::addColumn<int>("balloonsForTwoCalls");

    // The values follow the column order above. A timer of 0 or below returns at once and passes
    // 10000 ms to the backend. A timer of 5 blocks for about 5 s (4900 to 6500 ms), passes 5000
    // ms, then clears the balloon. A click during the wait ends it early and leaves no balloon
    // showing.
    QTest::newRow("timer 0 returns at once")
        << 0 << false << false << 0 << 500 << 10000 << false << true << 2;
    QTest::newRow("negative timer returns at once")
        << -3 << false << false << 0 << 500 << 10000 << false << true << 2;
    QTest::newRow("timer 5 waits and clears")
        << 5 << false << false << 4900 << 6500 << 5000 << true << true << 2;
    QTest::newRow("clicked balloon ends the wait")
        << 5 << false << true << 0 << 1000 << 5000 << false << false << 2;
    // With showOnce set, the second call shows nothing, so two calls give one balloon.
    QTest::newRow("once shows only once")
        << 0 << true << false << 0 << 500 << 10000 << false << true << 1;
}

void TestCSysTray::balloon()
{
    QFETCH(int, showTimer);
    QFETCH(bool, showOnce);
    QFETCH(bool, clickBalloon);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);
    QFETCH(int, timeoutMs);
    QFETCH(bool, cleared);
    QFETCH(bool, stillShowing);
    QFETCH(int, balloonsForTwoCalls);

    m_tray->setInTray(true);
    // The click is queued on the event loop, which only runs while ShowBalloon waits, so it can
    // end a timed wait early.
    m_fake->clickBalloonSoon = clickBalloon;
    QElapsedTimer clock;
    clock.start();
    m_tray->ShowBalloon(u"text"_s, u"title"_s, showTimer, showOnce);
    const qint64 elapsed = clock.elapsed();
    // The elapsed time shows whether ShowBalloon blocked; the bounds leave room for a slow
    // machine.
    QVERIFY2(elapsed >= minMs && elapsed <= maxMs, qPrintable(QString::number(elapsed)));
    QCOMPARE(m_fake->balloons.size(), 1);
    QCOMPARE(m_fake->balloons.at(0).title, u"title"_s);
    QCOMPARE(m_fake->balloons.at(0).text, u"text"_s);
    QCOMPARE(m_fake->balloons.at(0).timeoutMs, timeoutMs);
    QCOMPARE(m_fake->calls.contains(u"clear"_s), cleared);
    QCOMPARE(m_tray->balloonShowing(), stillShowing);

    // The second call is clicked at once and its timer is 1 s at most, so it never waits long;
    // only the count of balloons matters then.
    m_fake->clickBalloonSoon = true;
    m_tray->ShowBalloon(u"text"_s, u"title"_s, showTimer > 0 ? 1 : 0, showOnce);
    QCOMPARE(m_fake->balloons.size(), balloonsForTwoCalls);
}

QTEST_MAIN(TestCSysTray)
#include "test_csystray.moc"
