/*
 * Helpers the windows share. They convert twip design coordinates to pixels and give a window, its
 * labels and its group boxes one background colour. They also adjust line edits and load a cursor
 * file together with its hotspot. MultiLineTextBox returns the text it was given, unchanged, until
 * the user edits it. The program icon, the design font and the hand pointer are provided here as
 * well.
 */
#include "gui/common/windowservices.h"

#include "core/common/appinfo.h"
#include "core/common/failure.h"
#include "gui/common/windowpointer.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QtEndian>

#include <cmath>
#include <limits>

int twipsToPixels(int twips, const QWidget* widget)
{
    // When there is no widget, 96 dpi is assumed.
    const int dpi = widget ? widget->logicalDpiX() : 96;
    // There are 1440 twips to an inch. Examples: 1440 twips at 96 dpi give 96 pixels, and 2400
    // twips at 120 dpi give 200. lround rounds 10 twips at 96 dpi (0.67) up to 1.
    return static_cast<int>(std::lround(twips * static_cast<double>(dpi) / 1440.0));
}

QRect twipsRect(int left, int top, int width, int height, const QWidget* widget)
{
    return QRect(twipsToPixels(left, widget), twipsToPixels(top, widget),
                 twipsToPixels(width, widget), twipsToPixels(height, widget));
}

void placeInTwips(QWidget* control, int left, int top, int width, int height)
{
    // Uses the control's own DPI for all four values.
    control->setGeometry(twipsRect(left, top, width, height, control));
}

namespace {
void setBackground(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    // Without auto-fill, the Window colour is not painted, and labels would stay transparent.
    widget->setAutoFillBackground(true);
}

void colourWindowAndFrames(QWidget* window, const QColor& colour)
{
    setBackground(window, colour);
    // findChildren searches every level below the window. Controls other than labels and group
    // boxes keep their own colours.
    for (QLabel* label : window->findChildren<QLabel*>())
        setBackground(label, colour);
    for (QGroupBox* frame : window->findChildren<QGroupBox*>())
        setBackground(frame, colour);
}
} // namespace

void applySystemColors(QWidget* window)
{
    // The palette's Button colour serves as the face colour for the window and its frames.
    colourWindowAndFrames(window, window->palette().color(QPalette::Button));
}

void applyWhiteBackground(QWidget* window)
{
    colourWindowAndFrames(window, Qt::white);
}

void allowAnyLength(QLineEdit* box)
{
    // Lifts the default 32767-character limit of QLineEdit.
    box->setMaxLength(std::numeric_limits<int>::max());
}

void showAsPassword(QLineEdit* box)
{
    box->setEchoMode(QLineEdit::Password);
    // 42 is '*'.
    box->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
}

QCursor loadCursorFile(const QString& path)
{
    // Opening a named pipe would wait for a writer for ever.
    if (!QFileInfo(path).isFile())
        throw ProcedureFailure(
            QStringLiteral("Cannot read the cursor file %1: it is not a file.").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ProcedureFailure(
            QStringLiteral("Cannot read the cursor file %1: %2").arg(path, file.errorString()));
    // Reads at most 4 MiB. A larger file is cut short at that size, and decoding it may then fail.
    QByteArray bytes = file.read(4 * 1024 * 1024);
    // Header: reserved 0, type 2 (cursor), count; the first directory entry
    // holds the hotspot at bytes 10 to 13.
    if (bytes.size() < 22 || qFromLittleEndian<quint16>(bytes.constData() + 2) != 2)
        throw ProcedureFailure(QStringLiteral("%1 is not a cursor file.").arg(path));
    const int hotX = qFromLittleEndian<quint16>(bytes.constData() + 10);
    const int hotY = qFromLittleEndian<quint16>(bytes.constData() + 12);
    // Decodes the bytes already read, without opening the file a second time.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // The format hint makes Qt decode the buffer as a cursor image. If decoding fails, the
    // reader's error is thrown below.
    QImageReader reader(&buffer, "cur");
    const QImage image = reader.read();
    if (image.isNull())
        throw ProcedureFailure(
            QStringLiteral("%1 is not a cursor file: %2").arg(path, reader.errorString()));
    // The hotspot is kept inside the image: a hotspot x of 40 on an image 32 pixels wide becomes
    // 31.
    return QCursor(QPixmap::fromImage(image), qMin(hotX, image.width() - 1),
                   qMin(hotY, image.height() - 1));
}

MultiLineTextBox::MultiLineTextBox(QWidget* parent)
    : QPlainTextEdit(parent)
{
    // Any change sets the flag, including the one setPlainText makes. That is why setText clears
    // the flag only after calling setPlainText.
    connect(this, &QPlainTextEdit::textChanged, this, [this] { m_edited = true; });
}

void MultiLineTextBox::setText(const QString& text)
{
    setPlainText(text);
    m_text = text;
    m_edited = false;
}

QString MultiLineTextBox::text() const
{
    // Until the text is edited, returns exactly what setText was given, including line breaks the
    // document would store differently.
    if (!m_edited)
        return m_text;
    QString raw = document()->toRawText();
    // toRawText marks paragraph breaks with U+2029 and soft line breaks with U+2028. Both become
    // '\n'.
    raw.replace(QChar::ParagraphSeparator, u'\n');
    raw.replace(QChar::LineSeparator, u'\n');
    return raw;
}

QIcon applicationIcon()
{
    return QIcon(QStringLiteral(":/quillvane/quillvane.xpm"));
}

QFont designFont(double pointSize)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(pointSize);
    font.setBold(true);
    return font;
}

void loadHandPointer(WindowPointer& pointer, const QString& programFolder)
{
    const QString cursor = programFile(programFolder, QStringLiteral("HAND-M.CUR"));
    // A missing file leaves no custom image, so the Custom pointer falls back to the arrow. A file
    // that exists but fails to load throws ProcedureFailure.
    if (fileExists(cursor))
        pointer.setCustomImage(loadCursorFile(cursor));
}
