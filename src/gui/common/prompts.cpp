/*
 * Implements the Prompts layer with real modal Qt dialogs, together with the helpers those dialogs
 * share: the stored application title, box building by style, and parsing of "label|pattern"
 * filter strings. Each WidgetPrompts method builds its dialog, runs exec() and turns the result
 * into the interface's rules: empty text on cancel, null text for a cancelled secret, and a
 * MessageAnswer for boxes. saveFileName reuses prepareSaveDialog and adds the folder pair, which
 * ends the save dialog with a private result code and opens folderName. errorReportGuard ties a
 * Prompts and an owner window to a ProcedureGuard.
 */
#include "gui/common/prompts.h"

#include "core/common/appinfo.h"
#include "core/common/errorreport.h"
#include "gui/common/recoverykeydialog.h"
#include "gui/common/windowservices.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

namespace {
// Kept apart from Qt's application display name, which the X11 and Wayland
// back-ends append to the title of every window: each caption reads exactly
// as the program gives it.
QString& storedApplicationTitle()
{
    // A function-local static, so there is one title for the whole program. It stays empty until
    // setApplicationTitle stores a value.
    static QString title;
    return title;
}
} // namespace

QString applicationTitle()
{
    const QString& title = storedApplicationTitle();
    // When no title is set, or an empty one was stored, the product name is used instead.
    return title.isEmpty() ? QString::fromUtf16(kProductName) : title;
}

void setApplicationTitle(const QString& title)
{
    storedApplicationTitle() = title;
}

std::unique_ptr<QMessageBox> makeMessageBox(QWidget* parent, const QString& text,
                                            MessageStyle style, const QString& caption)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowTitle(caption.isEmpty() ? applicationTitle() : caption);
    box->setText(text);
    // Plain text keeps text that contains angle brackets from being shown as rich text.
    box->setTextFormat(Qt::PlainText);
    // RestoreDiscard only renames the Yes and No buttons, so answerOf still maps Restore to Yes
    // and Discard to No.
    if (style == MessageStyle::YesNo || style == MessageStyle::RestoreDiscard) {
        box->setIcon(QMessageBox::NoIcon);
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::Yes);
        // Escape, and closing the box, both answer No.
        box->setEscapeButton(QMessageBox::No);
        if (style == MessageStyle::RestoreDiscard) {
            box->button(QMessageBox::Yes)->setText(QStringLiteral("Restore"));
            box->button(QMessageBox::No)->setText(QStringLiteral("Discard"));
        }
    } else {
        // OkOnly and Exclamation both get a single OK button, which also answers Escape.
        box->setIcon(style == MessageStyle::Exclamation ? QMessageBox::Warning
                                                        : QMessageBox::NoIcon);
        box->setStandardButtons(QMessageBox::Ok);
        box->setDefaultButton(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Ok);
    }
    return box;
}

MessageAnswer answerOf(int standardButton)
{
    // exec() returns the standard button that was clicked. Every value other than Yes or No, OK
    // included, becomes Ok.
    switch (standardButton) {
    case QMessageBox::Yes:
        return MessageAnswer::Yes;
    case QMessageBox::No:
        return MessageAnswer::No;
    default:
        return MessageAnswer::Ok;
    }
}

MessageAnswer WidgetPrompts::messageBox(QWidget* parent, const QString& text, MessageStyle style,
                                        const QString& caption)
{
    auto box = makeMessageBox(parent, text, style, caption);
    return answerOf(box->exec());
}

QString WidgetPrompts::inputBox(QWidget* parent, const QString& prompt, const QString& title,
                                const QString& start)
{
    QInputDialog dialog(parent);
    dialog.setInputMode(QInputDialog::TextInput);
    // Raises the line edit's default limit of 32767 characters so that long text is not cut off.
    if (auto* box = dialog.findChild<QLineEdit*>())
        allowAnyLength(box);
    dialog.setWindowTitle(title.isEmpty() ? applicationTitle() : title);
    dialog.setLabelText(prompt);
    dialog.setTextValue(start);
    // Returns an empty but non-null string here, whereas secretInput returns a null string on
    // cancel.
    if (dialog.exec() != QDialog::Accepted)
        return QStringLiteral("");
    return dialog.textValue();
}

QStringList nameFiltersOf(const QString& filter)
{
    // Example: "Text File (*.txt)|*.txt|Word Files (*.doc)|*.doc|" splits into five pieces. The
    // loop takes the labels at 0 and 2 and stops at 4, so the trailing empty piece and every
    // pattern are dropped. Qt reads each pattern from the parentheses in its label.
    const QStringList pieces = filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < pieces.size(); i += 2)
        if (!pieces.at(i).isEmpty())
            filters.append(pieces.at(i));
    return filters;
}

namespace {
QString suffixOfNameFilter(const QString& nameFilter)
{
    // Takes the first "*.ext" in a label: "Text File (*.txt)" gives "txt". A label such as "All
    // (*.*)" has no match, so no suffix is added.
    static const QRegularExpression extension(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    const QRegularExpressionMatch match = extension.match(nameFilter);
    return match.hasMatch() ? match.captured(1) : QString();
}
} // namespace

void prepareSaveDialog(QFileDialog& dialog, const QString& title, const QString& filter)
{
    dialog.setWindowTitle(title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(nameFiltersOf(filter));
    // Clears any file name that was already in the name box.
    dialog.selectFile(QString());
    dialog.setDefaultSuffix(suffixOfNameFilter(dialog.selectedNameFilter()));
    // Keeps the default suffix in step with the filter the user picks. The dialog is the
    // connection's context, so the connection ends along with the dialog.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString& selected) {
                         dialog.setDefaultSuffix(suffixOfNameFilter(selected));
                     });
}

QString folderFilterOf(const QString& filter)
{
    const QStringList pieces = filter.split(u'|');
    // Example: "Text (*.txt)|*.txt|Folder|/" gives "Folder". Only the first pair whose pattern is
    // "/" counts.
    for (qsizetype i = 0; i + 1 < pieces.size(); i += 2)
        if (pieces.at(i + 1) == u"/")
            return pieces.at(i);
    return QString();
}

QString WidgetPrompts::saveFileName(QWidget* parent, const QString& title, const QString& filter)
{
    // A result code that differs from both Accepted and Rejected, so choosing the folder filter
    // can be told apart from OK and Cancel.
    constexpr int kFolderWanted = QDialog::Accepted + 1;
    QFileDialog dialog(parent);
    prepareSaveDialog(dialog, title, filter);
    const QString folderFilter = folderFilterOf(filter);
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, &folderFilter](const QString& selected) {
                         // Picking the folder label ends the save dialog at once with
                         // kFolderWanted, before any file can be chosen.
                         if (!folderFilter.isEmpty() && selected == folderFilter)
                             static_cast<QDialog&>(dialog).done(kFolderWanted);
                     });
    const int answer = dialog.exec();
    if (answer == kFolderWanted) {
        // Opens the folder chooser, titled with the folder label, in the folder the save dialog
        // was showing.
        const QString folder = folderName(parent, folderFilter, dialog.directory().absolutePath());
        // A cancelled chooser gives the empty text, and that is returned without an added "/".
        return folder.isEmpty() ? folder : folder + u'/';
    }
    if (answer != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QStringLiteral("");
    return dialog.selectedFiles().constFirst();
}

void WidgetPrompts::showRecoveryKey(QWidget* parent, const QString& recoveryKey)
{
    // The dialog is modal, so this call blocks until the user presses OK or closes the box.
    RecoveryKeyDialog dialog(recoveryKey, parent);
    dialog.exec();
}

QString WidgetPrompts::folderName(QWidget* parent, const QString& title, const QString& start)
{
    QFileDialog dialog(parent, title, start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QStringLiteral("");
    return dialog.selectedFiles().constFirst();
}

QString WidgetPrompts::openFileName(QWidget* parent, const QString& title, const QString& filter)
{
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(nameFiltersOf(filter));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QStringLiteral("");
    return dialog.selectedFiles().constFirst();
}

QString WidgetPrompts::secretInput(QWidget* parent, const QString& prompt, const QString& title)
{
    QInputDialog dialog(parent);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setWindowTitle(title.isEmpty() ? applicationTitle() : title);
    dialog.setLabelText(prompt);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.textValue();
}

MessageAnswer WidgetPrompts::offerCommand(QWidget* parent, const QString& text,
                                          const QString& command, const QString& caption)
{
    auto box = makeMessageBox(parent, text, MessageStyle::Exclamation, caption);
    // Removes the OK button that the Exclamation style put in, so that only the two buttons added
    // below remain.
    box->setStandardButtons(QMessageBox::NoButton);
    QPushButton* run = box->addButton(command, QMessageBox::AcceptRole);
    run->setObjectName(QStringLiteral("offeredCommand"));
    QPushButton* later = box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
    later->setObjectName(QStringLiteral("later"));
    box->setDefaultButton(run);
    box->setEscapeButton(later);
    box->exec();
    // Only a click on the command button, or Enter on it as the default, gives Yes. Escape and
    // closing the box go to Later, which gives No.
    return box->clickedButton() == run ? MessageAnswer::Yes : MessageAnswer::No;
}

ProcedureGuard errorReportGuard(Prompts& prompts, QWidget* owner, const QString& location)
{
    // The report lambda holds prompts by reference and owner as a raw pointer, so both must
    // outlive the guard.
    return ProcedureGuard(location, [&prompts, owner](const QString& text) {
        prompts.messageBox(owner, text, MessageStyle::Exclamation,
                           QString::fromUtf16(kErrorReportCaption));
    });
}
