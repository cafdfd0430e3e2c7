/*
 * Lists the journal file's backup copies, one tree row per copy, and turns a chosen row into a
 * restoreWanted signal. The constructor keeps the copies in m_copies and builds the label, list
 * and buttons. fill then adds the rows in that same order, so askRestore can map a row index
 * straight back to its copy. Journal and entry counts are read from each copy file while the rows
 * are made. The restore itself is left to whoever handles the signal.
 */
#include "gui/backups/backupsdialog.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
QString countText(qint64 count)
{
    // A copy that cannot be read says so rather than 0.
    return count < 0 ? QStringLiteral("?") : QLocale::system().toString(count);
}
} // namespace

BackupsDialog::BackupsDialog(const Backups& backups, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("BackupsDialog"));
    setWindowTitle(QStringLiteral("Backups"));
    setModal(true);
    m_copies = backups.copies();
    m_folderLabel = new QLabel(this);
    m_folderLabel->setObjectName(QStringLiteral("folderLabel"));
    // Plain text keeps a folder path from being read as rich text.
    m_folderLabel->setTextFormat(Qt::PlainText);
    m_folderLabel->setWordWrap(true);
    m_folderLabel->setText(
        m_copies.isEmpty()
            ? QStringLiteral("No copies in %1.").arg(QDir::toNativeSeparators(backups.folder()))
            : QStringLiteral("Copies of the journal file in %1, newest first:")
                  .arg(QDir::toNativeSeparators(backups.folder())));
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("copies"));
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels(
        {QStringLiteral("Made"), QStringLiteral("Journals"), QStringLiteral("Entries")});
    m_restoreButton = new QPushButton(QStringLiteral("&Restore…"), this);
    m_restoreButton->setObjectName(QStringLiteral("restore"));
    // Stays off until a row is selected; fill turns it on when there is at least one copy.
    m_restoreButton->setEnabled(false);
    m_closeButton = new QPushButton(QStringLiteral("Close"), this);
    m_closeButton->setObjectName(QStringLiteral("close"));
    m_closeButton->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_restoreButton);
    buttons->addStretch();
    buttons->addWidget(m_closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_folderLabel);
    layout->addWidget(m_list);
    layout->addLayout(buttons);
    fill(m_copies);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this,
            [this] { m_restoreButton->setEnabled(!m_list->selectedItems().isEmpty()); });
    // Double-clicking a row does the same as Restore. The item and column passed by the signal are
    // ignored, and askRestore uses the current item.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, &BackupsDialog::askRestore);
    connect(m_restoreButton, &QPushButton::clicked, this, &BackupsDialog::askRestore);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::reject);
    resize(520, 320);
}

QString BackupsDialog::madeText(const Backups::Copy& copy)
{
    const QString made = QLocale::system().toString(copy.made, QLocale::ShortFormat);
    // A copy with sequence 2 shows its time followed by " (2)"; a sequence of 1 or less shows the
    // time alone.
    return copy.sequence > 1 ? QStringLiteral("%1 (%2)").arg(made).arg(copy.sequence) : made;
}

void BackupsDialog::fill(const QList<Backups::Copy>& copies)
{
    for (const Backups::Copy& copy : copies) {
        const Backups::Counts counts = Backups::countsOf(copy.path);
        auto* item = new QTreeWidgetItem(
            m_list, {madeText(copy), countText(counts.journals), countText(counts.entries)});
        item->setToolTip(0, QDir::toNativeSeparators(copy.path));
        item->setTextAlignment(1, Qt::AlignRight);
        item->setTextAlignment(2, Qt::AlignRight);
    }
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_list->header()->setStretchLastSection(false);
    if (!copies.isEmpty())
        m_list->setCurrentItem(m_list->topLevelItem(0));
    m_restoreButton->setEnabled(!copies.isEmpty());
}

void BackupsDialog::askRestore()
{
    // indexOfTopLevelItem gives -1 when there is no current item, and the range check then sends
    // no signal.
    const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
    if (row >= 0 && row < m_copies.size())
        emit restoreWanted(m_copies.at(row));
}
