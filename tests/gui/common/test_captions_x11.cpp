// The captions as the window system shows them: the title X11 carries on each
// window (_NET_WM_NAME), read with xprop. Runs under x11session.sh.
#include "core/common/failure.h"
#include "gui/entries/entrydialog.h"
#include "gui/journals/newjournaldialog.h"
#include "support/fixture.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

namespace {

// The window's title as X11 has it, once the window has one.
QString x11Title(QWidget* window)
{
    // Polls for up to five seconds, because the title can reach X11 some time after the window is
    // shown.
    const QDeadlineTimer deadline(5000);
    // Matches xprop's line for a UTF-8 title and captures the text between the quotes; any other
    // output is polled again.
    static const QRegularExpression quoted(QStringLiteral("^_NET_WM_NAME\\(UTF8_STRING\\) = \"(.*)\"$"));
    while (!deadline.hasExpired()) {
        // Pending events are handled before each read so that title changes reach the X server.
        QCoreApplication::processEvents();
        QProcess xprop;
        // winId gives the native X window id that xprop's -id option takes.
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"),
                                              QString::number(window->winId()),
                                              QStringLiteral("_NET_WM_NAME")});
        // Each xprop run may itself wait up to five seconds, so the whole loop can outlast the
        // deadline.
        xprop.waitForFinished(5000);
        const QString line = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
        const QRegularExpressionMatch match = quoted.match(line);
        if (match.hasMatch())
            return match.captured(1);
        QTest::qWait(50);
    }
    // A fixed text that no expected title equals, so a window that never got a title fails the
    // comparison with a readable value.
    return QStringLiteral("(no title)");
}

// Reads the title of the modal window that `open` shows, then closes it.
QString titleOfModal(const std::function<void()>& open)
{
    QString title;
    // Queued before open(), which blocks; the timer then runs in the modal's event loop, reads its
    // title and closes it so that open() returns.
    QTimer::singleShot(0, [&title] {
        QWidget* modal = QApplication::activeModalWidget();
        // With no modal window up, the title stays empty.
        if (!modal)
            return;
        title = x11Title(modal);
        modal->close();
    });
    open();
    return title;
}

} // namespace

class TestCaptionsX11 : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The titles are read from the X server, so the test is skipped on any Qt platform other
        // than xcb.
        if (QGuiApplication::platformName() != u"xcb")
            QSKIP("needs an X server: run by tests/support/x11session.sh");
        isolateRuntimeDir();
    }

    void titleAsX11ShowsIt_data()
    {
        // Each row names the window to open and the title X11 must show for it; "Form3 update"
        // opens the entry dialog in Update mode.
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("title");
        QTest::newRow("main window") << QStringLiteral("Form1") << QStringLiteral("Quillvane");
        QTest::newRow("new journal") << QStringLiteral("Form2") << QStringLiteral("Add New Journal");
        QTest::newRow("new entry") << QStringLiteral("Form3") << QStringLiteral("Journal Entry");
        QTest::newRow("edited entry") << QStringLiteral("Form3 update")
                                      << QStringLiteral("Update Entry");
        QTest::newRow("message box") << QStringLiteral("message") << QStringLiteral("Quillvane");
        QTest::newRow("error report") << QStringLiteral("error report")
                                      << QStringLiteral("Application Error");
        QTest::newRow("input box") << QStringLiteral("input") << QStringLiteral("Rename Journal");
    }

    void titleAsX11ShowsIt()
    {
        QFETCH(QString, window);
        QFETCH(QString, title);
        JournalFolder folder;
        LoadedMainWindow main(folder);
        QVERIFY(main.loaded);
        QVERIFY(QTest::qWaitForWindowExposed(&main.form()));
        const CommandContext& context = main.form().context();
        // A widget-based prompt set of its own shows the message, error and input boxes.
        WidgetPrompts prompts;
        QString shown;
        if (window == u"Form1") {
            shown = x11Title(&main.form());
        } else if (window == u"Form2") {
            NewJournalDialog dialog(context);
            shown = titleOfModal([&] { dialog.exec(); });
        } else if (window.startsWith(u"Form3")) {
            EntryDialog dialog(context, window == u"Form3" ? EntryDialog::Mode::Add
                                                            : EntryDialog::Mode::Update);
            shown = titleOfModal([&] { dialog.exec(); });
        } else if (window == u"message") {
            shown = titleOfModal([&] {
                prompts.messageBox(&main.form(), QStringLiteral("Done."), MessageStyle::OkOnly,
                                   QString());
            });
        } else if (window == u"error report") {
            shown = titleOfModal([&] {
                // The step throws, so the guard shows its error report through these prompts, and
                // the report's caption is compared.
                ProcedureGuard g = errorReportGuard(prompts, &main.form(),
                                                    QStringLiteral("Form1.PushButton7_Click"));
                g.step(100, [] { throw ProcedureFailure(QStringLiteral("failed")); });
            });
        } else {
            shown = titleOfModal([&] {
                prompts.inputBox(&main.form(), QStringLiteral("Rename [Diary] to :"),
                                 QStringLiteral("Rename Journal"), QString());
            });
        }
        QCOMPARE(shown, title);
    }
};

QTEST_MAIN(TestCaptionsX11)
#include "test_captions_x11.moc"
