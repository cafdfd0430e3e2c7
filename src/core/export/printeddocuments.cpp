/*
 * Renders a journal to PDF and OpenDocument through one QTextDocument, and routes every export
 * format to its writer. documentOf builds the document. writePdf paints it page by page under a
 * name header and over a page-number footer. writeOpenDocument has Qt's ODF writer serialize it
 * into memory, then saves the bytes. saveExport is the one entry point: JSON takes any number of
 * journals, every other format exactly one.
 */
#include "core/export/printeddocuments.h"

#include "core/common/failure.h"
#include "core/export/documentwriters.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentWriter>

#include <memory>

namespace {

QTextCharFormat characters(qreal points, bool bold, const QColor& color = Qt::black)
{
    QTextCharFormat format;
    // Liberation Serif is tried first, and a generic serif is used where it is missing.
    format.setFontFamilies({QStringLiteral("Liberation Serif"), QStringLiteral("serif")});
    format.setFontPointSize(points);
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    format.setForeground(color);
    return format;
}

QTextBlockFormat paragraph(qreal spaceBefore, bool keepWithNext = false)
{
    QTextBlockFormat format;
    format.setTopMargin(spaceBefore);
    if (keepWithNext)
        format.setPageBreakPolicy(QTextFormat::PageBreak_Auto);
    return format;
}

// The journal as one document: its name, a heading per date, each entry's
// time, then its text (a paragraph per line).
std::unique_ptr<QTextDocument> documentOf(const ExportedJournal& journal)
{
    auto document = std::make_unique<QTextDocument>();
    // Nothing here undoes an edit, so no undo history is kept while the document is built.
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document.get());
    cursor.beginEditBlock();
    // A new document already holds one empty block, so the name goes into it instead of into an
    // inserted block.
    cursor.setBlockFormat(paragraph(0));
    cursor.insertText(journal.name, characters(18, true));
    const QTextCharFormat dateFormat = characters(13, true, QColor(0x44, 0x44, 0x44));
    const QTextCharFormat timeFormat = characters(9, false, QColor(0x66, 0x66, 0x66));
    const QTextCharFormat textFormat = characters(11, false);
    QString date;
    for (const EntryRecord& entry : journal.entries) {
        // A date heading opens wherever an entry's date differs from the previous entry's, e.g.
        // dates A, A, B give two headings.
        if (entry.date != date) {
            date = entry.date;
            cursor.insertBlock(paragraph(16, true));
            cursor.insertText(date, dateFormat);
        }
        cursor.insertBlock(paragraph(8));
        cursor.insertText(entry.time, timeFormat);
        cursor.insertBlock(paragraph(2));
        // insertText turns each newline of the text into a new block, which gives one paragraph
        // per line.
        cursor.insertText(QString::fromUtf8(entry.entryUtf8), textFormat);
    }
    cursor.endEditBlock();
    return document;
}

// Each page: the body's slice of the laid-out document between the name at
// the top and the page number at the bottom.
void printPages(QTextDocument& document, QPdfWriter& writer, const QString& name)
{
    QPainter painter(&writer);
    const QRectF page(QPointF(0, 0), QSizeF(writer.width(), writer.height()));
    // Sizes are in the writer's device pixels: at 300 dpi a band is 0.4 × 300 = 120 pixels, so the
    // body is the page height less 240.
    const qreal band = writer.resolution() * 0.4; // header and footer, 0.4 in each
    const QSizeF body(page.width(), page.height() - 2 * band);
    // The writer must be the layout's paint device and the body its page size before pageCount.
    // Fonts are then measured at the PDF's resolution, and pages break at the body's height.
    document.documentLayout()->setPaintDevice(&writer);
    document.setPageSize(body);
    const int pages = document.pageCount();
    QFont small(QStringLiteral("Liberation Sans"));
    small.setPointSizeF(8);
    for (int number = 1; number <= pages; ++number) {
        if (number > 1)
            writer.newPage();
        painter.setFont(small);
        painter.setPen(QColor(0x66, 0x66, 0x66));
        // The name sits in the top 70% of the header band, and "Page 2 of 5" sits in the bottom
        // 70% of the footer band.
        painter.drawText(QRectF(0, 0, page.width(), band * 0.7), Qt::AlignLeft | Qt::AlignTop,
                         name);
        painter.drawText(QRectF(0, page.height() - band * 0.7, page.width(), band * 0.7),
                         Qt::AlignHCenter | Qt::AlignBottom,
                         QStringLiteral("Page %1 of %2").arg(number).arg(pages));
        painter.save();
        // Page n shows the document from (n − 1) × body height, e.g. page 3 from twice the body
        // height. Translating by band − top puts that slice just under the header, and the clip
        // rect keeps other pages' slices out.
        const qreal top = (number - 1) * body.height();
        painter.translate(0, band - top);
        document.drawContents(&painter, QRectF(QPointF(0, top), body));
        painter.restore();
    }
    // Ending the painter completes the PDF. SaveDocument turns this failure into "Cannot save" and
    // leaves the target as it was.
    if (!painter.end())
        throw ProcedureFailure(QStringLiteral("The document could not be written."));
}

} // namespace

void writePdf(const ExportedJournal& journal, const QString& fileName)
{
    const std::unique_ptr<QTextDocument> document = documentOf(journal);
    SaveDocument(fileName, [&](QIODevice& device) {
        QPdfWriter writer(&device);
        writer.setTitle(journal.name);
        writer.setCreator(QStringLiteral("Quillvane"));
        // A4 portrait. QMarginsF takes left, top, right, bottom: 20 mm at the sides, 15 mm at the
        // top and bottom.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(20, 15, 20, 15), QPageLayout::Millimeter));
        // The resolution has to be set before printPages reads it for the band height.
        writer.setResolution(300);
        printPages(*document, writer, journal.name);
    });
}

void writeOpenDocument(const ExportedJournal& journal, const QString& fileName)
{
    const std::unique_ptr<QTextDocument> document = documentOf(journal);
    // The ODF writer closes the device it wrote: it writes to memory first.
    QBuffer odt;
    QTextDocumentWriter writer(&odt, "ODF");
    // A failure to make the ODF is reported before the target is touched.
    if (!writer.write(document.get()))
        throw ProcedureFailure(
            QStringLiteral("Cannot save %1: the document could not be made.").arg(fileName));
    // The whole .odt held in memory is saved through the replace-when-complete path.
    WriteTextFile(odt.data(), fileName);
}

void saveExport(ExportFormat format, const std::vector<ExportedJournal>& journals,
                const QString& target)
{
    if (format == ExportFormat::Json) {
        WriteTextFile(quillvaneJson(journals), target);
        return;
    }
    // This check comes after JSON because every other format writes one journal; an empty list
    // fails here as well.
    if (journals.size() != 1)
        throw ProcedureFailure(QStringLiteral("Only a JSON export holds several journals."));
    const ExportedJournal& journal = journals.front();
    switch (format) {
    case ExportFormat::Text:
    case ExportFormat::Word: {
        ExportText text;
        text.appendName(journal.name);
        for (const EntryRecord& entry : journal.entries)
            text.appendEntry(entry);
        if (format == ExportFormat::Text)
            WriteTextFile(text.utf8(), target);
        else
            SaveWordDocument(target, text.utf8());
        return;
    }
    case ExportFormat::Markdown:
        WriteTextFile(markdownDocument(journal), target);
        return;
    case ExportFormat::MarkdownFolder:
        writeMarkdownFolder(journal, target);
        return;
    case ExportFormat::Html:
        WriteTextFile(htmlDocument(journal), target);
        return;
    case ExportFormat::Pdf:
        writePdf(journal, target);
        return;
    case ExportFormat::OpenDocument:
        writeOpenDocument(journal, target);
        return;
    // Json is handled above and None names no writer, so both reach the failure after the switch.
    case ExportFormat::Json:
    case ExportFormat::None:
        break;
    }
    throw ProcedureFailure(QStringLiteral("No such export format."));
}
