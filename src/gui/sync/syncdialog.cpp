/*
 * Lets the user set up sync for a journal file, join an existing vault, or watch and manage a file
 * that already syncs. A stacked widget holds two pages: page 0 sets up or joins, and page 1 shows
 * the status. setUpOrJoin runs setUpVault or joinVault and retries after the user trusts a server
 * certificate; success emits syncStarted and turns to page 1. showState stores each state the
 * caller sends but draws it only on page 1, reading the file's sync settings and status again each
 * time. The computer list, renames and removals all work on device ids taken from those settings.
 */
#include "gui/sync/syncdialog.h"

#include "core/credentials/keyring.h"
#include "core/credentials/serverpasswords.h"

#include "core/sync/syncvault.h"
#include "gui/common/prompts.h"
#include "gui/common/windowservices.h"
#include "gui/sync/syncstatus.h"
#include "net/syncsetup.h"
#include "net/targets.h"
#include "net/webdav/pinnedcertificates.h"
#include "net/webdav/webdavtarget.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <optional>

namespace {

// Builds a widget with the given constructor arguments and sets an object name by which it can be
// found.
template <typename Control, typename... Args> Control* named(const char* name, Args&&... args)
{
    auto* control = new Control(std::forward<Args>(args)...);
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

QLabel* wrappedLabel(const char* name, const QString& text = {})
{
    auto* label = named<QLabel>(name, text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// The system's fixed-width font, enlarged by a fifth: a 10-point font becomes 12.
QFont codeFont()
{
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(mono.pointSizeF() * 1.2);
    return mono;
}

const QString kCaption = QStringLiteral("Sync");

} // namespace

SyncDialog::SyncDialog(Prompts& prompts, QString journalPath, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint)
    , m_prompts(prompts)
    , m_journalPath(std::move(journalPath))
{
    setObjectName(QStringLiteral("SyncDialog"));
    setWindowTitle(kCaption);
    m_pages = named<QStackedWidget>("pages", this);
    m_pages->addWidget(buildSetUpPage());
    m_pages->addWidget(buildStatusPage());
    auto* close = named<QPushButton>("close", QStringLiteral("Close"), this);
    // Not auto-default, so Enter in a field triggers Set Up, the default button, rather than
    // closing.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);
    setMinimumWidth(560);
    // A file that already has sync settings opens on the status page, with no notice.
    if (SyncEngine::settingsOf(m_journalPath))
        showStatusPage({});
}

QWidget* SyncDialog::buildSetUpPage()
{
    auto* page = named<QWidget>("setUpPage");
    auto* intro = wrappedLabel(
        "intro",
        QStringLiteral("This file does not sync yet. Sync keeps its journals the same on your "
                       "computers, through a folder that a sync tool carries (Syncthing, "
                       "Nextcloud, Dropbox) or a WebDAV server."));
    m_newVault = named<QRadioButton>("newVault", QStringLiteral("Set up a new vault"), page);
    m_joinVault = named<QRadioButton>("joinVault",
                                      QStringLiteral("Join the vault of another computer"), page);
    m_newVault->setChecked(true);
    m_locationBox = named<QLineEdit>("locationBox", page);
    m_locationBox->setPlaceholderText(QStringLiteral("/home/me/Sync or https://host/folder"));
    auto* browse = named<QPushButton>("browse", QStringLiteral("Browse…"), page);
    browse->setAutoDefault(false);
    auto* locationRow = new QHBoxLayout;
    locationRow->addWidget(m_locationBox);
    locationRow->addWidget(browse);
    m_serverPasswordBox = named<QLineEdit>("serverPasswordBox", page);
    showAsPassword(m_serverPasswordBox);
    m_pairingCodeBox = named<QLineEdit>("pairingCodeBox", page);
    m_pairingCodeBox->setFont(codeFont());
    m_setUpProblem = wrappedLabel("setUpProblem");
    m_setUpButton = named<QPushButton>("setUp", QStringLiteral("Set Up"), page);
    m_setUpButton->setDefault(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Folder or WebDAV address:"), locationRow);
    form->addRow(QStringLiteral("WebDAV password:"), m_serverPasswordBox);
    form->addRow(QStringLiteral("Pairing code:"), m_pairingCodeBox);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(intro);
    layout->addWidget(m_newVault);
    layout->addWidget(m_joinVault);
    layout->addLayout(form);
    layout->addWidget(m_setUpProblem);
    layout->addWidget(m_setUpButton, 0, Qt::AlignRight);
    layout->addStretch();

    connect(m_newVault, &QRadioButton::toggled, this, &SyncDialog::chooseMode);
    connect(m_locationBox, &QLineEdit::textChanged, this, &SyncDialog::chooseMode);
    connect(browse, &QPushButton::clicked, this, &SyncDialog::browse);
    connect(m_setUpButton, &QPushButton::clicked, this, &SyncDialog::setUpOrJoin);
    // Run once now so the button text and fields match the starting mode before any signal
    // arrives.
    chooseMode();
    return page;
}

QWidget* SyncDialog::buildStatusPage()
{
    auto* page = named<QWidget>("statusPage");
    m_notice = wrappedLabel("notice");
    m_location = wrappedLabel("location");
    m_summary = wrappedLabel("summary");
    m_conflicts = wrappedLabel("conflicts");
    m_details = wrappedLabel("details");
    m_pairingCode = named<QLineEdit>("pairingCode", page);
    m_pairingCode->setReadOnly(true);
    m_pairingCode->setAccessibleName(QStringLiteral("Pairing code"));
    m_pairingCode->setFont(codeFont());
    m_showCodeButton =
        named<QPushButton>("showPairingCode", QStringLiteral("Show pairing code"), page);
    m_copyButton = named<QPushButton>("copyPairingCode", QStringLiteral("Copy"), page);
    auto* syncNow = named<QPushButton>("syncNow", QStringLiteral("Sync Now"), page);
    m_statusPasswordBox = named<QLineEdit>("statusPasswordBox", page);
    showAsPassword(m_statusPasswordBox);
    m_usePasswordButton = named<QPushButton>("usePassword", QStringLiteral("Use Password"), page);
    for (QPushButton* button : {m_showCodeButton, m_copyButton, syncNow, m_usePasswordButton})
        button->setAutoDefault(false);
    auto* passwordRow = new QHBoxLayout;
    m_statusPasswordLabel =
        named<QLabel>("statusPasswordLabel", QStringLiteral("WebDAV password:"));
    passwordRow->addWidget(m_statusPasswordLabel);
    passwordRow->addWidget(m_statusPasswordBox);
    passwordRow->addWidget(m_usePasswordButton);
    m_thisComputer = wrappedLabel("thisComputer");
    auto* renameThis = named<QPushButton>("renameThisComputer", QStringLiteral("Rename…"), page);
    auto* thisRow = new QHBoxLayout;
    thisRow->addWidget(m_thisComputer, 1);
    thisRow->addWidget(renameThis);
    m_computerBox = named<QComboBox>("computerBox", page);
    m_computerBox->setAccessibleName(QStringLiteral("Other computers"));
    m_removeComputerButton =
        named<QPushButton>("removeComputer", QStringLiteral("Remove Computer…"), page);
    m_removeComputerButton->setAutoDefault(false);
    m_renameComputerButton = named<QPushButton>("renameComputer", QStringLiteral("Rename…"), page);
    for (QPushButton* button : {renameThis, m_renameComputerButton})
        button->setAutoDefault(false);
    auto* computerRow = new QHBoxLayout;
    computerRow->addWidget(named<QLabel>("computerLabel", QStringLiteral("Other computers:")));
    computerRow->addWidget(m_computerBox, 1);
    computerRow->addWidget(m_renameComputerButton);
    computerRow->addWidget(m_removeComputerButton);
    auto* codeRow = new QHBoxLayout;
    codeRow->addWidget(m_showCodeButton);
    codeRow->addWidget(m_copyButton);
    codeRow->addStretch();
    auto* layout = new QVBoxLayout(page);
    for (QLabel* label : {m_notice, m_location, m_summary, m_conflicts, m_details})
        layout->addWidget(label);
    layout->addWidget(m_pairingCode);
    layout->addLayout(codeRow);
    layout->addLayout(passwordRow);
    layout->addLayout(thisRow);
    layout->addLayout(computerRow);
    layout->addWidget(syncNow, 0, Qt::AlignRight);
    layout->addStretch();
    m_pairingCode->hide();
    m_copyButton->hide();

    connect(m_showCodeButton, &QPushButton::clicked, this, &SyncDialog::showPairingCode);
    connect(m_copyButton, &QPushButton::clicked, this, &SyncDialog::copyPairingCode);
    connect(syncNow, &QPushButton::clicked, this, &SyncDialog::syncNowClicked);
    connect(m_usePasswordButton, &QPushButton::clicked, this, &SyncDialog::usePassword);
    connect(renameThis, &QPushButton::clicked, this, &SyncDialog::renameThisComputer);
    connect(m_renameComputerButton, &QPushButton::clicked, this, &SyncDialog::renameComputer);
    connect(m_removeComputerButton, &QPushButton::clicked, this, &SyncDialog::removeComputer);
    return page;
}

void SyncDialog::chooseMode()
{
    const bool joining = m_joinVault->isChecked();
    m_setUpButton->setText(joining ? QStringLiteral("Join") : QStringLiteral("Set Up"));
    m_pairingCodeBox->setEnabled(joining);
    // The pairing code is wanted only when joining, and the password only when isWebDavLocation
    // accepts the typed location.
    m_serverPasswordBox->setEnabled(isWebDavLocation(m_locationBox->text()));
}

void SyncDialog::browse()
{
    const QString folder =
        m_prompts.folderName(this, QStringLiteral("Sync Folder"), m_locationBox->text());
    // An empty answer leaves the typed location as it was.
    if (!folder.isEmpty())
        m_locationBox->setText(QDir::toNativeSeparators(folder));
}

void SyncDialog::setUpOrJoin()
{
    m_setUpProblem->clear();
    // Only a blank location is caught here; any other mistake is reported by the set-up code.
    if (m_locationBox->text().trimmed().isEmpty()) {
        m_setUpProblem->setText(QStringLiteral("Choose a folder first."));
        return;
    }
    // A server whose certificate the system does not trust is asked about;
    // confirmed, it is trusted from then on and the set-up goes on.
    for (;;) {
        try {
            if (m_joinVault->isChecked())
                joinVault();
            else
                setUpVault();
            return;
        } catch (const UntrustedCertificate& untrusted) {
            if (!trusted(untrusted))
                return;
        } catch (const std::exception& failure) {
            m_setUpProblem->setText(SyncStatus::problemOf(failure));
            return;
        }
    }
}

// Shows the host, port and fingerprint. Only a Yes pins the certificate for that host and port; a
// No leaves the reason under the form.
bool SyncDialog::trusted(const UntrustedCertificate& untrusted)
{
    const QString question =
        QStringLiteral("The server %1:%2 shows a certificate this computer does not trust.\n"
                       "Its SHA-256 fingerprint: %3\n"
                       "Trust it only if your server shows the same fingerprint. Trust this "
                       "certificate?")
            .arg(untrusted.host())
            .arg(untrusted.port())
            .arg(untrusted.fingerprint());
    if (m_prompts.messageBox(this, question, MessageStyle::YesNo, kCaption) != MessageAnswer::Yes) {
        m_setUpProblem->setText(
            QStringLiteral("The certificate was not trusted. Nothing was changed."));
        return false;
    }
    PinnedCertificates::pin(untrusted.host(), untrusted.port(), untrusted.fingerprint());
    return true;
}

void SyncDialog::setUpVault()
{
    std::optional<SyncSetup::NewVault> made;
    try {
        made = SyncSetup::setUp(m_journalPath, m_locationBox->text(), m_serverPasswordBox->text());
    } catch (const SyncSetup::VaultThere&) {
        const QString question =
            QStringLiteral("%1 holds the vault of another computer already. Join that vault? "
                           "Its pairing code is shown in Sync on that computer.\n\n"
                           "Choose No to make a second vault beside it, which the other "
                           "computer does not see.")
                .arg(SyncSetup::locationOf(m_locationBox->text()));
        if (m_prompts.messageBox(this, question, MessageStyle::YesNo, kCaption)
            == MessageAnswer::Yes) {
            m_joinVault->setChecked(true);
            m_pairingCodeBox->setFocus();
            m_setUpProblem->setText(
                QStringLiteral("Type the pairing code of that vault, then choose Join."));
            return;
        }
        made = SyncSetup::setUp(m_journalPath, m_locationBox->text(), m_serverPasswordBox->text(),
                                SyncSetup::Beside::Wanted);
    }
    // made is set on every path that reaches here: by the first try, or by the second one after
    // VaultThere.
    const SyncSetup::NewVault& vault = *made;
    const QString passwordKept = keepServerPassword(SyncSetup::locationOf(m_locationBox->text()),
                                                    m_serverPasswordBox->text());
    // A receiver in this thread, such as the restart in the tray code, runs before the page
    // changes. The state it sends to showState is only stored, then drawn by showStatusPage below.
    emit syncStarted(m_serverPasswordBox->text());
    showStatusPage(m_journalPath
                   + u" now syncs. On each other computer, choose \"Join the vault "
                     u"of another computer\" and type this pairing code.\n"
                   + SyncSetup::keptWhereSentence(vault.keptWhere) + passwordKept);
    // The pairing code is shown at once, since each other computer needs it to join.
    showPairingCode();
}

void SyncDialog::joinVault()
{
    SyncSetup::Join joining(m_journalPath, m_locationBox->text(), m_pairingCodeBox->text(),
                            m_serverPasswordBox->text());
    // Join is built first and asks its question, if it has one, before run() makes any change; a
    // No leaves the file as it was.
    const QString question = joining.question();
    if (!question.isEmpty()
        && m_prompts.messageBox(this, question, MessageStyle::YesNo, kCaption)
            != MessageAnswer::Yes) {
        m_setUpProblem->setText(QStringLiteral("Nothing was changed."));
        return;
    }
    const QString joined = joining.run();
    const QString passwordKept =
        keepServerPassword(joining.location(), m_serverPasswordBox->text());
    emit syncStarted(m_serverPasswordBox->text());
    showStatusPage(joined + passwordKept);
}

// A WebDAV password goes into the keyring; with none, the words that say it
// is asked for at each start.
QString SyncDialog::keepServerPassword(const QString& location, const QString& password)
{
    // A folder, or an empty password, keeps nothing and adds no words.
    if (!isWebDavLocation(location) || password.isEmpty())
        return {};
    Keyring keyring;
    if (ServerPasswords::store(keyring, QUrl(location), password))
        return {};
    // The failure text starts a new line so it can follow the set-up notice; usePassword trims
    // that newline away.
    return u'\n' + ServerPasswords::notKeptNotice();
}

// The password of the server a file syncs through, typed again (it was not
// kept, or it changed): kept where it can be, and sync starts with it.
void SyncDialog::usePassword()
{
    const std::optional<SyncEngine::Settings> settings = SyncEngine::settingsOf(m_journalPath);
    // Without sync settings there is no server target to use the password for.
    if (!settings)
        return;
    const QString password = m_statusPasswordBox->text();
    // The notice is replaced, even by an empty text, and the box is cleared so the password does
    // not stay on screen.
    m_notice->setText(keepServerPassword(settings->target, password).trimmed());
    m_statusPasswordBox->clear();
    // The password is sent even when the keyring did not keep it, so this run can still sync with
    // it.
    emit syncStarted(password);
}

void SyncDialog::showStatusPage(const QString& notice)
{
    m_notice->setText(notice);
    m_notice->setVisible(!notice.isEmpty());
    // Index 1 is the status page; showState draws it with the last state received.
    m_pages->setCurrentIndex(1);
    showState(m_state);
    // A long notice wraps onto more lines: the dialog grows to hold them.
    adjustSize();
}

void SyncDialog::showState(const SyncService::State& state)
{
    m_state = state;
    const std::optional<SyncEngine::Settings> settings = SyncEngine::settingsOf(m_journalPath);
    // A state that arrives while the set-up page shows, or before the file has settings, is only
    // stored.
    if (m_pages->currentIndex() != 1 || !settings)
        return;
    m_location->setText(u"Syncs through: " + settings->target);
    const bool server = isWebDavLocation(settings->target);
    // The password row is shown only for a WebDAV target; a folder target has no password to type.
    for (QWidget* control :
         {static_cast<QWidget*>(m_statusPasswordLabel), static_cast<QWidget*>(m_statusPasswordBox),
          static_cast<QWidget*>(m_usePasswordButton)})
        control->setVisible(server);
    m_summary->setText(SyncStatus::summary(state));
    m_conflicts->setText(SyncStatus::conflictLine(state));
    m_conflicts->setVisible(!m_conflicts->text().isEmpty());
    std::optional<SyncEngine::Status> status;
    // If the status read throws, the details show the problem and status stays empty, so the
    // computer list is emptied.
    try {
        status = SyncStatus::read(m_journalPath);
        m_details->setText(status ? SyncStatus::details(state, *status, *names()).join(u'\n')
                                  : QString());
    } catch (const std::exception& failure) {
        m_details->setText(u"Problem: " + SyncStatus::problemOf(failure));
    }
    showComputers(status);
}

std::optional<ComputerNames> SyncDialog::names() const
{
    const std::optional<SyncEngine::Settings> settings = SyncEngine::settingsOf(m_journalPath);
    // Names are kept per device id taken from the file's settings, so a file without settings has
    // no names.
    if (!settings)
        return std::nullopt;
    return ComputerNames(settings->device);
}

// The other computers not removed yet, each by its name; the full id, which
// no other computer shares, is the choice.
void SyncDialog::showComputers(const std::optional<SyncEngine::Status>& status)
{
    const std::optional<ComputerNames> named = names();
    const std::optional<SyncEngine::Settings> settings = SyncEngine::settingsOf(m_journalPath);
    m_thisComputer->setText(named && settings ? u"This computer: " + named->nameOf(settings->device)
                                              : QString());
    // The chosen computer is remembered by id before the list is refilled and chosen again if
    // still listed. For example, with A and B listed and B chosen, a refresh that lists B and C
    // keeps B.
    const QString chosen = m_computerBox->currentData().toString();
    m_computerBox->clear();
    if (status && named) {
        for (const SyncEngine::DeviceStatus& device : status->devices) {
            if (device.removed)
                continue;
            m_computerBox->addItem(named->nameOf(device.device), device.device.hex());
            // The tooltip shows the id name, which stays the same after the shown name is changed.
            m_computerBox->setItemData(m_computerBox->count() - 1,
                                       ComputerNames::idName(device.device), Qt::ToolTipRole);
        }
    }
    const int again = m_computerBox->findData(chosen);
    if (again >= 0)
        m_computerBox->setCurrentIndex(again);
    // With no other computer listed, the box and both of its buttons are disabled.
    const bool any = m_computerBox->count() > 0;
    for (QWidget* control :
         {static_cast<QWidget*>(m_computerBox), static_cast<QWidget*>(m_renameComputerButton),
          static_cast<QWidget*>(m_removeComputerButton)})
        control->setEnabled(any);
}

void SyncDialog::renameThisComputer()
{
    const std::optional<SyncEngine::Settings> settings = SyncEngine::settingsOf(m_journalPath);
    if (!settings)
        return;
    ComputerNames named(settings->device);
    const QString name = m_prompts.inputBox(this, QStringLiteral("Name of this computer:"),
                                            kCaption, named.nameOf(settings->device));
    // A blank answer changes nothing, so this prompt never gives a computer its first name back
    // even though rename would.
    if (name.trimmed().isEmpty())
        return;
    named.rename(settings->device, name);
    // Redrawn with the stored state so the new name shows at once.
    showState(m_state);
}

void SyncDialog::renameComputer()
{
    // The item data is the hex id. Anything that does not decode to SyncId::Bytes bytes stops
    // here, including the empty text of an empty list.
    const QByteArray id = QByteArray::fromHex(m_computerBox->currentData().toString().toLatin1());
    std::optional<ComputerNames> named = names();
    if (id.size() != SyncId::Bytes || !named)
        return;
    const SyncId device = SyncId::fromBytes(id);
    const QString name = m_prompts.inputBox(
        this,
        QStringLiteral("Name of %1 (on this computer only):").arg(ComputerNames::idName(device)),
        kCaption, named->nameOf(device));
    if (name.trimmed().isEmpty())
        return;
    named->rename(device, name);
    showState(m_state);
}

void SyncDialog::removeComputer()
{
    const QByteArray id = QByteArray::fromHex(m_computerBox->currentData().toString().toLatin1());
    if (id.size() != SyncId::Bytes)
        return;
    const SyncId device = SyncId::fromBytes(id);
    // Without names, the computer is called by its id name.
    const QString name = names() ? names()->nameOf(device) : ComputerNames::idName(device);
    const QString question =
        QStringLiteral("Remove %1 from the vault? Its changes are no longer applied here, and "
                       "this cannot be undone.")
            .arg(name);
    if (m_prompts.messageBox(this, question, MessageStyle::YesNo, kCaption) != MessageAnswer::Yes)
        return;
    QString notice;
    try {
        // A false result means the computer was already gone. An exception becomes the notice
        // instead.
        notice = SyncStatus::removeComputer(m_journalPath, device)
            ? QStringLiteral("%1 is removed from the vault: its changes are no longer applied "
                             "here, and the other computers learn it at their next sync. If it "
                             "was lost, it still holds the vault key: \"quillvane-db sync "
                             "new-key\" makes a new one.")
                  .arg(name)
            : QStringLiteral("%1 is not in the vault any more. Nothing was changed.").arg(name);
    } catch (const std::exception& failure) {
        notice = SyncStatus::problemOf(failure);
    }
    m_notice->setText(notice);
    m_notice->show();
    // Redrawn so the removed computer leaves the list, then a sync is asked for through the same
    // signal as the Sync Now button.
    showState(m_state);
    emit syncNowClicked();
}

void SyncDialog::showPairingCode()
{
    try {
        const std::optional<SyncEngine::Settings> settings = SyncEngine::settingsOf(m_journalPath);
        // With no settings, or no key stored on this computer, the box says the key is missing; a
        // failed read puts the problem there instead.
        const std::optional<JournalCrypto::SecretBytes> key =
            settings ? SyncVault::loadKey(settings->vault) : std::nullopt;
        m_pairingCode->setText(key ? SyncVault::pairingCodeOf(*key)
                                   : QStringLiteral("The vault key is not on this computer."));
    } catch (const std::exception& failure) {
        m_pairingCode->setText(SyncStatus::problemOf(failure));
    }
    const int codeWidth = m_pairingCode->fontMetrics().horizontalAdvance(m_pairingCode->text());
    // The dialog widens to fit the whole code plus 60 pixels, and never goes below its current
    // minimum. For example, a 700-pixel code gives at least 760.
    setMinimumWidth(std::max(minimumWidth(), codeWidth + 60));
    // Once shown, the code stays on screen, so its button is no longer needed.
    m_showCodeButton->hide();
    m_pairingCode->show();
    m_copyButton->show();
    // Selected so the user can copy it straight away.
    m_pairingCode->selectAll();
    adjustSize();
}

void SyncDialog::copyPairingCode()
{
    QApplication::clipboard()->setText(m_pairingCode->text());
}
