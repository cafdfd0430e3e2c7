/*
 * A read-only Markdown view that fetches nothing by itself: links open through the desktop only on
 * a click, and resources load only from local files.
 */
#include "gui/entries/markdownview.h"

#include <QDesktopServices>

MarkdownView::MarkdownView(QWidget* parent)
    : QTextBrowser(parent)
{
    // With both off, a click only emits anchorClicked and the browser never navigates by itself.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this,
            [](const QUrl& link) { QDesktopServices::openUrl(link); });
}

void MarkdownView::setMarkdownText(const QString& markdown)
{
    // Raw HTML in an entry stays text: it could name remote resources.
    QTextDocument::MarkdownFeatures features(QTextDocument::MarkdownDialectGitHub);
    features |= QTextDocument::MarkdownNoHTML;
    document()->setMarkdown(markdown, features);
}

QVariant MarkdownView::loadResource(int type, const QUrl& name)
{
    // Any non-local URL gets an empty result, so remote images are not shown.
    if (!name.isLocalFile())
        return {};
    return QTextBrowser::loadResource(type, name);
}
