#pragma once

#include "core/common/failure.h"

#include <QString>

#include <exception>
#include <functional>
#include <new>
#include <utility>

// Runs the numbered steps of one command. A step that fails is reported once,
// with the command's location name and the step's line label, and the command
// goes on with its next step. step() tells the caller whether the step passed,
// so a row loop whose query failed can end after that one report.
class ProcedureGuard {
public:
    using Reporter = std::function<void(const QString& errorText)>;

    ProcedureGuard(QString location, Reporter reporter)
        : m_location(std::move(location))
        , m_reporter(std::move(reporter))
    {
    }

    template <typename Step> bool step(int line, Step&& body)
    {
        try {
            std::forward<Step>(body)();
            return true;
        } catch (const ProcedureFailure& failure) {
            report(failure.description(), line);
        } catch (const std::bad_alloc&) {
            report(QStringLiteral("Out of memory"), line);
        } catch (const std::exception& failure) {
            report(QString::fromLocal8Bit(failure.what()), line);
        }
        return false;
    }

    const QString& location() const { return m_location; }

private:
    void report(const QString& description, int line);

    QString m_location;
    Reporter m_reporter;
};
