#pragma once

#include "core/sync/synctarget.h"

#include <functional>

// What the TargetError a call throws says; "(no error)" when it throws none.
inline QString targetErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const TargetError& failure) {
        return failure.description();
    }
    return QStringLiteral("(no error)");
}
