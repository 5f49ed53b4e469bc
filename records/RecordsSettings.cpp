#include "RecordsSettings.h"

#include "AdministratorFile.h"
#include "IniFile.h"

#include <QRegularExpression>

namespace pyralo {

namespace {

const QRegularExpression& passwordPattern() {
    static const QRegularExpression p(QStringLiteral(R"((password\s*=\s*)('(?:[^'\\]|\\.)*'|\S*))"),
                                      QRegularExpression::CaseInsensitiveOption);
    return p;
}

// postgresql://user:secret@host/db
const QRegularExpression& uriPasswordPattern() {
    static const QRegularExpression p(QStringLiteral(R"(^(postgres(?:ql)?://[^:/@]*):[^@]*@)"),
                                      QRegularExpression::CaseInsensitiveOption);
    return p;
}

} // namespace

bool NamesPassword(const QString& database) {
    return passwordPattern().match(database).hasMatch() ||
           uriPasswordPattern().match(database).hasMatch();
}

QString ConnectionTextForLog(const QString& database) {
    QString text = database;
    text.replace(passwordPattern(), QStringLiteral("\\1***"));
    text.replace(uriPasswordPattern(), QStringLiteral("\\1:***@"));
    return text;
}

TRecordsSettings ReadRecordsSettings(const QString& administratorFile, uid_t trustedOwner) {
    TRecordsSettings s;
    const TAdministratorFile file = ReadAdministratorFile(administratorFile, trustedOwner);
    if (file.State == TAdministratorFile::asMissing)
        return s;
    if (file.State == TAdministratorFile::asRefused) {
        WarnIfRefused(file, QStringLiteral("the station records stay local"));
        s.Problem = file.Reason;
        return s;
    }
    const TIniFile ini(administratorFile, file.Content);
    if (!ini.Problem().isEmpty()) {
        s.Problem = ini.Problem();
        return s;
    }
    const QString section = QStringLiteral("Records");
    const QString database =
        ini.ReadString(section, QStringLiteral("Database")).value_or(QString()).trimmed();
    if (NamesPassword(database))
        // A password in a file every user can read is a password everyone has.
        s.Problem =
            QStringLiteral(
                "%1 names a password in [Records] Database; it is not used (put the password "
                "in ~/.pgpass or a service file)")
                .arg(administratorFile);
    else
        s.Database = database;
    if (const auto months = ini.ReadInteger(section, QStringLiteral("CalibrationIntervalMonths"))) {
        if (*months >= 1 && *months <= 120)
            s.CalibrationIntervalMonths = *months;
        else
            s.Problem =
                QStringLiteral(
                    "[Records] CalibrationIntervalMonths=%1 is not from 1 to 120; 12 is used")
                    .arg(*months);
    }
    return s;
}

} // namespace pyralo
