/*
 * Tests the text of a procedure's error report, the guard that runs numbered steps, the shortening
 * of a product name into the application title, and the real message box shown for each style.
 * procedureErrorText builds the report. ProcedureGuard passes each failed step's report to its
 * callback and carries on with the next step. WidgetPrompts shows a QMessageBox that a zero-delay
 * timer inspects and answers by its default button.
 */
#include "core/common/appinfo.h"
#include "core/common/errorreport.h"
#include "core/common/failure.h"
#include "core/common/procedureguard.h"
#include "gui/common/prompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

class TestErrorReport : public QObject {
    Q_OBJECT

private slots:
    void reportText()
    {
        // The report is the message, a CRLF, a location naming the procedure and the step number,
        // two bare carriage returns, then a fixed closing request.
        const QString text = procedureErrorText(QStringLiteral("no such table: Entries"),
                                                QStringLiteral("Form1.listJournals"), 104);
        QCOMPARE(text,
                 QStringLiteral("no such table: Entries\r\n"
                                "in Inkwarden2021/08/31.Form1.listJournals at line 104\r\r"
                                "Please email screenshot of this message to "
                                "support@quillvane.org"));
        // The counts check that only the first break is CRLF and that the other two carriage
        // returns have no line feed.
        QCOMPARE(text.count(QStringLiteral("\r\n")), 1);
        QCOMPARE(text.count(u'\r'), 3);
    }

    void guardReportsEachFailedStepAndGoesOn()
    {
        QStringList reports;
        QStringList ran;
        ProcedureGuard guard(QStringLiteral("Form1.PushButton7_Click"),
                             [&](const QString& text) { reports.append(text); });
        // step returns false when its body throws and true when it ends normally; in both cases
        // the guard goes on to later steps.
        QVERIFY(!guard.step(100, [&] { throw ProcedureFailure(QStringLiteral("first")); }));
        QVERIFY(guard.step(102, [&] { ran.append(QStringLiteral("second")); }));
        // A standard exception is reported like a ProcedureFailure, with its message text first.
        QVERIFY(!guard.step(104, [&] { throw std::runtime_error("third"); }));
        QCOMPARE(ran, QStringList{QStringLiteral("second")});
        QCOMPARE(reports.size(), 2);
        QVERIFY(reports.at(0).startsWith(
            u"first\r\nin Inkwarden2021/08/31.Form1.PushButton7_Click at line 100\r\r"));
        QVERIFY(reports.at(1).startsWith(u"third\r\n"));
        QVERIFY(reports.at(1).contains(u" at line 104\r\r"));
    }

    void appTitle_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("title");
        // A single word is kept and otherwise the last word goes; in the third row the
        // 50-character name drops "Iota" to reach 45, still over 40, then drops "Theta" to reach
        // 39.
        QTest::newRow("one word stays")
            << QStringLiteral("Quillvane") << QStringLiteral("Quillvane");
        QTest::newRow("last word goes")
            << QStringLiteral("Quillvane Journal 2") << QStringLiteral("Quillvane Journal");
        QTest::newRow("cut to 40 or fewer")
            << QStringLiteral("Alpha Beta Gamma Delta Epsilon Zeta Eta Theta Iota")
            << QStringLiteral("Alpha Beta Gamma Delta Epsilon Zeta Eta");
    }

    void appTitle()
    {
        QFETCH(QString, product);
        QFETCH(QString, title);
        QCOMPARE(appTitleFrom(product), title);
    }

    void messageBoxStyles_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("defaultButton");
        // Each row pairs a style code with the icon, the buttons and the default button the box
        // must show.
        QTest::newRow("0") << 0 << int(QMessageBox::NoIcon) << QStringList{QStringLiteral("OK")}
                           << QStringLiteral("OK");
        QTest::newRow("4") << 4 << int(QMessageBox::NoIcon)
                           << QStringList{QStringLiteral("Yes"), QStringLiteral("No")}
                           << QStringLiteral("Yes");
        QTest::newRow("48") << 48 << int(QMessageBox::Warning) << QStringList{QStringLiteral("OK")}
                            << QStringLiteral("OK");
    }

    // The real box of each style, shown modally and answered by its default button.
    void messageBoxStyles()
    {
        QFETCH(int, style);
        QFETCH(int, icon);
        QFETCH(QStringList, buttons);
        QFETCH(QString, defaultButton);
        // The box's caption is the application title set here.
        setApplicationTitle(QStringLiteral("Quillvane"));
        QString caption;
        QString text;
        int shownIcon = -1;
        QStringList shownButtons;
        // Queued before messageBox blocks; it records what the box shows and then clicks its
        // default button, which ends the box.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            caption = box->windowTitle();
            text = box->text();
            shownIcon = box->icon();
            for (QAbstractButton* button : box->buttons())
                shownButtons.append(button->text().remove(u'&'));
            QCOMPARE(box->defaultButton()->text().remove(u'&'), defaultButton);
            box->defaultButton()->click();
        });
        WidgetPrompts prompts;
        const MessageAnswer answer =
            prompts.messageBox(nullptr, QStringLiteral("Done."), MessageStyle(style), QString());
        // Clicking the default button gives Yes for the Yes/No style and Ok for the others.
        QCOMPARE(answer,
                 MessageStyle(style) == MessageStyle::YesNo ? MessageAnswer::Yes
                                                            : MessageAnswer::Ok);
        QCOMPARE(caption, QStringLiteral("Quillvane"));
        QCOMPARE(text, QStringLiteral("Done."));
        QCOMPARE(shownIcon, icon);
        // Both lists are sorted, so the order in which the box lays out its buttons does not
        // matter.
        shownButtons.sort();
        buttons.sort();
        QCOMPARE(shownButtons, buttons);
    }
};

QTEST_MAIN(TestErrorReport)
#include "test_errorreport.moc"
