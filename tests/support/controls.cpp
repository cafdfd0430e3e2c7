/*
 * Finds the program's controls by object name and drives them with QTest's synthesized mouse and
 * key events, so each action goes through the same event handling a user's would. The control
 * structs look up every named widget in their constructors, and a missing name stops the whole
 * run. The dialog helpers act on the current modal widget, usually from a zero-delay timer queued
 * before the click that opens it, because that click does not return until the dialog closes.
 */
#include "support/controls.h"

#include "core/entries/entrylistmodel.h"
#include "gui/common/windowservices.h"
#include "gui/entries/entrydialog.h"
#include "gui/journals/newjournaldialog.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/tray/csystray.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTreeView>

QObject* designControl(const QObject& window, const char* name)
{
    // findChild searches all descendants and takes the first object with that name.
    QObject* control = window.findChild<QObject*>(QString::fromLatin1(name));
    // qFatal ends the whole test process, not just the current test.
    if (!control)
        qFatal("%s has no control named %s", qPrintable(window.objectName()), name);
    return control;
}

void click(QPushButton* button)
{
    // The click lands at the button's centre.
    QTest::mouseClick(button, Qt::LeftButton);
}

void chooseItem(QComboBox* box, int index)
{
    // setCurrentIndex alone never emits activated. Emitting it reproduces a user's choice even
    // when the same index is chosen again.
    box->setCurrentIndex(index);
    emit box->activated(index);
}

void clickRow(QTreeView* view, int row)
{
    // The row must exist: an invalid index gives an empty rectangle and a click at its corner.
    const QModelIndex index = view->model()->index(row, 0);
    view->scrollTo(index);
    // Near the top of the line: a line of a long multi-line text can be taller
    // than the list.
    const QRect line = view->visualRect(index);
    // 4 px in from the left and at most 6 px down. For example, a 40 px line is clicked at top+6
    // and a 10 px line at top+5.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      QPoint(line.left() + 4, line.top() + qMin(line.height() / 2, 6)));
}

void clickEmptyArea(QTreeView* view)
{
    // 2 px above the viewport's bottom, which is empty only when the rows end higher up.
    const QPoint belowRows(view->viewport()->width() / 2, view->viewport()->height() - 2);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, belowRows);
}

QWidget* shownDialog(const char* designName)
{
    QWidget* modal = QApplication::activeModalWidget();
    // Null when no modal widget is up or when the topmost one has another name.
    return modal && modal->objectName() == QLatin1StringView(designName) ? modal : nullptr;
}

// Each control is cast unchecked to the given type, so the right name on a widget of another type
// would go unnoticed here.
MainWindowControls::MainWindowControls(QWidget& window)
    : Frame1(designControl<QGroupBox>(window, "Frame1"))
    , Frame2(designControl<QGroupBox>(window, "Frame2"))
    , Frame3(designControl<QGroupBox>(window, "Frame3"))
    , Frame4(designControl<QGroupBox>(window, "Frame4"))
    , Label1(designControl<QLabel>(window, "Label1"))
    , Label2(designControl<QLabel>(window, "Label2"))
    , Combo1(designControl<QComboBox>(window, "Combo1"))
    , Text1(designControl<QLineEdit>(window, "Text1"))
    , Text2(designControl<QLineEdit>(window, "Text2"))
    , PushButton1(designControl<QPushButton>(window, "PushButton1"))
    , PushButton2(designControl<QPushButton>(window, "PushButton2"))
    , PushButton3(designControl<QPushButton>(window, "PushButton3"))
    , PushButton4(designControl<QPushButton>(window, "PushButton4"))
    , PushButton5(designControl<QPushButton>(window, "PushButton5"))
    , PushButton6(designControl<QPushButton>(window, "PushButton6"))
    , PushButton7(designControl<QPushButton>(window, "PushButton7"))
    , PushButton8(designControl<QPushButton>(window, "PushButton8"))
    , PushButton9(designControl<QPushButton>(window, "PushButton9"))
    , PushButton10(designControl<QPushButton>(window, "PushButton10"))
    , ListView1(designControl<QTreeView>(window, "ListView1"))
    , txtJournal(designControl<MultiLineTextBox>(window, "txtJournal"))
    , cSysTray1(designControl<cSysTray>(window, "cSysTray1"))
    , m_window(&window)
{
}

EntryListModel& MainWindowControls::entryList() const
{
    // Assumes the view's model is the EntryListModel itself, with no proxy in between.
    return *static_cast<EntryListModel*>(ListView1->model());
}

QString MainWindowControls::paneText() const
{
    return txtJournal->text();
}

WindowPointer& MainWindowControls::mousePointer() const
{
    // The window given to the constructor must really be a MainWindow; the cast is unchecked.
    return static_cast<MainWindow*>(m_window)->mousePointer();
}

NewJournalControls::NewJournalControls(QWidget& dialog)
    : window(qobject_cast<NewJournalDialog*>(&dialog))
    , Label1(designControl<QLabel>(dialog, "Label1"))
    , Label2(designControl<QLabel>(dialog, "Label2"))
    , Label3(designControl<QLabel>(dialog, "Label3"))
    , Text1(designControl<QLineEdit>(dialog, "Text1"))
    , Text2(designControl<QLineEdit>(dialog, "Text2"))
    , Text3(designControl<QLineEdit>(dialog, "Text3"))
    , PushButton1(designControl<QPushButton>(dialog, "PushButton1"))
    , PushButton2(designControl<QPushButton>(dialog, "PushButton2"))
{
}

EntryDialogControls::EntryDialogControls(QWidget& dialog)
    : window(qobject_cast<EntryDialog*>(&dialog))
    , Label1(designControl<QLabel>(dialog, "Label1"))
    , Label2(designControl<QLabel>(dialog, "Label2"))
    , Label3(designControl<QLabel>(dialog, "Label3"))
    , DateTimePicker1(designControl<QDateEdit>(dialog, "DateTimePicker1"))
    , DateTimePicker2(designControl<QTimeEdit>(dialog, "DateTimePicker2"))
    , Text1(designControl<MultiLineTextBox>(dialog, "Text1"))
    , PushButton1(designControl<QPushButton>(dialog, "PushButton1"))
    , PushButton2(designControl<QPushButton>(dialog, "PushButton2"))
{
}

void saveEntryWith(QPushButton* button, const QDate& date, const QTime& time, const QString& text)
{
    // Queued before the click, so it fills the dialog inside the modal loop that the click starts.
    whenDialogShown<EntryDialogControls>("Form3", [=](EntryDialogControls& dialog) {
        dialog.DateTimePicker1->setDate(date);
        dialog.DateTimePicker2->setTime(time);
        dialog.Text1->setText(text);
        click(dialog.PushButton1);
    });
    click(button);
}

void typeFileName(QFileDialog& dialog, const QString& name)
{
    // The name box is looked up by the object name fileNameEdit, so this works only with Qt's
    // widget-based file dialog.
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!edit)
        qFatal("the file dialog has no name box");
    // Cleared first so the typed name does not join any text already there.
    edit->clear();
    QTest::keyClicks(edit, name);
    QTest::keyClick(edit, Qt::Key_Return);
}

void screenshot(QWidget* widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("QUILLVANE_SCREENSHOTS");
    // Unset or empty means no picture. The format follows the name's suffix, and a failed save
    // fails the current test.
    if (!folder.isEmpty())
        QVERIFY(widget->grab().save(folder + u'/' + name));
}
