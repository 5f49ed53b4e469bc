// Station records written by the records library from a hand-written fixture
// (tests/data/records/*.json): the events with their ids, times and payloads
// as given, "@DIR@" in any text replaced by a folder of the test's.
#pragma once

#include "LocalRecords.h"
#include "RecordEvent.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <vector>

namespace pyralo::test {

inline std::vector<TRecordEvent> FixtureEvents(const QString& fixture, const QString& folder) {
    QFile f(QStringLiteral(PYRALO_TEST_DATA "/records/") + fixture);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << fixture.toStdString();
    const QByteArray text = f.readAll().replace("@DIR@", folder.toUtf8());
    std::vector<TRecordEvent> events;
    for (const QJsonValue& v : QJsonDocument::fromJson(text).object()["Events"].toArray()) {
        const QJsonObject o = v.toObject();
        TRecordEvent e;
        e.Id = o["Id"].toString();
        e.PcTime = *UtcFromText(o["Time"].toString());
        e.InstrumentClock = o["Clock"].toString();
        e.Serial = o["Serial"].toString();
        e.DeviceName = o["Device"].toString();
        e.User = o["User"].toString();
        e.Station = o["Station"].toString();
        e.Kind = *EventKindFromName(o["Kind"].toString());
        e.Payload = o["Payload"].toObject();
        events.push_back(e);
    }
    EXPECT_FALSE(events.empty()) << fixture.toStdString();
    return events;
}

// The fixture's events appended to the records at path (made when missing).
inline void WriteFixtureRecords(const QString& path, const QString& fixture,
                                const QString& folder) {
    TLocalRecords(path).Append(FixtureEvents(fixture, folder));
}

} // namespace pyralo::test
