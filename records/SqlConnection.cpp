#include "SqlConnection.h"

#include <QUuid>

namespace pyralo {

TSqlConnection::TSqlConnection(const QString& driver, const QString& prefix)
    : FName(prefix + QUuid::createUuid().toString()) {
    QSqlDatabase::addDatabase(driver, FName);
}

TSqlConnection::~TSqlConnection() {
    {
        // This handle must be gone before the name is removed, or Qt warns that
        // the connection is still in use and keeps it open.
        QSqlDatabase db = QSqlDatabase::database(FName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(FName);
}

QSqlDatabase TSqlConnection::Db() const {
    return QSqlDatabase::database(FName, false);
}

} // namespace pyralo
