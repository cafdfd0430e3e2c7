/*
 * Tests the Markdown view on its own and as the main window's rendered pane. The pane is toggled
 * by an action and must leave the stored text unchanged. WatchedView records every resource the
 * document requests, so the tests can check that remote images are never fetched while local ones
 * are. OpenedLinks stands in for the browser as the https URL handler, recording each URL a click
 * hands to QDesktopServices.
 */
#include "gui/common/windowservices.h"
#include "gui/entries/markdownview.h"
#include "support/fixture.h"

#include <QAction>
#include <QDesktopServices>
#include <QImage>
#include <QTest>
#include <QTextBlock>
#include <QTextFragment>

namespace {
// Records what would have been opened in the browser.
class OpenedLinks : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // setUrlHandler calls this by slot name, so it must stay a slot named open taking a QUrl.
    void open(const QUrl& url) { opened.append(url); }
};

// Counts the resources the document asks its view for, by URL.
class WatchedView : public MarkdownView {
public:
    QList<QUrl> asked;
    // Records the request, then leaves the answer to MarkdownView's own loadResource.
    QVariant loadResource(int type, const QUrl& name) override
    {
        asked.append(name);
        return MarkdownView::loadResource(type, name);
    }
};
} // namespace

class TestMarkdownPane : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateRuntimeDir(); }

    void paneRendersAndTheStoredTextStays()
    {
        JournalFolder folder;
        const qint64 diary = folder.addJournal(QStringLiteral("Diary"));
        const QString text = QStringLiteral("# Title\n\nSome **bold** words\n\n- one\n- two");
        folder.addEntry(diary, QStringLiteral("2021-03-04"), QStringLiteral("09:15:00"), text);
        LoadedMainWindow main(folder);
        main.openJournal(0, QString());
        main.clickLine(0);
        auto* rendered = main.form().findChild<MarkdownView*>(QStringLiteral("entryRendered"));
        QVERIFY(rendered->isHidden());
        // The same action shows the rendered view in place of txtJournal, and triggering it again
        // switches back.
        main.form().findChild<QAction*>(QStringLiteral("actionRenderedPane"))->trigger();
        QVERIFY(rendered->isVisible());
        QVERIFY(main->txtJournal->isHidden());
        // The rendered text drops the Markdown markers. Its first block is the time line, so the
        // heading is block 1.
        QCOMPARE(rendered->toPlainText(),
                 QStringLiteral("9:15:00 AM\nTitle\nSome bold words\none\ntwo"));
        QCOMPARE(rendered->document()->findBlockByNumber(1).blockFormat().headingLevel(), 1);
        // As written, the pane and the file hold the text unchanged.
        QCOMPARE(main->paneText(), u"9:15:00 AM\r\n" + text + u"\r\n\r\n");
        QCOMPARE(folder.rows(QStringLiteral("SELECT entry FROM Entries")), QStringList{text});
        main.form().findChild<QAction*>(QStringLiteral("actionRenderedPane"))->trigger();
        QVERIFY(rendered->isHidden());
        QVERIFY(main->txtJournal->isVisible());
    }

    void remoteImageIsNeverAskedFor()
    {
        QTemporaryDir dir;
        const QString picture = dir.filePath(QStringLiteral("pic.png"));
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(picture));
        WatchedView view;
        const QUrl remote(QStringLiteral("https://example.invalid/track.png"));
        const QUrl local = QUrl::fromLocalFile(picture);
        view.setMarkdownText(
            QStringLiteral("![a](%1) and ![b](%2)").arg(remote.toString(), local.toString()));
        view.resize(300, 200);
        // Grabbing paints the view, which lays out the document so its images are requested.
        view.grab();
        QVERIFY(view.asked.contains(local));
        // The remote image is neither held by the document nor returned when asked for directly,
        // while the local file loads.
        QVERIFY(view.document()->resource(QTextDocument::ImageResource, remote).isNull());
        QVERIFY(view.loadResource(QTextDocument::ImageResource, remote).isNull());
        QVERIFY(!view.loadResource(QTextDocument::ImageResource, local).isNull());
    }

    void linkOpensOnlyOnAClick()
    {
        OpenedLinks links;
        // Routes https URLs opened through QDesktopServices to `links`. The handler is unset at
        // the end so it does not outlive `links`.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &links, "open");
        MarkdownView view;
        view.setMarkdownText(QStringLiteral("see [the site](https://example.org/page)"));
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Showing and laying out the view opens no link.
        QCOMPARE(links.opened, QList<QUrl>{});
        QTextCursor onLink = view.document()->find(QStringLiteral("the site"));
        // Two characters into the link text, so the click point falls inside the anchor.
        onLink.setPosition(onLink.selectionStart() + 2);
        const QRect link = view.cursorRect(onLink);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, link.center());
        QCOMPARE(links.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/page"))});
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
};

QTEST_MAIN(TestMarkdownPane)
#include "test_markdownpane.moc"
