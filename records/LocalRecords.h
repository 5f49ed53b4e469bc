// The station's own copy of its records: an SQLite file, by default
// ~/.local/share/PYRALO2/records.sqlite, readable by its user only. Every event
// lands here first, in one transaction; the pusher copies it to the lab's
// database later and notes that here.
#pragma once

#include "LocalPushRows.h"
#include "RecordEvent.h"
#include "SqlConnection.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace pyralo {

// $XDG_DATA_HOME/PYRALO2/records.sqlite (default ~/.local/share/PYRALO2/...).
QString DefaultRecordsPath();

// The demo mode's records, beside the station's own: what is done to the
// simulated instrument is kept for its HISTORY window, but never among the
// station's records nor sent to the lab's database.
QString DemoRecordsPath();

struct THistoryFilter {
    QString Serial;  // empty: every instrument
    QDateTime Since; // invalid: from the first event
    int Limit = 0;   // 0: all
};

// An instrument the records know, by the newest name they give it.
struct TKnownInstrument {
    QString Serial;
    QString DeviceName;
};

// The newest date an instrument counts as calibrated, and what it is called.
struct TInstrumentCalibration {
    QString Serial;
    QString DeviceName;
    QDate Calibrated; // invalid: no calibration known
};

class TLocalRecords {
public:
    // Opens the file, creating it (mode 0600, its folder 0700) and its schema on
    // first use. Throws ERecordsError, also for a file newer than this program.
    explicit TLocalRecords(QString path = DefaultRecordsPath());
    ~TLocalRecords();
    TLocalRecords(const TLocalRecords&) = delete;
    TLocalRecords& operator=(const TLocalRecords&) = delete;

    const QString& Path() const { return FPath; }

    // Adds the event in one transaction; an id already present is left as it
    // was (an event taken back from the fallback file twice stays one).
    void Append(const TRecordEvent& event);
    void Append(const std::vector<TRecordEvent>& events);

    // Newest first.
    std::vector<TRecordEvent> History(const THistoryFilter& filter = {}) const;
    // The same rows as stored, not yet decoded: a long history is shown without
    // decoding every payload, and a damaged row spoils only itself
    // (DecodeEventRow decodes a row when it is needed).
    std::vector<TEventRow> HistoryRows(const THistoryFilter& filter = {}) const;
    qint64 Count() const;

    // Events the lab database has not confirmed, oldest first.
    std::vector<TRecordEvent> Pending(int limit) const;
    // The same as stored and not yet checked, from the rowid after on (to upTo):
    // what a push reads, checks and sends.
    std::unique_ptr<TPendingRowReader>
    PendingText(qint64 after, qint64 upTo = std::numeric_limits<qint64>::max()) const;
    qint64 PendingCount() const;
    // Notes the events as confirmed by the lab database; ids noted already stay.
    void MarkPushed(const QStringList& ids, const QDateTime& when);
    void MarkPushed(const TPushedIds& ids, const QDateTime& when);
    std::optional<QDateTime> LastPush() const;

    int SchemaVersion() const;

    // Every instrument seen, by serial number.
    std::vector<TKnownInstrument> KnownInstruments() const;

    // Per instrument seen: the later of its last recorded calibration and the
    // calibration date it reported when it last connected.
    std::vector<TInstrumentCalibration> LastCalibrations() const;
    // The same for one instrument; Serial is empty when the records do not know it.
    TInstrumentCalibration LastCalibration(const QString& serial) const;

    // The calibration events of one instrument, oldest first.
    std::vector<TRecordEvent> CalibrationEvents(const QString& serial) const;

private:
    QSqlDatabase Db() const;
    std::vector<TRecordEvent> ReadEvents(QSqlQuery& query) const;
    std::vector<TEventRow> ReadRows(QSqlQuery& query) const;
    void SelectPending(QSqlQuery& query, int limit) const;

    QString FPath;
    TSqlConnection FConnection;
};

} // namespace pyralo
