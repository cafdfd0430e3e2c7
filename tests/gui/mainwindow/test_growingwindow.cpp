/*
 * Checks that the main window opens at its design size and never shrinks below it. Extra room goes
 * to the entry list, the text pane and a side panel. The window size, the list/pane split and the
 * date column width survive a restart, and showing the menu bar grows the window rather than
 * squeezing the layout. Each test clears the stored window settings first, so every window starts
 * from its defaults. The design size is worked out for each window through twipsToPixels.
 */
#include "gui/common/windowservices.h"
#include "support/fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTreeView>

namespace {
// Width and height the form must open at and may not go below, converted for this particular
// window so the comparison uses the same pixels the form does.
QSize designSize(const QWidget& window)
{
    return {twipsToPixels(8040, &window), twipsToPixels(9735, &window)};
}

// How many lines of the list show whole or in part.
int visibleLines(QTreeView* list)
{
    // Asks which row sits at the viewport's bottom-left pixel. A valid index means rows run past
    // the bottom, so that row plus one counts those shown: with row 11 at the bottom, the result
    // is 12. An invalid index means the list ends above the bottom edge, so every row in the model
    // shows.
    const QModelIndex last = list->indexAt(QPoint(1, list->viewport()->height() - 1));
    return last.isValid() ? last.row() + 1 : list->model()->rowCount();
}

void addDays(JournalFolder& folder, qint64 journal, int days)
{
    // Each entry gets the next day after a fixed start, so 60 days give 60 distinct dated lines,
    // more than the list shows at design size.
    const QDate first(2021, 1, 1);
    for (int day = 0; day < days; ++day)
        folder.addEntry(journal, first.addDays(day).toString(Qt::ISODate),
                        QStringLiteral("08:00:00"), QStringLiteral("day %1").arg(day));
}
} // namespace

class TestGrowingWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateRuntimeDir(); }
    // Each test starts as a user whose window was never closed.
    void init()
    {
        // Removes any remembered size, split or column width, including those written when
        // sizePlaceSharesAndColumnsAreRemembered closes its first window.
        QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("quillvane"),
                  QStringLiteral("window"))
            .clear();
    }

    void designSizeIsTheDefaultAndTheLeast()
    {
        JournalFolder folder;
        LoadedMainWindow main(folder);
        QWidget& form = main.form();
        QCOMPARE(form.size(), designSize(form));
        QCOMPARE(form.minimumSize(), designSize(form));
        QVERIFY(form.maximumWidth() > designSize(form).width());
        QVERIFY(form.findChild<QMenuBar*>(QStringLiteral("menuBar"))->isHidden());
        QVERIFY(form.findChild<QWidget*>(QStringLiteral("sidePanel"))->isHidden());
        // A request below the minimum must leave the window exactly at the design size.
        form.resize(100, 100);
        QCOMPARE(form.size(), designSize(form));
    }

    void largerWindowGivesTheRoomToListAndPane()
    {
        JournalFolder folder;
        addDays(folder, folder.addJournal(QStringLiteral("Diary")), 60);
        LoadedMainWindow main(folder);
        main.openJournal(0, QString());
        QWidget& form = main.form();
        const int linesBefore = visibleLines(main->ListView1);
        const QRect listBefore = main->ListView1->geometry();
        const QRect paneBefore = main->txtJournal->geometry();
        const QRect addBefore = main->PushButton3->geometry();

        // Adds 400 by 300 pixels; qWait(0) lets the pending layout work run before any geometry is
        // read.
        form.resize(designSize(form) + QSize(400, 300));
        QTest::qWait(0);

        QVERIFY2(visibleLines(main->ListView1) > linesBefore + 5,
                 qPrintable(QString::number(visibleLines(main->ListView1))));
        const int listGrew = main->ListView1->height() - listBefore.height();
        const int paneGrew = main->txtJournal->height() - paneBefore.height();
        // The 300 extra pixels of height go only to the list and the pane, split evenly at 150
        // each. So the add button under the list moves down exactly 150.
        QCOMPARE(listGrew + paneGrew, 300);
        QCOMPARE(listGrew, 150);
        QCOMPARE(main->PushButton3->geometry(), addBefore.translated(0, 150));
        QCOMPARE(main->Frame1->y(),
                 main->Frame3->geometry().bottom() + 1 + twipsToPixels(75, &form));
        // The side panel shows beside the column, which keeps what is left.
        auto* panel = form.findChild<QWidget*>(QStringLiteral("sidePanel"));
        QVERIFY(panel->isVisible());
        // The panel's right edge plus Frame2's left offset equals the form width, so the panel
        // ends with the same margin Frame2 keeps on the left.
        QCOMPARE(panel->geometry().right() + 1 + main->Frame2->x(), form.width());
        // The list widens by exactly what Frame3 gained over its 7800-twip design width, so the
        // column keeps only what the panel leaves.
        QCOMPARE(main->ListView1->width() - listBefore.width(),
                 main->Frame3->width() - twipsToPixels(7800, &form));
        QVERIFY(main->Frame3->geometry().right() < panel->x());

        // Back at the design size, list and pane geometry must be restored exactly and the panel
        // hidden again, so growing is fully reversible.
        form.resize(designSize(form));
        QTest::qWait(0);
        QCOMPARE(main->ListView1->geometry(), listBefore);
        QCOMPARE(main->txtJournal->geometry(), paneBefore);
        QVERIFY(panel->isHidden());
    }

    void sizePlaceSharesAndColumnsAreRemembered()
    {
        JournalFolder folder;
        QSize size;
        int dateColumn = 0;
        int listHeight = 0;
        {
            LoadedMainWindow first(folder);
            first.form().resize(designSize(first.form()) + QSize(50, 200));
            auto* handle = first.form().findChild<QWidget*>(QStringLiteral("listPaneHandle"));
            QVERIFY(handle->isVisible());
            // Drags the handle 40 pixels down with a press, a hand-built move that carries the
            // held left button, and a release. The list then holds its design height plus 100
            // (half of the 200 extra) plus these 40, which is the 140 checked below.
            QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(5, 2));
            QMouseEvent drag(QEvent::MouseMove, QPointF(5, 42), handle->mapToGlobal(QPointF(5, 42)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(handle, &drag);
            QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(5, 42));
            first->ListView1->header()->resizeSection(0, 123);
            size = first.form().size();
            dateColumn = first->ListView1->header()->sectionSize(0);
            listHeight = first->ListView1->height();
            QCOMPARE(listHeight, twipsToPixels(1695, &first.form()) + 140);
            // Closing this window must store its size, split and column width, because the second
            // window, built on the same folder, has to read them back.
            first.form().close();
        }
        LoadedMainWindow second(folder);
        QCOMPARE(second.form().size(), size);
        QCOMPARE(second->ListView1->header()->sectionSize(0), dateColumn);
        QCOMPARE(second->ListView1->height(), listHeight);
    }

    void menuBarGrowsTheWindowAndKeepsTheDesignArea()
    {
        JournalFolder folder;
        LoadedMainWindow main(folder);
        QWidget& form = main.form();
        const QRect journalFrame = main->Frame2->geometry();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // Alt alone shows the hidden menu bar. The window must then grow by the bar's height and
        // raise its minimum to match. Frame2 keeps its size and only moves down, and the pane
        // keeps its design height.
        QTest::keyClick(main->Combo1, Qt::Key_Alt, Qt::AltModifier);
        auto* bar = form.findChild<QMenuBar*>(QStringLiteral("menuBar"));
        QVERIFY(bar->isVisible());
        QCOMPARE(form.size(), designSize(form) + QSize(0, bar->height()));
        QCOMPARE(form.minimumSize(), form.size());
        QCOMPARE(main->Frame2->geometry(), journalFrame.translated(0, bar->height()));
        QCOMPARE(main->txtJournal->height(), twipsToPixels(2535, &form));
    }
};

QTEST_MAIN(TestGrowingWindow)
#include "test_growingwindow.moc"
