/*
 * Converts between the instrument's analog sensor record and the row a technician edits, and
 * judges what fits. SensorRowFromDefinition turns a record into a row without refusing anything,
 * so a row may hold values that cannot go back. Single values pass ValidateSensorField, which
 * yields the parsed form that SetSensorFieldValue stores. On the way back DefinitionFromSensorRow
 * first runs SensorRowFaults over the whole row and throws before any narrowing cast. FieldDefs
 * supplies the types, widths and captions behind the checks and messages; it is constant, so the
 * functions share no changing state.
 */
#include "SensorRow.h"

#include <algorithm>
#include <array>
#include <limits>

namespace pyralo {

namespace {

// Held as int64_t so that comparing them with a row's int64_t values does not mix signed and
// unsigned types.
constexpr int64_t U32Max = std::numeric_limits<uint32_t>::max();
constexpr int64_t I32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t I32Max = std::numeric_limits<int32_t>::max();

// Indexed directly by TSensorField, so the entries must stay in the order of that enum; a swapped
// pair would check one field by the rules of the other.
const std::array<TSensorFieldDef, SensorFieldCount> FieldDefs = {{
    {"sensor_model", TSensorFieldType::Text, ModelWidth, "Model"},
    {"sensor_minsens", TSensorFieldType::UInt32, 0, "Min. sens. (uV)"},
    {"sensor_maxsens", TSensorFieldType::UInt32, 0, "Max. sens. (uV)"},
    {"sensor_scalar", TSensorFieldType::Text, 1, "Scalar"},
    {"sensor_normalunit", TSensorFieldType::Text, UnitWidth, "Unit"},
    {"sensor_integralunit", TSensorFieldType::Text, UnitWidth, "Integral"},
    {"sensor_timebase", TSensorFieldType::UInt16, 0, "Int. timebase (s)"},
    {"sensor_decimals", TSensorFieldType::UInt8, 0, "nr. of Decimals"},
    {"sensor_notnegative", TSensorFieldType::Boolean, 0, "Only positive values"},
    {"sensor_fullscale", TSensorFieldType::Int64, 0, "Max. Full scale input"},
}};

// Only the number branch of ValidateSensorField asks, so the default stands for Int64 and lets any
// int64_t through. These ranges are wider than what a record takes: 3000000 uV passes here as a
// UInt32, while SensorRowFaults stops at 2147483.
std::pair<int64_t, int64_t> RangeOf(TSensorFieldType type) {
    switch (type) {
    case TSensorFieldType::UInt32:
        return {0, U32Max};
    case TSensorFieldType::UInt16:
        return {0, 65535};
    case TSensorFieldType::UInt8:
        return {0, 255};
    default:
        return {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
    }
}

// Decimal integers only: no sign for unsigned fields, no spaces inside, no
// fraction, nothing the locale would read differently.
std::optional<int64_t> ParseInteger(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0; // an empty cell counts as 0
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok, 10);
    // ok is also false when the digits overflow 64 bits. A minus sign does parse; for the unsigned
    // types the lower bound from RangeOf turns a negative value away.
    if (!ok)
        return std::nullopt;
    return v;
}

// Control characters are escaped first, so a message carries no raw line break or escape sequence
// out of a damaged text.
QString Quoted(const QString& text) {
    return QLatin1Char('"') + VisibleText(text) + QLatin1Char('"');
}

QString Caption(TSensorField field) {
    return QString::fromLatin1(FieldDefs[field].Caption);
}

} // namespace

const TSensorFieldDef& SensorFieldDef(TSensorField field) {
    return FieldDefs[field];
}

QString ScalarFromPowerOfTen(int8_t unitScalar) {
    // Truncating division gives a prefix up to two powers beyond p and T.
    if (unitScalar < 3 * scalarp - 2 || unitScalar > 3 * scalarT + 2)
        return QStringLiteral("?");
    // 14 / 3 gives 4 (T), -14 / 3 gives -4 (p), and -2 to 2 all give 0, whose blank prefix becomes
    // an empty string. The remainder is lost, so a power of 4 reads as k. The range check above
    // keeps the cast within the enum.
    const char c = ScalarPrefix(static_cast<TScalar>(unitScalar / 3));
    return c == ' ' ? QString() : QString(QLatin1Char(c));
}

// No prefix is a present value of 0, so callers must test whether the optional holds something,
// not whether it is zero. "?" matches no prefix and gives nothing, which is why a row holding it
// can be shown but not written.
std::optional<int8_t> PowerOfTenFromScalar(const QString& scalar) {
    if (scalar.isEmpty() || scalar == QLatin1String(" "))
        return 0;
    // Letter case matters: "m" is milli, "M" is mega.
    for (int s = scalarp; s <= scalarT; ++s)
        if (s != scalar0 && scalar == QString(QLatin1Char(ScalarPrefix(static_cast<TScalar>(s)))))
            return static_cast<int8_t>(ScalarPowerOfTen(static_cast<TScalar>(s)));
    return std::nullopt;
}

// Uses the same bounds and ScalarPrefix as PowerOfTenFromScalar, so each choice offered is one
// that function accepts.
QStringList ScalarChoices() {
    QStringList list;
    for (int s = scalarp; s <= scalarT; ++s)
        list << (s == scalar0 ? QString()
                              : QString(QLatin1Char(ScalarPrefix(static_cast<TScalar>(s)))));
    return list;
}

int64_t RoundThousandthsHalfEven(uint32_t thousandths) {
    int64_t whole = thousandths / 1000;
    const uint32_t rest = thousandths % 1000;
    // Only an exact rest of 500 looks at whether the whole part is odd: 6501 gives 7, while 6500
    // stays at 6. Integer arithmetic keeps ties exact.
    if (rest > 500 || (rest == 500 && whole % 2 != 0))
        ++whole;
    return whole;
}

TSensorRow SensorRowFromDefinition(const TAnalogSensorDefinition& d) {
    TSensorRow row;
    // The instrument's fields end in a zero byte; a longer text (no zero) is cut
    // to what a field can be written back with.
    row.Model = textField(d.Model).left(ModelWidth);
    // The record's unsigned 32 bits reach 4294967 uV, above the 2147483 uV SensorRowFaults allows,
    // so a row just read can already carry a fault. Rounding is not undone either: 7400 reads as 7
    // and would go back as 7000.
    row.MinSens = RoundThousandthsHalfEven(d.MinSens);
    row.MaxSens = RoundThousandthsHalfEven(d.MaxSens);
    row.Scalar = ScalarFromPowerOfTen(d.UnitInfo.UnitScalar);
    row.NormalUnit = textField(d.UnitInfo.NormalUnit).left(UnitWidth);
    row.IntegralUnit = textField(d.UnitInfo.IntegralUnit).left(UnitWidth);
    row.Timebase = d.UnitInfo.IntTimebase;
    row.Decimals = d.UnitInfo.Decimals;
    row.NotNegative = d.UnitInfo.NotNegative != 0;
    // Hundredths short of a whole unit are dropped: 1250 becomes 12 and would go back as 1200.
    row.FullScale = d.UnitInfo.FullScale / 100; // truncates toward zero
    return row;
}

// Collects all faults instead of stopping at the first, because the grid marks each cell. They are
// added in enum order, which DefinitionFromSensorRow relies on when it reports the front one.
std::vector<TSensorFault> SensorRowFaults(const TSensorRow& row) {
    std::vector<TSensorFault> faults;
    auto fault = [&](bool fits, TSensorField field, const QString& why) {
        if (!fits)
            faults.push_back({field, why});
    };
    auto text = [&](const QString& value, int width, TSensorField field) {
        // The control test comes first so that a zero character, which IsAnsiText refuses too,
        // gets one reason and not two. Length is judged separately, so one text can still yield
        // two faults.
        if (HasControlCharacter(value))
            fault(false, field, QStringLiteral("%1 holds a control character").arg(Quoted(value)));
        else if (!IsAnsiText(value))
            fault(false, field,
                  QStringLiteral("%1 holds a character the instrument cannot store")
                      .arg(Quoted(value)));
        fault(value.size() <= width, field,
              QStringLiteral("%1 is longer than %2 characters").arg(Quoted(value)).arg(width));
    };
    auto sensitivity = [&](int64_t uv, TSensorField field) {
        // The limit keeps the thousandths within a signed 32-bit number: 2147483 uV becomes
        // 2147483000, while 2147484 uV would pass 2147483647.
        const bool fits = uv >= 0 && uv <= I32Max / 1000;
        fault(fits, field,
              QStringLiteral("%1 uV is more than the instrument can store (at most %2)")
                  .arg(uv)
                  .arg(I32Max / 1000));
        return fits;
    };

    text(row.Model, ModelWidth, sfModel);
    const bool minFits = sensitivity(row.MinSens, sfMinSens);
    const bool maxFits = sensitivity(row.MaxSens, sfMaxSens);
    // The pair is compared only when both values fit, so a value out of range does not also blame
    // its partner. Equal values pass.
    if (minFits && maxFits && row.MinSens > row.MaxSens) {
        fault(false, sfMinSens,
              QStringLiteral("%1 is above the %2 of %3")
                  .arg(row.MinSens)
                  .arg(Caption(sfMaxSens))
                  .arg(row.MaxSens));
        fault(false, sfMaxSens,
              QStringLiteral("%1 is below the %2 of %3")
                  .arg(row.MaxSens)
                  .arg(Caption(sfMinSens))
                  .arg(row.MinSens));
    }
    fault(PowerOfTenFromScalar(row.Scalar).has_value(), sfScalar,
          QStringLiteral("%1 is not a unit prefix (p, n, u, m, k, M, G, T or none)")
              .arg(Quoted(row.Scalar)));
    text(row.NormalUnit, UnitWidth, sfNormalUnit);
    text(row.IntegralUnit, UnitWidth, sfIntegralUnit);
    fault(row.Timebase >= 0 && row.Timebase <= 65535, sfTimebase,
          QStringLiteral("%1 is outside 0..65535").arg(row.Timebase));
    fault(row.Decimals >= 0 && row.Decimals <= 255, sfDecimals,
          QStringLiteral("%1 is outside 0..255").arg(row.Decimals));
    // The bounds are -21474836 and 21474836, because the conversion multiplies by 100 and the
    // result must fit an int32_t.
    fault(row.FullScale >= I32Min / 100 && row.FullScale <= I32Max / 100, sfFullScale,
          QStringLiteral("%1 is outside %2..%3")
              .arg(row.FullScale)
              .arg(I32Min / 100)
              .arg(I32Max / 100));
    return faults;
}

TAnalogSensorDefinition DefinitionFromSensorRow(const TSensorRow& row, const QString& rowName) {
    // Must stay ahead of the assignments: the casts and the dereferenced optional below hold only
    // for a row without faults. The three texts go into one arg call, so a percent sign in a
    // sensor's name is not taken for a placeholder.
    if (const auto faults = SensorRowFaults(row); !faults.empty())
        throw ESensorTableError(
            QStringLiteral("Sensor %1, %2: %3.")
                .arg(rowName, Caption(faults.front().Field), faults.front().Reason));
    TAnalogSensorDefinition d;
    // The spans pass on just the part of each array that may hold text, so the byte after it is
    // not offered to the call.
    setTextField(std::span(d.Model).first(ModelWidth), row.Model);
    setTextField(std::span(d.UnitInfo.NormalUnit).first(UnitWidth), row.NormalUnit);
    setTextField(std::span(d.UnitInfo.IntegralUnit).first(UnitWidth), row.IntegralUnit);
    // The product is formed in 64 bits and narrowed afterwards.
    d.MinSens = static_cast<uint32_t>(row.MinSens * 1000);
    d.MaxSens = static_cast<uint32_t>(row.MaxSens * 1000);
    d.UnitInfo.IntTimebase = static_cast<uint16_t>(row.Timebase);
    d.UnitInfo.UnitScalar = *PowerOfTenFromScalar(row.Scalar);
    d.UnitInfo.Decimals = static_cast<uint8_t>(row.Decimals);
    d.UnitInfo.NotNegative = row.NotNegative ? 1 : 0;
    d.UnitInfo.FullScale = static_cast<int32_t>(row.FullScale * 100);
    return d;
}

std::vector<TAnalogSensorDefinition>
DefinitionsFromSensorRows(const std::vector<TSensorRow>& rows) {
    std::vector<TAnalogSensorDefinition> out;
    out.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        // A row without a model is named by its place, counted from 1 as in the grid's row header.
        const QString name = rows[i].Model.isEmpty() ? QStringLiteral("in row %1").arg(i + 1)
                                                     : Quoted(rows[i].Model);
        // A throw here leaves the function and discards the records built so far, so the caller
        // gets the whole table or nothing.
        out.push_back(DefinitionFromSensorRow(rows[i], name));
    }
    return out;
}

// Judges one value alone; how min. and max. relate is left to SensorRowFaults and the model's
// CrossFieldProblem. parsed may be null for a mere test and is written only on acceptance, so a
// refusal leaves it as it was.
std::optional<QString> ValidateSensorField(TSensorField field, const QVariant& value,
                                           QVariant* parsed, bool allowUnknownScalar) {
    const TSensorFieldDef& def = FieldDefs[field];
    switch (def.Type) {
    case TSensorFieldType::Text: {
        QString text = value.toString();
        if (field == sfScalar) {
            if (text == QLatin1String(" "))
                text.clear();
            const bool unknownKept = allowUnknownScalar && text == QLatin1String("?");
            if (!unknownKept && !PowerOfTenFromScalar(text))
                return QStringLiteral(
                           "%1 is not a unit prefix; choose p, n, u, m, k, M, G, T or none")
                    .arg(Quoted(text));
        } else {
            if (HasControlCharacter(text))
                return QStringLiteral("%1 holds a control character; only printable characters fit")
                    .arg(Quoted(text));
            // size() counts UTF-16 units. A character that Windows-1252 can hold takes one unit,
            // so for storable text this is also the number of bytes.
            if (text.size() > def.Size)
                return QStringLiteral("%1 has %2 characters; at most %3 fit")
                    .arg(Quoted(text))
                    .arg(text.size())
                    .arg(def.Size);
            if (!IsAnsiText(text))
                return QStringLiteral("%1 holds a character the instrument cannot store")
                    .arg(Quoted(text));
        }
        if (parsed)
            *parsed = text;
        return std::nullopt;
    }
    case TSensorFieldType::Boolean: {
        if (value.typeId() == QMetaType::Bool) {
            if (parsed)
                *parsed = value.toBool();
            return std::nullopt;
        }
        // Other types are judged by their text, so the number 1 and "1" both mean true. An empty
        // cell is false, just as an empty number is 0.
        const QString t = value.toString().trimmed().toLower();
        if (t == QLatin1String("true") || t == QLatin1String("1")) {
            if (parsed)
                *parsed = true;
            return std::nullopt;
        }
        if (t.isEmpty() || t == QLatin1String("false") || t == QLatin1String("0")) {
            if (parsed)
                *parsed = false;
            return std::nullopt;
        }
        return QStringLiteral("%1 is not true or false").arg(Quoted(value.toString()));
    }
    default: {
        std::optional<int64_t> v;
        // Integer variants are taken directly. Anything else goes through its text, so a double of
        // 7.5 is refused and not silently cut to 7.
        if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong ||
            value.typeId() == QMetaType::UInt || value.typeId() == QMetaType::ULongLong) {
            bool ok = false;
            const qlonglong n = value.toLongLong(&ok);
            // An unsigned value above INT64_MAX would turn negative in toLongLong. v then stays
            // empty and the value is refused below.
            if (ok && !(value.typeId() == QMetaType::ULongLong &&
                        value.toULongLong() > uint64_t(INT64_MAX)))
                v = n;
        } else {
            v = ParseInteger(value.toString());
        }
        const auto [lo, hi] = RangeOf(def.Type);
        if (!v)
            return QStringLiteral("%1 is not a whole number").arg(Quoted(value.toString()));
        if (*v < lo || *v > hi)
            return QStringLiteral("%1 is outside %2..%3").arg(*v).arg(lo).arg(hi);
        // Stored as qint64 whatever type came in, the same type SensorFieldValue returns for
        // numbers.
        if (parsed)
            *parsed = QVariant::fromValue<qint64>(*v);
        return std::nullopt;
    }
    }
}

QVariant SensorFieldValue(const TSensorRow& row, TSensorField field) {
    switch (field) {
    case sfModel:
        return row.Model;
    case sfMinSens:
        return QVariant::fromValue<qint64>(row.MinSens);
    case sfMaxSens:
        return QVariant::fromValue<qint64>(row.MaxSens);
    case sfScalar:
        return row.Scalar;
    case sfNormalUnit:
        return row.NormalUnit;
    case sfIntegralUnit:
        return row.IntegralUnit;
    case sfTimebase:
        return QVariant::fromValue<qint64>(row.Timebase);
    case sfDecimals:
        return QVariant::fromValue<qint64>(row.Decimals);
    case sfNotNegative:
        return row.NotNegative;
    case sfFullScale:
        return QVariant::fromValue<qint64>(row.FullScale);
    default:
        return {};
    }
}

// Does no checking: a variant that cannot be converted would become 0, false or an empty text
// without notice. Pass the parsed value, not the raw input.
void SetSensorFieldValue(TSensorRow& row, TSensorField field, const QVariant& v) {
    switch (field) {
    case sfModel:
        row.Model = v.toString();
        break;
    case sfMinSens:
        row.MinSens = v.toLongLong();
        break;
    case sfMaxSens:
        row.MaxSens = v.toLongLong();
        break;
    case sfScalar:
        row.Scalar = v.toString();
        break;
    case sfNormalUnit:
        row.NormalUnit = v.toString();
        break;
    case sfIntegralUnit:
        row.IntegralUnit = v.toString();
        break;
    case sfTimebase:
        row.Timebase = v.toLongLong();
        break;
    case sfDecimals:
        row.Decimals = v.toLongLong();
        break;
    case sfNotNegative:
        row.NotNegative = v.toBool();
        break;
    case sfFullScale:
        row.FullScale = v.toLongLong();
        break;
    default:
        break;
    }
}

bool HasControlCharacter(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

QString VisibleText(const QString& text) {
    if (!HasControlCharacter(text))
        return text;
    QString out;
    for (QChar c : text) {
        // A tab becomes \x09 and DEL becomes \x7F; only the digits are put in upper case. A
        // backslash already in the text is not doubled, so the result is for reading and cannot be
        // turned back reliably.
        if (c.category() == QChar::Other_Control)
            out += QStringLiteral("\\x") +
                   QStringLiteral("%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

bool IsAnsiText(const QString& text) {
    // Whole code points are needed here: a character outside the 16-bit range would otherwise be
    // tested as two surrogate halves.
    const auto codes = text.toUcs4();
    // A '?' from the conversion marks a character without a byte, so a real question mark has to
    // be let through by name. Zero is refused because it would end the stored text early.
    for (char32_t c : codes)
        if (c == 0 || (UnicodeToWindows1252(c) == '?' && c != U'?'))
            return false;
    return true;
}

} // namespace pyralo
