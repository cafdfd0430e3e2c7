/*
 * Builds and runs the modal "Journal Entry" dialog. The controls are placed in twips on a client
 * area of fixed size. The constructor builds them, then runs Form_Load for the colours, icon and
 * hand pointer. The caller sets journalId, editedEntryId and the save button's caption before
 * showing the dialog, and the caption alone decides whether saving adds or updates. After storing,
 * the dialog asks the main window to relist the journal and then accepts. Each handler runs its
 * steps under a guard that reports errors through the main window's prompts, with this dialog as
 * parent.
 */
#include "gui/entries/form3.h"

#include "core/common/appinfo.h"
#include "gui/mainwindow/form1.h"
#include "gui/common/pointerfeedback.h"
#include "gui/common/prompts.h"
#include "gui/common/windowservices.h"
#include "core/store/journalstore.h"
#include "core/store/textforms.h"

#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>

namespace {
// The client area in twips; buildControls converts 7080 x 3060 to pixels for this dialog.
constexpr int kClientWidthTwips = 7080;
constexpr int kClientHeightTwips = 3060;

// The control is parented to the container so Qt deletes it with the dialog. It is named for
// lookup and placed in twips like the other controls.
template <typename Control>
Control* makeControl(QWidget* container, const char* name, int left, int top, int width, int height)
{
    auto* control = new Control(container);
    control->setObjectName(QString::fromLatin1(name));
    placeInTwips(control, left, top, width, height);
    return control;
}
} // namespace

Form3::Form3(Form1& mainWindow)
    : QDialog(&mainWindow,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint)
    , m_mainWindow(mainWindow)
    , m_pointer(this)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Journal Entry"));
    setModal(true);
    buildControls();
    Form_Load();
    installPointerFeedback(*this);
}

void Form3::buildControls()
{
    // The 9-point design font applies to the whole dialog; only the two buttons are given 11.25
    // below.
    setFont(designFont(9));
    setFixedSize(twipsToPixels(kClientWidthTwips, this), twipsToPixels(kClientHeightTwips, this));
    const TextForms& forms = TextForms::system();

    Label1 = makeControl<QLabel>(this, "Label1", 120, 195, 435, 225);
    Label1->setText(QStringLiteral("Date:"));
    DateTimePicker1 = makeControl<QDateEdit>(this, "DateTimePicker1", 720, 120, 1455, 375);
    DateTimePicker1->setDisplayFormat(forms.dateFormat());
    DateTimePicker1->setCalendarPopup(true);
    DateTimePicker1->setDate(QDate::currentDate());
    Label3 = makeControl<QLabel>(this, "Label3", 2400, 195, 465, 225);
    Label3->setText(QStringLiteral("Time:"));
    DateTimePicker2 = makeControl<QTimeEdit>(this, "DateTimePicker2", 3000, 120, 1455, 375);
    DateTimePicker2->setDisplayFormat(forms.timeFormat());
    DateTimePicker2->setTime(QTime::currentTime());
    Label2 = makeControl<QLabel>(this, "Label2", 120, 600, 480, 225);
    Label2->setText(QStringLiteral("Entry:"));
    Text1 = makeControl<MultiLineTextBox>(this, "Text1", 720, 600, 6240, 1815);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setTabChangesFocus(true);
    PushButton1 = makeControl<QPushButton>(this, "PushButton1", 2760, 2520, 2055, 405);
    PushButton1->setText(QStringLiteral("Add"));
    PushButton2 = makeControl<QPushButton>(this, "PushButton2", 4920, 2520, 2040, 405);
    PushButton2->setText(QStringLiteral("Cancel"));
    for (QPushButton* button : {PushButton1, PushButton2}) {
        button->setFont(designFont(11.25));
        // With autoDefault off and no default button, Enter clicks neither button. A click or
        // Space is needed to save or cancel.
        button->setAutoDefault(false);
    }

    // The buddies tie each label to its control, and the accessible names repeat the labels' words
    // for screen readers.
    Label1->setBuddy(DateTimePicker1);
    Label3->setBuddy(DateTimePicker2);
    Label2->setBuddy(Text1);
    DateTimePicker1->setAccessibleName(Label1->text());
    DateTimePicker2->setAccessibleName(Label3->text());
    Text1->setAccessibleName(Label2->text());
    // The tab order follows the layout: date, time, text, then Add and Cancel.
    setTabOrder(DateTimePicker1, DateTimePicker2);
    setTabOrder(DateTimePicker2, Text1);
    setTabOrder(Text1, PushButton1);
    setTabOrder(PushButton1, PushButton2);

    connect(PushButton1, &QPushButton::clicked, this, [this] { PushButton1_Click(); });
    connect(PushButton2, &QPushButton::clicked, this, [this] { PushButton2_Click(); });
}

// Errors are reported through the main window's prompts, with this dialog as the parent of the
// report.
ProcedureGuard Form3::guard(const QString& location)
{
    return errorReportGuard(m_mainWindow.prompts(), this, location);
}

void Form3::Form_Load()
{
    ProcedureGuard g = guard(QStringLiteral("Form3.Form_Load"));
    g.step(100, [&] { applySystemColors(this); });
    g.step(102, [&] { setWindowIcon(applicationIcon()); });
    g.step(104, [&] { loadHandPointer(m_pointer, m_mainWindow.programFolder()); });
}

void Form3::PushButton1_Click()
{
    ProcedureGuard g = guard(QStringLiteral("Form3.PushButton1_Click"));
    const QString entry = Text1->text();
    // An empty entry does nothing: no message is shown, nothing is stored and the dialog stays
    // open.
    if (entry.isEmpty())
        return;
    // A non-empty result is a message about why the text cannot be stored, naming it "The entry".
    // Nothing is saved, and focus returns to the text.
    const QString problem = JournalStore::unstorableText(entry, QStringLiteral("The entry"));
    if (!problem.isEmpty()) {
        m_mainWindow.prompts().messageBox(this, problem, MessageStyle::OkOnly, QString());
        Text1->setFocus();
        return;
    }
    const QString isoDate = TextForms::isoDate(DateTimePicker1->date());
    const QString isoTime = TextForms::isoTime(DateTimePicker2->time());
    g.step(104, [&] {
        JournalStore& store = m_mainWindow.dbConnection();
        // The caption picks the mode. Any caption other than "Add" updates, and updateEntry takes
        // no date, so the date picker is ignored when updating.
        if (PushButton1->text() == u"Add")
            store.insertEntry(journalId, isoDate, isoTime, entry);
        else
            store.updateEntry(editedEntryId, journalId, isoTime, entry);
    });
    // The list is reloaded before accept, so the main window shows the change by the time the
    // dialog closes.
    g.step(106, [&] { m_mainWindow.listJournalEntries(); });
    g.step(108, [&] { accept(); });
}

void Form3::PushButton2_Click()
{
    ProcedureGuard g = guard(QStringLiteral("Form3.PushButton2_Click"));
    g.step(100, [&] { reject(); });
}
