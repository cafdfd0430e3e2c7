#pragma once

#include <QString>

// Journal passwords are kept as Argon2id hash strings. An empty stored value
// means the journal has no password. A stored value that is not a hash (a file
// made by hand or by an older version) is compared as plain text and should be
// replaced by its hash after the first successful check.
namespace Passwords {

enum class Check { Failed, Passed, PassedPlainText };

// The value to store for a typed password: empty stays empty.
QString storedValueFor(const QString& typed);
bool isHash(const QString& stored);
Check check(const QString& stored, const QString& typed);

} // namespace Passwords
