#pragma once

#include <QTextBrowser>

// The entry pane's text rendered as Markdown, read-only. Nothing is fetched:
// an image shows only from a local file, and a link opens in the browser
// only when the user clicks it.
class MarkdownView : public QTextBrowser {
    Q_OBJECT

public:
    explicit MarkdownView(QWidget* parent = nullptr);
    void setMarkdownText(const QString& markdown);

    QVariant loadResource(int type, const QUrl& name) override;
};
