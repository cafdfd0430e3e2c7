#pragma once

#include <QString>

inline constexpr char16_t kProductName[] = u"Quillvane";

// The application title: the product name less its last word, cut word by word
// until it is at most 40 characters; a name without a blank stays whole.
QString appTitleFrom(const QString& productName);

// A file beside the program: folder + separator + relative name (with '/'
// between folders), in the platform's native separators.
QString programFile(const QString& programFolder, const QString& relativeName);

// Whether a file of that full path exists; never fails.
bool fileExists(const QString& path);
