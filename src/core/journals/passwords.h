#pragma once

#include "core/common/failure.h"

#include <QString>

// Journal passwords are kept as Argon2id hash strings. An empty stored value
// means the journal has no password. A stored value that is not a hash (a file
// made by hand or by an older version) is compared as plain text and should be
// replaced by its hash after the first successful check.
namespace Passwords {

// A stored hash whose figures (memory, passes, lanes) are outside what a check
// may cost, or cannot be read: it is refused before any hashing.
class HashCostError : public ProcedureFailure {
public:
    using ProcedureFailure::ProcedureFailure;
};

enum class Check { Failed, Passed, PassedPlainText };

// The value to store for a typed password: empty stays empty.
QString storedValueFor(const QString& typed);
bool isHash(const QString& stored);
// Throws HashCostError for an Argon2 hash that asks for more than 256 MiB of
// memory, more than 8 passes or other than one lane, and for one whose
// figures cannot be read.
Check check(const QString& stored, const QString& typed);

} // namespace Passwords
