/*
 * Builds and starts the main window. The constructor creates the entry model and the tray object,
 * places each control at a fixed design position through placeInTwips, and connects their signals
 * to the Click handlers. Form_Load then runs start-up as a series of guarded steps: it checks the
 * database file, takes the single-instance lock, opens the store, applies an optional skin, sets
 * titles and column widths, lists the journals and puts the icon in the tray. If Form_Load returns
 * false the caller must not show the window. Closing takes the tray icon away once, and the
 * helpers at the end turn the combo box and list selections into row indices.
 */
#include "gui/mainwindow/form1.h"

#include "core/common/appinfo.h"
#include "gui/common/pointerfeedback.h"
#include "gui/common/prompts.h"
#include "gui/common/windowservices.h"
#include "core/entries/entrylistmodel.h"
#include "core/store/journalstore.h"
#include "gui/tray/csystray.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTreeView>

namespace {

// The client size in the same design units as every placeInTwips call; buildControls applies it
// with setFixedSize.
constexpr int kClientWidthTwips = 8040;
constexpr int kClientHeightTwips = 9735;

template <typename Control> Control* makeControl(QWidget* container, const char* name)
{
    auto* control = new Control(container);
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

} // namespace

// The flags leave out the maximize button; minimize stays, and a minimize or restore reaches
// Form_Resize through changeEvent.
Form1::Form1(Prompts& prompts, ProgramPaths paths, QWidget* parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_prompts(prompts)
    , m_paths(std::move(paths))
    , m_pointer(this)
{
    setObjectName(QStringLiteral("Form1"));
    // The model must exist before buildControls, which sets it on ListView1.
    m_entryModel = new EntryListModel(this);
    // Created before wireControls, which connects its MouseUp signal.
    cSysTray1 = new cSysTray(this);
    cSysTray1->setObjectName(QStringLiteral("cSysTray1"));
    buildControls();
    wireControls();
    installPointerFeedback(*this);
}

Form1::~Form1() = default;

void Form1::buildControls()
{
    // Every control sits at an absolute position, so the window keeps one fixed size and cannot be
    // resized.
    setFont(designFont(9));
    setFixedSize(twipsToPixels(kClientWidthTwips, this), twipsToPixels(kClientHeightTwips, this));

    Frame2 = makeControl<QGroupBox>(this, "Frame2");
    Frame2->setTitle(QStringLiteral("Journal Management"));
    placeInTwips(Frame2, 120, 120, 7800, 2835);
    Label1 = makeControl<QLabel>(Frame2, "Label1");
    Label1->setText(QStringLiteral("Journal:"));
    placeInTwips(Label1, 240, 345, 690, 225);
    Combo1 = makeControl<QComboBox>(Frame2, "Combo1");
    // Editable, but with NoInsert typed text never becomes an item; journalListIndex treats text
    // that differs from the selected item as no selection.
    Combo1->setEditable(true);
    Combo1->setInsertPolicy(QComboBox::NoInsert);
    allowAnyLength(Combo1->lineEdit());
    Combo1->setMaxVisibleItems(20);
    // The box has its design size; measuring a thousand names for a size hint
    // would only slow the start.
    Combo1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    placeInTwips(Combo1, 1320, 300, 6105, 345);
    Label2 = makeControl<QLabel>(Frame2, "Label2");
    Label2->setText(QStringLiteral("Password:"));
    placeInTwips(Label2, 240, 795, 915, 225);
    Text1 = makeControl<QLineEdit>(Frame2, "Text1");
    Text1->setEchoMode(QLineEdit::Password);
    allowAnyLength(Text1);
    placeInTwips(Text1, 1320, 750, 6105, 375);

    // One row per button: member points at the Form1 field that receives the created button, so
    // the loop below fills all ten named fields.
    struct ButtonDesign {
        QPushButton** member;
        QWidget* container;
        const char* name;
        const char16_t* caption;
        int left, top, width, height;
    };

    Frame3 = makeControl<QGroupBox>(this, "Frame3");
    Frame3->setTitle(QStringLiteral("Entries"));
    placeInTwips(Frame3, 120, 3030, 7800, 3495);
    // A tree view set up to behave as a flat, read-only list in which whole rows are selected, one
    // at a time.
    ListView1 = makeControl<QTreeView>(Frame3, "ListView1");
    ListView1->setModel(m_entryModel);
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setItemsExpandable(false);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setTextElideMode(Qt::ElideRight);
    // The last column keeps its set width instead of filling the view, so columns can extend past
    // the visible area, as the tooltip describes.
    ListView1->header()->setStretchLastSection(false);
    ListView1->header()->setSectionsMovable(false);
    ListView1->setToolTip(
        QStringLiteral("Move | line to right and out of window to reveal full names."));
    placeInTwips(ListView1, 240, 300, 7290, 1695);

    Frame4 = makeControl<QGroupBox>(Frame3, "Frame4");
    Frame4->setTitle(QStringLiteral("Search Entries"));
    placeInTwips(Frame4, 240, 2565, 7290, 765);
    Text2 = makeControl<QLineEdit>(Frame4, "Text2");
    allowAnyLength(Text2);
    placeInTwips(Text2, 240, 270, 5055, 345);

    Frame1 = makeControl<QGroupBox>(this, "Frame1");
    Frame1->setTitle(QStringLiteral("Selected Entry Text"));
    placeInTwips(Frame1, 120, 6600, 7800, 3015);
    txtJournal = makeControl<MultiLineTextBox>(Frame1, "txtJournal");
    // The pane only displays the selected entry; the always-on scroll bar keeps the text width the
    // same whether the text is short or long.
    txtJournal->setReadOnly(true);
    txtJournal->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    placeInTwips(txtJournal, 240, 300, 7335, 2535);

    const ButtonDesign buttons[] = {
        {&PushButton1, Frame2, "PushButton1", u"New Journal", 1320, 1245, 3015, 405},
        {&PushButton7, Frame2, "PushButton7", u"Open Journal", 4440, 1245, 3015, 405},
        {&PushButton10, Frame2, "PushButton10", u"Close Journal", 1320, 1725, 3015, 405},
        {&PushButton8, Frame2, "PushButton8", u"Rename Journal", 4440, 1710, 3015, 405},
        {&PushButton2, Frame2, "PushButton2", u"Delete Journal", 1320, 2220, 3015, 405},
        {&PushButton6, Frame2, "PushButton6", u"Export Journal", 4440, 2220, 3015, 405},
        {&PushButton3, Frame3, "PushButton3", u"Add New Entry", 240, 2085, 2415, 405},
        {&PushButton4, Frame3, "PushButton4", u"Delete Entry", 2760, 2085, 2265, 405},
        {&PushButton5, Frame3, "PushButton5", u"Edit Selected Entry", 5160, 2085, 2370, 405},
        {&PushButton9, Frame4, "PushButton9", u"Search", 5400, 270, 1650, 345},
    };
    for (const ButtonDesign& design : buttons) {
        auto* button = makeControl<QPushButton>(design.container, design.name);
        button->setText(QString::fromUtf16(design.caption));
        // Buttons use a larger font than the 9-point base font set on the window above.
        button->setFont(designFont(11.25));
        button->setAutoDefault(false);
        placeInTwips(button, design.left, design.top, design.width, design.height);
        *design.member = button;
    }

    // Accessible names are copied from the visible label and frame texts, so a caption changed
    // here also changes what a screen reader reads.
    Label1->setBuddy(Combo1);
    Label2->setBuddy(Text1);
    Combo1->setAccessibleName(Label1->text());
    Text1->setAccessibleName(Label2->text());
    Text2->setAccessibleName(Frame4->title());
    txtJournal->setAccessibleName(Frame1->title());
    ListView1->setAccessibleName(Frame3->title());

    // Tab goes from the journal box to the password box.
    setTabOrder(Combo1, Text1);
    applyWhiteBackground(this);
}

void Form1::wireControls()
{
    // activated and textEdited fire only on user action, not when the code fills the box or sets
    // its text, so listJournals does not run these handlers.
    connect(Combo1, &QComboBox::activated, this, [this] { Combo1_Click(); });
    connect(Combo1->lineEdit(), &QLineEdit::textEdited, this, [this] { Combo1_Change(); });
    connect(ListView1, &QAbstractItemView::clicked, this, [this] { ListView1_Click(); });
    const std::pair<QPushButton*, void (Form1::*)()> handlers[] = {
        {PushButton1, &Form1::PushButton1_Click}, {PushButton2, &Form1::PushButton2_Click},
        {PushButton3, &Form1::PushButton3_Click}, {PushButton4, &Form1::PushButton4_Click},
        {PushButton5, &Form1::PushButton5_Click}, {PushButton6, &Form1::PushButton6_Click},
        {PushButton7, &Form1::PushButton7_Click}, {PushButton8, &Form1::PushButton8_Click},
        {PushButton9, &Form1::PushButton9_Click}, {PushButton10, &Form1::PushButton10_Click},
    };
    for (const auto& [button, handler] : handlers)
        connect(button, &QPushButton::clicked, this,
                [this, handler = handler] { (this->*handler)(); });
    connect(cSysTray1, &cSysTray::MouseUp, this,
            [this](int button, int id) { cSysTray1_MouseUp(button, id); });
}

ProcedureGuard Form1::guard(const QString& location)
{
    return errorReportGuard(m_prompts, this, location);
}

int Form1::messageBox(const QString& text, int style, const QString& caption)
{
    return m_prompts.messageBox(this, text, style, caption);
}

// The two early checks set endNow inside their lambdas and Form_Load returns after the step,
// because a return inside a lambda does not leave Form_Load.
bool Form1::Form_Load()
{
    ProcedureGuard g = guard(QStringLiteral("Form1.Form_Load"));
    const QString databasePath = m_paths.databasePath;
    bool endNow = false;
    g.step(100, [&] {
        // The database file must already exist; a missing file ends start-up before the store is
        // created.
        if (!QFileInfo::exists(databasePath)) {
            messageBox(databasePath + u" not found.");
            endNow = true;
        }
    });
    if (endNow)
        return false;
    g.step(102, [&] {
        if (!ensureSingleInstance()) {
            messageBox(QStringLiteral("Application is already running."));
            endNow = true;
        }
    });
    if (endNow)
        return false;
    g.step(104, [&] { m_dbConnection = std::make_unique<JournalStore>(); });
    // Opening must come after the store object is made; listJournals at step 120 depends on the
    // store being open.
    g.step(106, [&] {
        if (!m_dbConnection)
            throw ProcedureFailure(QStringLiteral("The database connection was not created."));
        m_dbConnection->open(databasePath);
    });
    g.step(108, [&] {
        // The skin is optional: a missing file is skipped silently, but a file that is present and
        // unreadable makes applySkin throw.
        const QString skin = programFile(m_paths.programFolder, QStringLiteral("x/o.cjs"));
        if (QFileInfo::exists(skin))
            applySkin(skin);
    });
    g.step(110, [&] { setWindowTitle(QString::fromUtf16(kProductName)); });
    g.step(112, [&] { setWindowIcon(applicationIcon()); });
    g.step(114, [&] { setApplicationTitle(appTitleFrom(QString::fromUtf16(kProductName))); });
    g.step(116, [&] { loadHandPointer(m_pointer, m_paths.programFolder); });
    g.step(118, [&] {
        m_entryModel->setHeaders(
            {QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Entry")});
        // The three widths add up to 7000 design units, a little less than the list's width of
        // 7290.
        ListView1->header()->resizeSection(0, twipsToPixels(1200, this));
        ListView1->header()->resizeSection(1, twipsToPixels(1400, this));
        ListView1->header()->resizeSection(2, twipsToPixels(4400, this));
    });
    g.step(120, [&] { listJournals(); });
    g.step(122, [&] { cSysTray1->setTrayTip(QString::fromUtf16(kProductName)); });
    g.step(124, [&] { setWindowIcon(applicationIcon()); });
    g.step(126, [&] { cSysTray1->setInTray(true); });
    return true;
}

// The lock goes in the runtime folder, or the temp folder when there is none. Returns false only
// when another process holds the lock; any other failure, such as a folder that cannot be written,
// throws. The lock is held in m_instanceLock and lasts as long as the window.
bool Form1::ensureSingleInstance()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    auto lock = std::make_unique<QLockFile>(folder + u"/quillvane.lock");
    // Held for the whole run: never stale by age, only when its process is gone.
    lock->setStaleLockTime(0);
    // A timeout of 0 tries once and does not wait for the other instance.
    if (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError)
            throw ProcedureFailure(
                QStringLiteral("Cannot create the instance lock in %1.").arg(folder));
        return false;
    }
    m_instanceLock = std::move(lock);
    return true;
}

void Form1::applySkin(const QString& skinPath)
{
    applySystemColors(this);
    // Opening a named pipe would wait for a writer for ever.
    if (!QFileInfo(skinPath).isFile())
        throw ProcedureFailure(
            QStringLiteral("Cannot read the skin %1: it is not a file.").arg(skinPath));
    QFile file(skinPath);
    if (!file.open(QIODevice::ReadOnly))
        throw ProcedureFailure(
            QStringLiteral("Cannot read the skin %1: %2").arg(skinPath, file.errorString()));
    // At most 1 MiB is read; anything in a larger file beyond that is ignored.
    const QByteArray bytes = file.read(1024 * 1024);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString styleSheet = decoder.decode(bytes);
    // A decoding error or an embedded NUL character rejects the file as a style sheet.
    if (decoder.hasError() || styleSheet.contains(QChar(0)))
        throw ProcedureFailure(
            QStringLiteral("The skin %1 is not a style sheet (not UTF-8 text).").arg(skinPath));
    setStyleSheet(styleSheet);
}

void Form1::Form_QueryUnload()
{
    // Guards against running twice, so the tray icon is taken away at most once, however many
    // times closing is reached.
    if (m_unloaded)
        return;
    m_unloaded = true;
    ProcedureGuard g = guard(QStringLiteral("Form1.Form_QueryUnload"));
    g.step(100, [&] { cSysTray1->setInTray(false); });
    g.step(102, [&] {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    });
}

void Form1::closeEvent(QCloseEvent* event)
{
    Form_QueryUnload();
    // Always accepted: nothing in the unload can keep the window open.
    event->accept();
}

void Form1::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Only window state changes (minimize, maximize, restore) reach Form_Resize; the fixed size
    // leaves no ordinary resizes.
    if (event->type() == QEvent::WindowStateChange)
        Form_Resize();
}

int Form1::journalListIndex() const
{
    const int index = Combo1->currentIndex();
    // Example: with the items "Alpha" and "Beta", "Beta" selected and the text edited to "Bet",
    // the index is 1 but the text differs, so the result is -1.
    if (index < 0 || Combo1->currentText() != Combo1->itemText(index))
        return -1;
    return index;
}

JournalItem::Parts Form1::selectedJournal() const
{
    const int index = journalListIndex();
    // Item i maps to journalData[i]; if the list and the data are out of step, an empty Parts is
    // returned instead of reading out of range.
    if (index < 0 || index >= journalData.size())
        return {};
    return JournalItem::parts(journalData.at(index));
}

int Form1::selectedEntryRow() const
{
    const QModelIndex current = ListView1->currentIndex();
    // A current index alone is not enough: the focus row can remain after its selection is
    // cleared, and it then counts as no selection.
    if (!current.isValid() || !ListView1->selectionModel()->isRowSelected(current.row(), {}))
        return -1;
    return current.row();
}

QString Form1::paneText() const
{
    return txtJournal->text();
}
