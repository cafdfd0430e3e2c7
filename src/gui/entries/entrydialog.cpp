#include "gui/entries/entrydialog.h"

#include "core/store/journalstore.h"
#include "core/store/textforms.h"
#include "gui/common/commandcontext.h"
#include "gui/common/dialogsteps.h"
#include "gui/common/pointerfeedback.h"
#include "gui/common/windowservices.h"

#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTimeEdit>

namespace {
constexpr int kClientWidthTwips = 7080;
constexpr int kClientHeightTwips = 3060;

template <typename Control>
Control* makeControl(QWidget* container, const char* name, int left, int top, int width, int height)
{
    auto* control = new Control(container);
    control->setObjectName(QString::fromLatin1(name));
    placeInTwips(control, left, top, width, height);
    return control;
}
} // namespace

EntryDialog::EntryDialog(const CommandContext& context, Mode mode)
    : QDialog(&context.window,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint)
    , m_prompts(context.prompts)
    , m_store(context.store)
    , m_programFolder(context.programFolder)
    , m_mode(mode)
    , m_pointer(this)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(mode == Mode::Add ? QStringLiteral("Journal Entry")
                                     : QStringLiteral("Update Entry"));
    setModal(true);
    buildControls();
    load();
    auto* feedback = new PointerFeedback(*this, m_pointer);
    feedback->hand({m_saveButton, m_cancelButton});
    feedback->background({this});
    feedback->arrow({m_textBox});
}

EntryDialog::~EntryDialog() = default;

void EntryDialog::buildControls()
{
    setFont(designFont(9));
    setFixedSize(twipsToPixels(kClientWidthTwips, this), twipsToPixels(kClientHeightTwips, this));
    const TextForms& forms = TextForms::system();

    m_dateLabel = makeControl<QLabel>(this, "Label1", 120, 195, 435, 225);
    m_dateLabel->setText(QStringLiteral("Date:"));
    m_dateEdit = makeControl<QDateEdit>(this, "DateTimePicker1", 720, 120, 1455, 375);
    m_dateEdit->setDisplayFormat(forms.dateFormat());
    m_dateEdit->setCalendarPopup(true);
    m_dateEdit->setDate(QDate::currentDate());
    m_timeLabel = makeControl<QLabel>(this, "Label3", 2400, 195, 465, 225);
    m_timeLabel->setText(QStringLiteral("Time:"));
    m_timeEdit = makeControl<QTimeEdit>(this, "DateTimePicker2", 3000, 120, 1455, 375);
    m_timeEdit->setDisplayFormat(forms.timeFormat());
    m_timeEdit->setTime(QTime::currentTime());
    m_entryLabel = makeControl<QLabel>(this, "Label2", 120, 600, 480, 225);
    m_entryLabel->setText(QStringLiteral("Entry:"));
    m_textBox = makeControl<MultiLineTextBox>(this, "Text1", 720, 600, 6240, 1815);
    m_textBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_textBox->setTabChangesFocus(true);
    m_saveButton = makeControl<QPushButton>(this, "PushButton1", 2760, 2520, 2055, 405);
    m_saveButton->setText(m_mode == Mode::Add ? QStringLiteral("Add") : QStringLiteral("Update"));
    m_cancelButton = makeControl<QPushButton>(this, "PushButton2", 4920, 2520, 2040, 405);
    m_cancelButton->setText(QStringLiteral("Cancel"));
    for (QPushButton* button : {m_saveButton, m_cancelButton}) {
        button->setFont(designFont(11.25));
        button->setAutoDefault(false);
    }

    m_dateLabel->setBuddy(m_dateEdit);
    m_timeLabel->setBuddy(m_timeEdit);
    m_entryLabel->setBuddy(m_textBox);
    m_dateEdit->setAccessibleName(m_dateLabel->text());
    m_timeEdit->setAccessibleName(m_timeLabel->text());
    m_textBox->setAccessibleName(m_entryLabel->text());
    setTabOrder(m_dateEdit, m_timeEdit);
    setTabOrder(m_timeEdit, m_textBox);
    setTabOrder(m_textBox, m_saveButton);
    setTabOrder(m_saveButton, m_cancelButton);

    connect(m_saveButton, &QPushButton::clicked, this, &EntryDialog::save);
    connect(m_cancelButton, &QPushButton::clicked, this, &EntryDialog::cancel);
}

void EntryDialog::setDate(const QDate& date)
{
    m_dateEdit->setDate(date);
}

void EntryDialog::lockDate()
{
    m_dateEdit->setEnabled(false);
}

void EntryDialog::setTime(const QTime& time)
{
    m_timeEdit->setTime(time);
}

void EntryDialog::setText(const QString& text)
{
    m_textBox->setText(text);
}

void EntryDialog::setJournal(qint64 journalId)
{
    m_journalId = journalId;
}

void EntryDialog::setEditedEntry(qint64 entryId, const QString& oldTimeText)
{
    m_editedEntryId = entryId;
    m_oldEntryTime = oldTimeText;
}

void EntryDialog::load()
{
    loadDialog(*this, m_prompts, m_pointer, m_programFolder, QStringLiteral("Form3.Form_Load"));
}

void EntryDialog::save()
{
    // The save runs the event loop (the list reload) while the dialog is up: a
    // second click meanwhile would store the entry twice.
    if (m_saving)
        return;
    const QScopedValueRollback<bool> saving(m_saving, true);
    ProcedureGuard g = errorReportGuard(m_prompts, this, QStringLiteral("Form3.PushButton1_Click"));
    const QString entry = m_textBox->text();
    if (entry.isEmpty())
        return;
    const QString problem = JournalStore::unstorableText(entry, QStringLiteral("The entry"));
    if (!problem.isEmpty()) {
        m_prompts.messageBox(this, problem, MessageStyle::OkOnly, QString());
        m_textBox->setFocus();
        return;
    }
    const QString isoDate = TextForms::isoDate(m_dateEdit->date());
    const QString isoTime = TextForms::isoTime(m_timeEdit->time());
    const bool stored = g.step(104, [&] {
        if (m_mode == Mode::Add)
            m_store.insertEntry(m_journalId, isoDate, isoTime, entry);
        else
            m_store.updateEntry(m_editedEntryId, m_journalId, isoTime, entry);
    });
    // Not stored (the database busy, read-only or full): the report has told
    // the user, and the dialog stays open with the typed text, to be saved
    // again or copied. Closing it stays the user's choice.
    if (!stored)
        return;
    g.step(106, [&] { emit saved(); });
    g.step(108, [&] { accept(); });
}

void EntryDialog::cancel()
{
    cancelDialog(*this, m_prompts, QStringLiteral("Form3.PushButton2_Click"));
}
