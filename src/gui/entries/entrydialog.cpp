/*
 * Builds and runs the entry dialog: controls placed at their design places in twips, Markdown keys
 * caught from the text box by an event filter, a live word and character count, and a dialog size
 * kept in the writing settings. Save checks the text, then inserts or updates it through the
 * journal store inside a guarded step; after that it removes the draft, emits saved and accepts.
 * Alongside, each change to the date, time or text restarts a pause timer and starts a latest-by
 * timer, and either timeout stores a draft row. setDate, setTime and setText raise m_filling so
 * that filling in the boxes makes no draft. reject removes the draft unless closeKeepingDraft
 * asked to keep it.
 */
#include "gui/entries/entrydialog.h"

#include "core/common/writingsettings.h"
#include "core/store/journalstore.h"
#include "core/store/textforms.h"
#include "gui/common/commandcontext.h"
#include "gui/common/dialogsteps.h"
#include "gui/common/pointerfeedback.h"
#include "gui/common/windowservices.h"
#include "gui/entries/spelling.h"

#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTimeEdit>

#include <initializer_list>

namespace {
// At 96 DPI these are 472 by 204 pixels, the dialog's design and minimum size.
constexpr int kClientWidthTwips = 7080;
constexpr int kClientHeightTwips = 3060;

// Settings key under which a resized dialog's size is kept between runs.
const QString kDialogSize = QStringLiteral("entryDialog/size");

// Controls that keep their place from the top-left corner, grow with the
// dialog, or keep theirs from the bottom-right (left, bottom) corner.
void follow(QWidget* control, const QRect& design, QSize grown, bool grows, bool movesRight,
            bool movesDown)
{
    // For example, a design place at (480, 168) with grown (100, 50) moves to (580, 218) when it
    // moves right and down. When it grows instead, it stays at (480, 168) and becomes 100 wider
    // and 50 taller.
    QRect place = design;
    if (grows)
        place.setSize(design.size() + grown);
    if (movesRight)
        place.moveLeft(design.left() + grown.width());
    if (movesDown)
        place.moveTop(design.top() + grown.height());
    control->setGeometry(place);
}

template <typename Control>
Control* makeControl(QWidget* container, const char* name, int left, int top, int width, int height)
{
    // The control becomes a child of container, which deletes it.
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
    // Both timers are single-shot and both call keepDraft, which stops the pair again.
    for (QTimer* timer : {&m_draftPause, &m_draftLatest}) {
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, &EntryDialog::keepDraft);
    }
    m_draftPause.setInterval(kDraftPauseMs);
    m_draftLatest.setInterval(kDraftLatestMs);
    // Changes to text, date or time all count as edits to the draft.
    connect(m_textBox, &QPlainTextEdit::textChanged, this, &EntryDialog::draftChanged);
    connect(m_dateEdit, &QDateEdit::dateChanged, this, &EntryDialog::draftChanged);
    connect(m_timeEdit, &QTimeEdit::timeChanged, this, &EntryDialog::draftChanged);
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
    // The minimum size keeps grown in resizeEvent from going negative.
    m_designSize =
        QSize(twipsToPixels(kClientWidthTwips, this), twipsToPixels(kClientHeightTwips, this));
    setMinimumSize(m_designSize);
    resize(m_designSize);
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
    // Add mode labels Save "Add", update mode "Update".
    m_saveButton->setText(m_mode == Mode::Add ? QStringLiteral("Add") : QStringLiteral("Update"));
    m_cancelButton = makeControl<QPushButton>(this, "PushButton2", 4920, 2520, 2040, 405);
    m_cancelButton->setText(QStringLiteral("Cancel"));
    m_statusLine = makeControl<QLabel>(this, "statusLine", 120, 2580, 2520, 285);
    // Of a fixed size, a count that changes with every keystroke asks for no
    // layout pass: the window below repaints as it did before there was one.
    m_statusLine->setFixedSize(m_statusLine->size());
    for (QPushButton* button : {m_saveButton, m_cancelButton}) {
        button->setFont(designFont(11.25));
        // Neither button is auto-default, so Enter pressed in the date or time box presses
        // neither.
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
    connect(m_textBox, &QPlainTextEdit::textChanged, this, &EntryDialog::showCounts);
    buildEditorKeys();
    showCounts();
    // Design places are recorded before the kept size is applied, so resizeEvent always measures
    // from the design layout. Until then it finds no valid place and returns.
    for (QWidget* control :
         std::initializer_list<QWidget*>{m_textBox, m_saveButton, m_cancelButton, m_statusLine})
        control->setProperty("designPlace", control->geometry());
    QSettings settings = writingSettings();
    const QSize kept = settings.value(kDialogSize).toSize();
    // A kept size smaller than the design in either direction is widened to it. For example, kept
    // 400 by 300 against a 472 by 204 design gives 472 by 300.
    if (kept.isValid())
        resize(kept.expandedTo(m_designSize));
}

void EntryDialog::buildEditorKeys()
{
    // Seen before the text box handles them, focused or not.
    m_textBox->installEventFilter(this);
}

bool EntryDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses on the text box are handled here; everything else goes to QDialog.
    if (watched != m_textBox || event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    // Modifiers and key are folded into one int so they can serve as cases. Ctrl+Shift+B has an
    // extra modifier and does not match. Returning true keeps the key from the text box.
    switch (static_cast<QKeyEvent*>(event)->keyCombination().toCombined()) {
    case (Qt::CTRL | Qt::Key_B).toCombined():
        emphasize(QStringLiteral("**"));
        return true;
    case (Qt::CTRL | Qt::Key_I).toCombined():
        emphasize(QStringLiteral("*"));
        return true;
    case (Qt::CTRL | Qt::Key_1).toCombined():
        makeHeading(1);
        return true;
    case (Qt::CTRL | Qt::Key_2).toCombined():
        makeHeading(2);
        return true;
    case (Qt::CTRL | Qt::Key_3).toCombined():
        makeHeading(3);
        return true;
    default:
        return QDialog::eventFilter(watched, event);
    }
}

void EntryDialog::emphasize(const QString& marks)
{
    QTextCursor cursor = m_textBox->textCursor();
    const QString selected = cursor.selectedText();
    cursor.insertText(marks + selected + marks);
    // With no selection the marks go in as a pair and the cursor steps back between them. For "**"
    // typed at 10, the text reaches 14 and the cursor returns to 12.
    if (selected.isEmpty())
        cursor.setPosition(cursor.position() - int(marks.size()));
    m_textBox->setTextCursor(cursor);
}

void EntryDialog::makeHeading(int level)
{
    QTextCursor cursor = m_textBox->textCursor();
    const QTextBlock line = cursor.block();
    // Up to six # and a space are removed first, so Ctrl+2 on "### Notes" gives "## Notes" instead
    // of stacking marks.
    static const QRegularExpression kHeadingMarks(QStringLiteral("^#{1,6} "));
    QString text = line.text();
    text.remove(kHeadingMarks);
    cursor.setPosition(line.position());
    // line.length() includes the block's separator, so minus one selects the line's text and keeps
    // its line break.
    cursor.setPosition(line.position() + line.length() - 1, QTextCursor::KeepAnchor);
    cursor.insertText(QString(level, u'#') + u' ' + text);
    m_textBox->setTextCursor(cursor);
}

void EntryDialog::showCounts()
{
    static const QRegularExpression kBlanks(QStringLiteral("\\s+"));
    const QString text = m_textBox->text();
    // Words are runs between white space. Empty parts are skipped, so an empty or all-blank text
    // counts 0 words.
    const qsizetype words = text.split(kBlanks, Qt::SkipEmptyParts).size();
    // Counted in code points, so a character stored as a surrogate pair counts once.
    const qsizetype characters = text.toUcs4().size();
    m_statusLine->setText(
        QStringLiteral("%1 %2, %3 %4")
            .arg(words)
            .arg(words == 1 ? QStringLiteral("word") : QStringLiteral("words"))
            .arg(characters)
            .arg(characters == 1 ? QStringLiteral("character") : QStringLiteral("characters")));
}

void EntryDialog::setSpelling(Spelling& spelling)
{
    new BoxSpelling(*m_textBox, spelling);
    const QString notice = spelling.takeMissingNotice();
    if (!notice.isEmpty())
        m_statusLine->setText(notice);
}

void EntryDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // grown is how far the dialog exceeds its design size.
    const QSize grown = size() - m_designSize;
    const auto design = [](QWidget* control) { return control->property("designPlace").toRect(); };
    // No valid design place yet means the early resize from buildControls, before places were
    // recorded.
    if (!design(m_textBox).isValid())
        return;
    follow(m_textBox, design(m_textBox), grown, true, false, false);
    for (QPushButton* button : {m_saveButton, m_cancelButton})
        follow(button, design(button), grown, false, true, true);
    follow(m_statusLine, design(m_statusLine), grown, false, false, true);
}

void EntryDialog::done(int result)
{
    QSettings settings = writingSettings();
    // The size is written when it differs from the design or when one was kept before, so going
    // back to the design size overwrites an older value. A dialog never resized and with nothing
    // kept writes nothing.
    if (size() != m_designSize || settings.contains(kDialogSize))
        settings.setValue(kDialogSize, size());
    QDialog::done(result);
}

void EntryDialog::setDate(const QDate& date)
{
    // draftChanged ignores the change this causes. The rollback lowers the flag again when the
    // function returns.
    const QScopedValueRollback<bool> filling(m_filling, true);
    m_dateEdit->setDate(date);
}

void EntryDialog::lockDate()
{
    m_dateEdit->setEnabled(false);
}

void EntryDialog::setTime(const QTime& time)
{
    const QScopedValueRollback<bool> filling(m_filling, true);
    m_timeEdit->setTime(time);
}

void EntryDialog::setText(const QString& text)
{
    const QScopedValueRollback<bool> filling(m_filling, true);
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
    // An empty text saves nothing and leaves the dialog open, without a message.
    if (entry.isEmpty())
        return;
    // Empty when the text can be stored; otherwise a message that names "The entry".
    const QString problem = JournalStore::unstorableText(entry, QStringLiteral("The entry"));
    if (!problem.isEmpty()) {
        m_prompts.messageBox(this, problem, MessageStyle::OkOnly, QString());
        m_textBox->setFocus();
        return;
    }
    const QString isoDate = TextForms::isoDate(m_dateEdit->date());
    const QString isoTime = TextForms::isoTime(m_timeEdit->time());
    // An update passes no date; the date box is locked, so only time and text change.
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
    // removeDraft also stops both timers, so no draft is stored again while the saved handler runs
    // the event loop.
    removeDraft();
    g.step(106, [&] { emit saved(); });
    // accept goes through done, which keeps the dialog's size.
    g.step(108, [&] { accept(); });
}

void EntryDialog::cancel()
{
    cancelDialog(*this, m_prompts, QStringLiteral("Form3.PushButton2_Click"));
}

void EntryDialog::reject()
{
    // closeKeepingDraft raises the flag first, so that close leaves the draft in the file.
    if (!m_keepDraftOnClose)
        removeDraft();
    QDialog::reject();
}

qint64 EntryDialog::closeKeepingDraft()
{
    // Stores the text now and stops both timers. The returned id is 0 when the text was empty (the
    // draft is removed instead) or when storing failed with no earlier draft.
    keepDraft();
    m_keepDraftOnClose = true;
    reject();
    return m_draftId;
}

void EntryDialog::draftChanged()
{
    // Filling from code makes no draft, nor does an empty box with no draft yet. Once a draft
    // exists, emptying the box still reaches keepDraft, which removes it.
    if (m_filling || (m_draftId == 0 && m_textBox->text().isEmpty()))
        return;
    // The pause restarts on every change; the latest-by timer only starts when idle. For example,
    // with a keystroke every 500 ms the pause never fires, but the latest-by timer stores the
    // draft 1500 ms after the first one.
    m_draftPause.start();
    if (!m_draftLatest.isActive())
        m_draftLatest.start();
}

void EntryDialog::keepDraft()
{
    m_draftPause.stop();
    m_draftLatest.stop();
    const QString text = m_textBox->text();
    if (text.isEmpty()) {
        removeDraft();
        return;
    }
    // Text the store could not take is not kept, and an existing draft stays as last stored.
    if (!JournalStore::unstorableText(text, QString()).isEmpty())
        return;
    // m_draftId 0 asks for a new draft row. The edited entry's id goes in only in update mode.
    const DraftRow draft{m_draftId,
                         m_journalId,
                         m_mode == Mode::Update ? m_editedEntryId : 0,
                         TextForms::isoDate(m_dateEdit->date()),
                         TextForms::isoTime(m_timeEdit->time()),
                         {}};
    try {
        // The store returns the draft's id, which is new when m_draftId was 0.
        m_draftId = m_store.keepDraft(draft, text);
    } catch (const ProcedureFailure&) {
        // The file is busy or cannot be written now: the next keystroke tries
        // again, and the typing goes on undisturbed.
    }
}

void EntryDialog::removeDraft()
{
    m_draftPause.stop();
    m_draftLatest.stop();
    if (m_draftId == 0)
        return;
    try {
        m_store.removeDraft(m_draftId);
        // The id is cleared only after a successful removal.
        m_draftId = 0;
    } catch (const ProcedureFailure&) {
        // Left in the file: offered at the next start, where it can be discarded.
    }
}
