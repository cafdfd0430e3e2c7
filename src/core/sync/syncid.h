#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <compare>

// A random 128-bit id: of a vault, a device, a journal or an entry. Ids made
// on different computers never meet by chance, so records made apart can be
// told apart and merged without asking anyone.
struct SyncId {
    static constexpr qsizetype Bytes = 16;
    std::array<unsigned char, Bytes> bytes{};

    static SyncId random();
    // The same material gives the same id on every computer (BLAKE2b).
    static SyncId derived(QByteArrayView purpose, QByteArrayView material);
    static SyncId fromBytes(QByteArrayView view); // exactly Bytes long
    QByteArrayView view() const
    {
        return QByteArrayView(reinterpret_cast<const char*>(bytes.data()), Bytes);
    }
    QString hex() const;
    bool isNull() const { return *this == SyncId(); }

    auto operator<=>(const SyncId&) const = default;
    bool operator==(const SyncId&) const = default;
};
