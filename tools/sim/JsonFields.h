// Strict reader for the simulator's JSON state: every key optional, every
// unknown key an error naming its full path, so a typo in a test fixture fails
// loudly instead of silently falling back to a default.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <stdexcept>

namespace pyralo {

class EStateError : public std::runtime_error {
public:
    explicit EStateError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

class TJsonObjectReader {
public:
    TJsonObjectReader(const QJsonObject& object, QString path);

    bool has(const QString& key) const { return FObject.contains(key); }
    QString pathOf(const QString& key) const;

    int64_t integer(const QString& key, int64_t fallback, int64_t min, int64_t max);
    double number(const QString& key, double fallback);
    bool boolean(const QString& key, bool fallback);
    QString string(const QString& key, const QString& fallback);
    QJsonObject object(const QString& key);
    QJsonArray array(const QString& key);

    // Throws for the first key that no accessor asked for.
    void finish() const;

private:
    const QJsonValue& take(const QString& key);

    QJsonObject FObject;
    QString FPath;
    QSet<QString> FUsed;
    QJsonValue FScratch;
};

// The object at an array index, or an error naming the path.
QJsonObject objectAt(const QJsonArray& array, qsizetype index, const QString& path);

} // namespace pyralo
