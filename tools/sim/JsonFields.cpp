/*
 * Fetches typed values from one JSON object and keeps a record of the keys asked for. Each
 * accessor goes through take(), returns its fallback or an empty container for an absent key, and
 * throws EStateError for a wrong type. Calling finish() after the last accessor turns leftover
 * keys into errors.
 */
#include "JsonFields.h"

#include <cmath>

namespace pyralo {

TJsonObjectReader::TJsonObjectReader(const QJsonObject& object, QString path)
    : FObject(object), FPath(std::move(path)) {}

QString TJsonObjectReader::pathOf(const QString& key) const {
    return FPath.isEmpty() ? key : FPath + QLatin1Char('.') + key;
}

// The reference points to FScratch and is valid only until the next take(). The key counts as used
// even if absent. An explicit null is not undefined, so accessors reject it instead of using the
// fallback.
const QJsonValue& TJsonObjectReader::take(const QString& key) {
    FUsed.insert(key);
    FScratch = FObject.value(key);
    return FScratch;
}

// The fallback is returned without a range check, so callers must pass one that fits.
int64_t TJsonObjectReader::integer(const QString& key, int64_t fallback, int64_t min, int64_t max) {
    const QJsonValue& v = take(key);
    if (v.isUndefined())
        return fallback;
    const double d = v.toDouble(std::nan(""));
    // Compares with the rounded-down value: 3.0 passes as 3, while 3.5 is refused.
    if (!v.isDouble() || std::isnan(d) || d != std::floor(d))
        throw EStateError(QStringLiteral("\"%1\" must be an integer").arg(pathOf(key)));
    // Checked while still a double, because converting an out-of-range double to int64_t is
    // undefined.
    if (d < static_cast<double>(min) || d > static_cast<double>(max))
        throw EStateError(QStringLiteral("\"%1\" must lie between %2 and %3")
                              .arg(pathOf(key))
                              .arg(min)
                              .arg(max));
    return static_cast<int64_t>(d);
}

double TJsonObjectReader::number(const QString& key, double fallback) {
    const QJsonValue& v = take(key);
    if (v.isUndefined())
        return fallback;
    if (!v.isDouble())
        throw EStateError(QStringLiteral("\"%1\" must be a number").arg(pathOf(key)));
    return v.toDouble();
}

bool TJsonObjectReader::boolean(const QString& key, bool fallback) {
    const QJsonValue& v = take(key);
    if (v.isUndefined())
        return fallback;
    if (!v.isBool())
        throw EStateError(QStringLiteral("\"%1\" must be true or false").arg(pathOf(key)));
    return v.toBool();
}

QString TJsonObjectReader::string(const QString& key, const QString& fallback) {
    const QJsonValue& v = take(key);
    if (v.isUndefined())
        return fallback;
    if (!v.isString())
        throw EStateError(QStringLiteral("\"%1\" must be a string").arg(pathOf(key)));
    return v.toString();
}

QJsonObject TJsonObjectReader::object(const QString& key) {
    const QJsonValue& v = take(key);
    if (v.isUndefined())
        return {};
    if (!v.isObject())
        throw EStateError(QStringLiteral("\"%1\" must be an object").arg(pathOf(key)));
    return v.toObject();
}

QJsonArray TJsonObjectReader::array(const QString& key) {
    const QJsonValue& v = take(key);
    if (v.isUndefined())
        return {};
    if (!v.isArray())
        throw EStateError(QStringLiteral("\"%1\" must be an array").arg(pathOf(key)));
    return v.toArray();
}

// Covers this object's own keys only; nested objects need a reader and finish() of their own.
void TJsonObjectReader::finish() const {
    for (auto it = FObject.begin(); it != FObject.end(); ++it)
        if (!FUsed.contains(it.key()))
            throw EStateError(QStringLiteral("unknown key \"%1\"").arg(pathOf(it.key())));
}

QJsonObject objectAt(const QJsonArray& array, qsizetype index, const QString& path) {
    const QString where = QStringLiteral("%1[%2]").arg(path).arg(index);
    if (!array.at(index).isObject())
        throw EStateError(QStringLiteral("\"%1\" must be an object").arg(where));
    return array.at(index).toObject();
}

} // namespace pyralo
