#pragma once

// How the store fails: the engine's failures told as StoreError, in words the
// user can act on, and the texts the store refuses to keep.

#include "core/store/journalstore.h"

#include <SQLiteCpp/Exception.h>

#include <utility>

namespace StoreFailures {

// The engine's message, after a plain explanation for the failures the user
// can do something about.
QString describe(int code, const QString& message);

StoreError errorOf(const SQLite::Exception& failure);

// Runs a piece of store work, its engine failures turned into StoreError.
template <typename Work> auto translated(Work&& work)
{
    try {
        return std::forward<Work>(work)();
    } catch (const SQLite::Exception& failure) {
        throw errorOf(failure);
    }
}

// Throws the message of JournalStore::unstorableText for a text SQLite would
// give back changed.
void requireStorable(const QString& text);

} // namespace StoreFailures
