/*
 * Shows a journal's recovery key in a modal dialog. The key sits in a read-only monospaced line
 * edit and is selected so it can be copied, with Save As and OK buttons beside it. Save As
 * proposes a file in the documents folder (or the home folder) and passes the chosen path to
 * saveKey. saveKey writes through QSaveFile, so a failed write leaves any existing file untouched.
 * A failure is reported in a warning box, and the dialog stays open.
 */
#include "gui/common/recoverykeydialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVBoxLayout>

RecoveryKeyDialog::RecoveryKeyDialog(const QString& recoveryKey, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint)
    , m_recoveryKey(recoveryKey)
{
    setObjectName(QStringLiteral("RecoveryKey"));
    setWindowTitle(QStringLiteral("Recovery Key"));
    setModal(true);
    auto* explanation = new QLabel(QString::fromUtf16(kExplanation), this);
    explanation->setObjectName(QStringLiteral("explanation"));
    explanation->setWordWrap(true);
    m_keyBox = new QLineEdit(recoveryKey, this);
    m_keyBox->setObjectName(QStringLiteral("recoveryKey"));
    m_keyBox->setReadOnly(true);
    m_keyBox->setAccessibleName(QStringLiteral("Recovery key"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The key is shown in the system fixed-width font at 1.2 times its usual size.
    mono.setPointSizeF(mono.pointSizeF() * 1.2);
    m_keyBox->setFont(mono);
    // The minimum width fits the whole key in that font, plus 24 pixels of room.
    m_keyBox->setMinimumWidth(m_keyBox->fontMetrics().horizontalAdvance(recoveryKey) + 24);
    m_saveButton = new QPushButton(QStringLiteral("Save As…"), this);
    m_saveButton->setObjectName(QStringLiteral("saveAs"));
    // With auto-default off, Save As does not become the default button when it takes focus, so
    // Enter keeps pressing OK.
    m_saveButton->setAutoDefault(false);
    m_okButton = new QPushButton(QStringLiteral("OK"), this);
    m_okButton->setObjectName(QStringLiteral("ok"));
    m_okButton->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_saveButton);
    buttons->addStretch();
    buttons->addWidget(m_okButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(explanation);
    layout->addWidget(m_keyBox);
    layout->addLayout(buttons);
    // The key is already selected when the dialog opens, ready to be copied.
    m_keyBox->selectAll();
    connect(m_saveButton, &QPushButton::clicked, this, &RecoveryKeyDialog::saveAs);
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
}

QString RecoveryKeyDialog::saveKey(const QString& recoveryKey, const QString& fileName)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit(). If it is
    // destroyed without commit, nothing is replaced.
    QSaveFile file(fileName);
    const QByteArray text =
        QStringLiteral("Quillvane recovery key\n%1\n").arg(recoveryKey).toUtf8();
    // Only its owner may read the key, whatever the mode of a file it replaces;
    // the mode is set before the key is written.
    if (!file.open(QIODevice::WriteOnly)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(text) != text.size() || !file.commit())
        return file.errorString();
    // An empty string means the key was written.
    return {};
}

void RecoveryKeyDialog::saveAs()
{
    // Never beside the journal file by default: a copy of the folder would
    // carry the key along with the journal.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The documents location can be empty or not yet created, so the home folder is used in those
    // cases.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    QFileDialog dialog(this, QStringLiteral("Save Recovery Key"), folder,
                       QStringLiteral("Text File (*.txt)"));
    dialog.setObjectName(QStringLiteral("saveRecoveryKey"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    // Proposes a file name. The default suffix adds ".txt" when the user types a name without an
    // extension.
    dialog.selectFile(QStringLiteral("Quillvane recovery key.txt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString fileName = dialog.selectedFiles().constFirst();
    const QString problem = saveKey(m_recoveryKey, fileName);
    // On failure the warning names the native path and the error. The dialog stays open, so the
    // user can try another place.
    if (!problem.isEmpty())
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("The key could not be saved to %1: %2")
                                 .arg(QDir::toNativeSeparators(fileName), problem));
}
