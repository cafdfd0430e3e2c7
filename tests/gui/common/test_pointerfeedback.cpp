/*
 * Checks the pointer shape that each window sets as the mouse moves over its controls, and the
 * hourglass shown during a fill. rules_data lists, per window and control, the shape set before a
 * move and the one expected after it. rules opens the window through open, sets the first shape,
 * moves over the control and reads the window's pointer code. In these rows a move brings the hand
 * over buttons and the arrow over background, frames and text areas, some controls keep what was
 * set, and a set hourglass is never replaced. The last test watches the application override
 * cursor while a journal is filled, including a fill that fails.
 */
#include "gui/entries/entrydialog.h"
#include "gui/journals/newjournaldialog.h"
#include "support/fixture.h"

#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

// One window with pointer feedback, shown alone on the screen; owns it when it
// is a dialog.
struct PointerWindow {
    // The top-level widget that is shown; it points at the owned dialog when there is one,
    // otherwise at the main form.
    QWidget* window = nullptr;
    // The window's own pointer state, whose code is read after the move.
    WindowPointer* pointer = nullptr;
    // Holds the dialog for Form2 and Form3 so it is destroyed with this value; null for Form1.
    std::unique_ptr<QDialog> dialog;
};

class TestPointerFeedback : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void rules_data();
    void rules();
    void hourglassOverEveryControlDuringAFill();

private:
    // Creates and shows the named window; any name other than Form1 or Form2 opens an entry dialog
    // in Add mode.
    PointerWindow open(const QString& name, LoadedMainWindow& main);
};

namespace {

// "Name" is a control by its design name, "Name.viewport" its scrolling area,
// "" the window itself.
QWidget* control(QWidget* window, const QString& name)
{
    // An empty name means the window itself, that is, its background.
    if (name.isEmpty())
        return window;
    // Only the part before the first dot names the child, and any suffix other than ".viewport" is
    // ignored.
    const QString base = name.section(u'.', 0, 0);
    auto* widget = window->findChild<QWidget*>(base);
    if (widget && name.endsWith(u".viewport"))
        return qobject_cast<QAbstractScrollArea*>(widget)->viewport();
    return widget;
}

// Moves the pointer to pos in target's coordinates: through QTest::mouseMove when no button is
// held, otherwise by sending a move event with the left button in its button state straight to
// target.
void move(QWidget* target, QPoint pos, bool buttonHeld)
{
    if (!buttonHeld) {
        QTest::mouseMove(target, pos);
        return;
    }
    QMouseEvent event(QEvent::MouseMove, pos, target->mapToGlobal(pos), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

void TestPointerFeedback::initTestCase()
{
    isolateRuntimeDir();
}

PointerWindow TestPointerFeedback::open(const QString& name, LoadedMainWindow& main)
{
    PointerWindow result;
    if (name == u"Form1") {
        result.window = &main.form();
        result.pointer = &main->mousePointer();
    } else if (name == u"Form2") {
        auto form = std::make_unique<NewJournalDialog>(main.form().context());
        result.pointer = &form->mousePointer();
        result.dialog = std::move(form);
    } else {
        auto form = std::make_unique<EntryDialog>(main.form().context(), EntryDialog::Mode::Add);
        result.pointer = &form->mousePointer();
        result.dialog = std::move(form);
    }
    if (result.dialog)
        result.window = result.dialog.get();
    result.window->show();
    return result;
}

void TestPointerFeedback::rules_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("over");
    QTest::addColumn<bool>("atEdge"); // a point on the left edge rather than the centre
    QTest::addColumn<bool>("buttonHeld");
    QTest::addColumn<PointerShape>("before");
    QTest::addColumn<PointerShape>("after");

    // The three shape codes used for the before and after columns.
    const PointerShape arrow = WindowPointer::Default;
    const PointerShape hand = WindowPointer::Custom;
    const PointerShape hourglass = WindowPointer::Hourglass;
    auto row = [](const char* name, const QString& window, const QString& over, bool atEdge,
                  bool held, PointerShape before, PointerShape after) {
        QTest::newRow(name) << window << over << atEdge << held << before << after;
    };
    row("Form1 button", u"Form1"_s, u"PushButton7"_s, false, false, arrow, hand);
    row("Form1 button in frame 4", u"Form1"_s, u"PushButton9"_s, false, false, arrow, hand);
    row("Form1 button, left button held", u"Form1"_s, u"PushButton3"_s, false, true, arrow, hand);
    // Background rows start from the hand and button rows from the arrow, so every expected change
    // is visible in the code.
    row("Form1 background", u"Form1"_s, QString(), true, false, hand, arrow);
    row("Form1 background, button held", u"Form1"_s, QString(), true, true, hand, arrow);
    row("Form1 frame", u"Form1"_s, u"Frame2"_s, true, false, hand, arrow);
    row("Form1 password box", u"Form1"_s, u"Text1"_s, false, false, hand, arrow);
    row("Form1 entry pane", u"Form1"_s, u"txtJournal.viewport"_s, false, false, hand, arrow);
    row("Form1 entry list", u"Form1"_s, u"ListView1.viewport"_s, false, false, hand, arrow);
    // Rows named "keeps" expect the pointer to stay as it was set.
    row("Form1 journal list keeps", u"Form1"_s, u"Combo1"_s, false, false, hand, hand);
    row("Form1 search box keeps", u"Form1"_s, u"Text2"_s, false, false, hand, hand);
    row("Form1 label keeps", u"Form1"_s, u"Label1"_s, false, false, hand, hand);
    // An hourglass set before the move stays, whatever the control.
    row("Form1 hourglass over button", u"Form1"_s, u"PushButton7"_s, false, false, hourglass,
        hourglass);
    row("Form1 hourglass over background", u"Form1"_s, QString(), true, false, hourglass,
        hourglass);
    row("Form1 hourglass over list", u"Form1"_s, u"ListView1.viewport"_s, false, false, hourglass,
        hourglass);

    row("Form2 button", u"Form2"_s, u"PushButton2"_s, false, false, arrow, hand);
    row("Form2 background", u"Form2"_s, QString(), true, false, hand, arrow);
    row("Form2 name box", u"Form2"_s, u"Text1"_s, false, false, hand, arrow);
    row("Form2 password box", u"Form2"_s, u"Text2"_s, false, false, hand, arrow);
    row("Form2 retype box keeps", u"Form2"_s, u"Text3"_s, false, false, hand, hand);
    row("Form2 hourglass over button", u"Form2"_s, u"PushButton1"_s, false, false, hourglass,
        hourglass);

    row("Form3 button", u"Form3"_s, u"PushButton1"_s, false, false, arrow, hand);
    row("Form3 background", u"Form3"_s, QString(), true, false, hand, arrow);
    row("Form3 entry text", u"Form3"_s, u"Text1.viewport"_s, false, false, hand, arrow);
    row("Form3 date picker keeps", u"Form3"_s, u"DateTimePicker1"_s, false, false, hand, hand);
    row("Form3 hourglass over text", u"Form3"_s, u"Text1.viewport"_s, false, false, hourglass,
        hourglass);
}

void TestPointerFeedback::rules()
{
    QFETCH(QString, window);
    QFETCH(QString, over);
    QFETCH(bool, atEdge);
    QFETCH(bool, buttonHeld);
    QFETCH(PointerShape, before);
    QFETCH(PointerShape, after);

    JournalFolder folder;
    LoadedMainWindow main(folder, false);
    QVERIFY(main.loaded);
    const PointerWindow shown = open(window, main);
    QVERIFY(QTest::qWaitForWindowExposed(shown.window));
    QWidget* target = control(shown.window, over);
    QVERIFY2(target, qPrintable(over));

    // A first move elsewhere, so that the next one is a real move.
    move(shown.window, QPoint(3, 3), false);
    // The shape is set after the first move, so that move cannot change it.
    shown.pointer->set(before);
    // With atEdge the point is four pixels in from the left edge at half the height; otherwise it
    // is the control's centre.
    move(target, atEdge ? QPoint(4, target->height() / 2) : target->rect().center(), buttonHeld);
    // code() is the shape the window last set, which can differ from the cursor Qt actually shows.
    QCOMPARE(shown.pointer->code(), after);
    // No HAND-M.CUR beside the program: the hand code shows the ordinary arrow.
    if (after == WindowPointer::Custom)
        QCOMPARE(shown.window->cursor().shape(), Qt::ArrowCursor);
}

void TestPointerFeedback::hourglassOverEveryControlDuringAFill()
{
    JournalFolder folder;
    const qint64 id = folder.addJournal(u"Diary"_s);
    folder.addEntry(id, u"2021-08-31"_s, u"15:45:12"_s, u"hello"_s);
    LoadedMainWindow main(folder);
    QVERIFY(QTest::qWaitForWindowExposed(&main.form()));
    // Gives BitmapCursor when no override cursor is set, a shape none of the comparisons expects.
    const auto shownNow = [] {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        return cursor ? cursor->shape() : Qt::BitmapCursor;
    };
    // The pointer over a text box, in the fill's event-loop pass: its own
    // I-beam gives way to the hourglass.
    QList<Qt::CursorShape> overTextBox;
    // Queued so it runs in the event-loop pass of the fill that openJournal starts.
    QTimer::singleShot(0, [&] {
        QTest::mouseMove(main->Text2, main->Text2->rect().center());
        // Records the text box's own cursor and then the override cursor in effect over it.
        overTextBox << main->Text2->cursor().shape() << shownNow();
    });
    main.openJournal(0, QString());
    QCOMPARE(overTextBox, (QList<Qt::CursorShape>{Qt::IBeamCursor, Qt::WaitCursor}));
    // No override cursor is left once the fill has ended.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

    // A fill that fails: the report shows under the hourglass, which goes
    // afterwards all the same.
    folder.exec(u"ALTER TABLE Entries RENAME TO Gone"_s);
    QList<Qt::CursorShape> duringReport;
    // whileOpen runs while the fake prompt is open and records the cursor at that moment.
    main.prompts.whileOpen = [&](const FakePrompts::Asked&) { duringReport << shownNow(); };
    main.openJournal(0, QString());
    QCOMPARE(main.prompts.asked.size(), 1);
    QCOMPARE(main.prompts.asked[0].caption, u"Application Error"_s);
    // The report names the procedure that failed.
    QVERIFY(main.prompts.asked[0].text.contains(u"Form1.listJournalEntries"_s));
    QCOMPARE(duringReport, QList<Qt::CursorShape>{Qt::WaitCursor});
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

QTEST_MAIN(TestPointerFeedback)
#include "test_pointerfeedback.moc"
