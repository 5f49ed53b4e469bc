// The window's station records against the real PostgreSQL of the suite
// (scripts/test-postgres.sh) while its server is away: a whole calibration on
// the simulated bench goes on as if nothing were wrong, its events wait in the
// station's own file, the operator is told once; once the server is back, a
// push sends them, and every event is in both databases exactly once.
#include "BackgroundPusher.h"
#include "CalibrationWindowFixture.h"
#include "LabServer.h"
#include "LocalRecords.h"
#include "StationRecords.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace pyralo;
using namespace pyralo::test;

using LabWindow = CalibrationWindowFixture;

TEST_F(LabWindow, ALabDatabaseAwayForAWholeCalibrationGetsItsEventsOnceItIsBack) {
    TTestStationRecords records;
    TLabTestDatabase lab;
    ASSERT_NO_FATAL_FAILURE(lab.Create({"bench1"}));
    const TServerBackAtEnd serverBack;
    labDatabase = lab.Setting("bench1");
    ASSERT_EQ(PgCtl("stop").exitCode, 0);

    int failedPushes = 0;
    qint64 sent = 0;
    formMade = [&] {
        auto* pusher = form->findChild<TBackgroundPusher*>();
        ASSERT_NE(pusher, nullptr) << "the lab database is set: the window pushes";
        QObject::connect(pusher, &TBackgroundPusher::pushed, [&](qint64 n, const QString& problem) {
            failedPushes += !problem.isEmpty();
            sent += n;
        });
    };
    OpenCalibrationPage();
    PlugGeneratorAndConnectMeter();
    NameOperatorAndPrinter();
    Click("btnNewCalibration");
    ASSERT_TRUE(form->CalibrationFlow().Running())
        << dialogs->Informations.join('\n').toStdString();
    ASSERT_TRUE(WaitFor([this] { return !form->CalibrationFlow().Running(); }, 120000));
    // The pushes on starting, after connecting and after the calibration all failed.
    ASSERT_TRUE(WaitFor([&] { return failedPushes >= 3; }, 30000)) << failedPushes;

    // The calibration ended as it would have anyway; the operator heard once
    // why the lab database has nothing yet.
    EXPECT_EQ(Caption("stCalibrationStatus"), "Calibration Idle");
    EXPECT_EQ(certificate->Records.size(), 1);
    EXPECT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join('\n').toStdString();
    ASSERT_EQ(dialogs->Warnings.size(), 1) << dialogs->Warnings.join('\n').toStdString();
    EXPECT_TRUE(dialogs->Warnings[0].startsWith("The lab database (" + lab.Setting("bench1") +
                                                ") cannot be reached: "))
        << dialogs->Warnings[0].toStdString();
    EXPECT_TRUE(dialogs->Warnings[0].endsWith(
        "\nThe station keeps its records and sends them when the lab database answers."))
        << dialogs->Warnings[0].toStdString();
    QStringList kinds;
    for (const auto& e : records.Events())
        kinds << e.toObject()["kind"].toString();
    EXPECT_EQ(kinds, (QStringList{"connected", "calibration"}));
    EXPECT_EQ(records.Events("calibration")[0].toObject()["payload"].toObject()["Result"],
              "completed");
    EXPECT_EQ(TLocalRecords(records.Path()).PendingCount(), 2);

    // The server is back; connecting again records an event and pushes all three.
    ASSERT_EQ(PgCtl("start").exitCode, 0);
    Click("btnDisconnect");
    ASSERT_FALSE(form->CommsData().Connected());
    Click("btnConnect");
    ASSERT_TRUE(form->CommsData().Connected());
    ASSERT_TRUE(WaitFor([&] { return sent == 3; }, 30000)) << sent;

    QStringList ids;
    for (const auto& e : records.Events())
        ids << e.toObject()["id"].toString();
    ASSERT_EQ(ids.size(), 3);
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 3) << "each once in the local file";
    lab.ExpectEachOnce(ids);
    EXPECT_EQ(TLocalRecords(records.Path()).PendingCount(), 0);
    EXPECT_EQ(Psql(lab.Name(), "pyralo_owner",
                   "SELECT payload->>'Result' FROM events WHERE kind = 'calibration'")
                  .out.trimmed(),
              "completed");
    EXPECT_EQ(dialogs->Warnings.size(), 1) << "told once";
}
