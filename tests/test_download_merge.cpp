// Several downloads of one instrument as one timeline: registrations by start,
// a registration that two downloads hold (the instrument was not erased in
// between) kept once and the longer copy kept, other instruments refused.
#include "DownloadMerge.h"
#include "RawDownloadFile.h"
#include "RegistrationFixtures.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>
#include <vector>

using namespace pyralo;
using namespace pyralo::fixtures;

namespace {

// Record i carries the value i in its three fields, so Steps(0, 3) is the beginning of Steps(0, 7)
// and stands for the same registration read earlier. Steps(5, 3) holds 5, 6, 7 and has nothing in
// common with Steps(0, 3).
std::vector<TSampleData> Steps(int first, int count) {
    std::vector<TSampleData> records;
    for (int i = first; i < first + count; ++i)
        records.push_back(Rec(i, i, i));
    return records;
}

// Everything but day, hour and records is fixed, so two calls with the same day and hour describe
// one registration start, and only the records tell the copies apart.
TRegistration At(int day, int hour, std::vector<TSampleData> records) {
    return Registration(smSmart0, Clock(2026, 5, day, hour, 0, 0), 60, std::move(records));
}

// downloadDay sets two things: 5 gives the calibration date 2026-05-01 and the download time
// 2026-06-05 12:00 UTC. It must stay between 1 and 9, as the month is written with a fixed leading
// zero. Sources that leave it at the default share one download time.
TMergeSource Source(const char* file, std::vector<TRegistration> registrations,
                    bool partial = false, const char* serial = "PY-0012345", int downloadDay = 1) {
    TRawDownload d;
    d.SerialNumber = QString::fromLatin1(serial);
    d.CalibrationDate = QStringLiteral("2026-0%1-01").arg(downloadDay);
    d.DownloadTime = QDateTime(QDate(2026, 6, downloadDay), QTime(12, 0), Qt::UTC);
    d.Registrations = std::move(registrations);
    d.Partial = partial;
    return {QString::fromLatin1(file), std::move(d)};
}

// "day hour:records" per kept registration, and its partial mark.
std::vector<std::string> Timeline(const TMergedDownloads& m) {
    // Month, minutes and record contents are left out of the text, so cases must differ in day,
    // hour or record count to be told apart here.
    std::vector<std::string> out;
    for (size_t i = 0; i < m.Download.Registrations.size(); ++i) {
        const TRegistration& r = m.Download.Registrations[i];
        // Partial runs parallel to Registrations: entry i marks registration i, as in "2 10:3
        // partial".
        out.push_back(std::to_string(r.Header.Start.Day) + " " +
                      std::to_string(r.Header.Start.Hour) + ":" + std::to_string(r.Samples.size()) +
                      (m.Partial[i] ? " partial" : ""));
    }
    return out;
}

TMergedDownloads Merge(std::vector<TMergeSource> sources) {
    return MergeDownloads(std::move(sources));
}

} // namespace

// Each case gives its sources in the order they are passed to the merge. A note is expected once
// for a registration found in two files, whichever copy is kept, and none where no registration is
// shared.
TEST(DownloadMerge, TimelineOfEachCase) {
    struct TCase {
        const char* Name;
        std::vector<TMergeSource> Sources;
        std::vector<std::string> Expected;
        qsizetype Notes;
    };
    std::vector<TCase> cases;
    {
        std::vector<TMergeSource> s;
        s.push_back(Source("a.pyralo", {At(1, 10, Steps(0, 3))}));
        s.push_back(Source("b.pyralo", {At(1, 10, Steps(0, 3)), At(2, 10, Steps(0, 2))}));
        cases.push_back({"duplicate", std::move(s), {"1 10:3", "2 10:2"}, 1});
    }
    {
        // Still running at the first download: the second holds it with more steps.
        std::vector<TMergeSource> s;
        s.push_back(Source("a.pyralo", {At(1, 10, Steps(0, 3))}));
        s.push_back(Source("b.pyralo", {At(1, 10, Steps(0, 7))}));
        cases.push_back({"extended", std::move(s), {"1 10:7"}, 1});
    }
    {
        // The longer one first: the shorter later copy changes nothing.
        std::vector<TMergeSource> s;
        s.push_back(Source("b.pyralo", {At(1, 10, Steps(0, 7))}));
        s.push_back(Source("a.pyralo", {At(1, 10, Steps(0, 3))}));
        cases.push_back({"extended, longer first", std::move(s), {"1 10:7"}, 1});
    }
    {
        std::vector<TMergeSource> s;
        // Neither file is in time order itself, so the expected timeline needs a sort over all
        // registrations; joining the two lists by their heads would not give it.
        s.push_back(Source("a.pyralo", {At(3, 10, Steps(0, 1)), At(1, 10, Steps(0, 2))}));
        s.push_back(Source("b.pyralo", {At(4, 10, Steps(0, 3)), At(2, 8, Steps(0, 4))}));
        cases.push_back(
            {"interleaved starts", std::move(s), {"1 10:2", "2 8:4", "3 10:1", "4 10:3"}, 0});
    }
    {
        // Same header, other records: not the same registration; both are shown.
        std::vector<TMergeSource> s;
        s.push_back(Source("a.pyralo", {At(1, 10, Steps(0, 3))}));
        // Both copies have three records, so length alone cannot separate them; the contents 0, 1,
        // 2 against 5, 6, 7 must be compared.
        s.push_back(Source("b.pyralo", {At(1, 10, Steps(5, 3))}));
        cases.push_back({"same start, other data", std::move(s), {"1 10:3", "1 10:3"}, 0});
    }
    {
        // The cut-off download's last registration came whole in the next download.
        std::vector<TMergeSource> s;
        // The partial flag belongs to the file but concerns only its last registration: "1 10" is
        // expected without a mark.
        s.push_back(Source("cut.pyralo", {At(1, 10, Steps(0, 2)), At(2, 10, Steps(0, 3))}, true));
        s.push_back(Source("next.pyralo", {At(2, 10, Steps(0, 9))}));
        cases.push_back({"partial file, then whole", std::move(s), {"1 10:2", "2 10:9"}, 1});
    }
    {
        // Nothing longer came: it stays marked, at its place in time.
        std::vector<TMergeSource> s;
        s.push_back(Source("next.pyralo", {At(5, 10, Steps(0, 4))}));
        // The cut-off registration lands in the middle of the timeline, so its mark has to move
        // with it when the registrations are sorted.
        s.push_back(Source("cut.pyralo", {At(1, 10, Steps(0, 2)), At(2, 10, Steps(0, 3))}, true));
        cases.push_back({"partial file stays partial",
                         std::move(s),
                         {"1 10:2", "2 10:3 partial", "5 10:4"},
                         0});
    }
    {
        // A cut-off copy as long as a whole one is whole.
        std::vector<TMergeSource> s;
        s.push_back(Source("cut.pyralo", {At(2, 10, Steps(0, 3))}, true));
        s.push_back(Source("whole.pyralo", {At(2, 10, Steps(0, 3))}));
        cases.push_back({"partial and whole of the same length", std::move(s), {"2 10:3"}, 1});
    }
    {
        // One download alone keeps its order, as it was downloaded.
        std::vector<TMergeSource> s;
        // With a single source the order 3, 1 stays, unlike the interleaved case, and the mark is
        // on the last registration in file order, not the latest in time.
        s.push_back(Source("a.pyralo", {At(3, 10, Steps(0, 1)), At(1, 10, Steps(0, 2))}, true));
        cases.push_back({"one file", std::move(s), {"3 10:1", "1 10:2 partial"}, 0});
    }
    // The reference is not const because Sources is moved out of the case; Name, Expected and
    // Notes stay usable afterwards.
    for (TCase& c : cases) {
        const TMergedDownloads merged = Merge(std::move(c.Sources));
        EXPECT_EQ(Timeline(merged), c.Expected) << c.Name;
        EXPECT_EQ(merged.Notes.size(), c.Notes)
            << c.Name << ": " << merged.Notes.join('\n').toStdString();
    }
}

TEST(DownloadMerge, KeepsTheLongerRecordsAndSaysWhichFile) {
    std::vector<TMergeSource> s;
    s.push_back(Source("monday.pyralo", {At(1, 10, Steps(0, 3))}, false, "PY-0012345", 1));
    s.push_back(Source("friday.pyralo", {At(1, 10, Steps(0, 5))}, false, "PY-0012345", 5));
    const TMergedDownloads merged = Merge(std::move(s));
    ASSERT_EQ(merged.Download.Registrations.size(), 1u);
    // Compares the records themselves, where Timeline would only show their number.
    EXPECT_EQ(merged.Download.Registrations[0].Samples, Steps(0, 5));
    ASSERT_EQ(merged.Notes.size(), 1);
    EXPECT_EQ(merged.Notes[0],
              "The registration started 2026-05-01 10:00:00 is in monday.pyralo and "
              "friday.pyralo; the one of friday.pyralo is kept (5 sample records).");
    // The latest download's calibration date and time.
    EXPECT_EQ(merged.Download.CalibrationDate, "2026-05-01");
    EXPECT_EQ(merged.Download.DownloadTime, QDateTime(QDate(2026, 6, 5), QTime(12, 0), Qt::UTC));
    EXPECT_EQ(merged.Download.SerialNumber, "PY-0012345");
    EXPECT_FALSE(merged.Download.Partial);
}

TEST(DownloadMerge, DifferentInstrumentsAreRefusedNamingBothSerials) {
    std::vector<TMergeSource> s;
    s.push_back(Source("a.pyralo", {At(1, 10, Steps(0, 3))}, false, "PY-0012345"));
    s.push_back(Source("b.pyralo", {At(2, 10, Steps(0, 3))}, false, "PY-0012345"));
    // The folder is there to show that the message gives the bare file name. The third source is
    // the odd one, so the check has to go past the first pair; b.pyralo, which agrees with
    // a.pyralo, is not named.
    s.push_back(Source("/data/other.pyralo", {At(3, 10, Steps(0, 3))}, false, "PY-0099999"));
    try {
        Merge(std::move(s));
        FAIL() << "merged two instruments";
    } catch (const EDownloadMergeError& e) {
        EXPECT_EQ(
            std::string(e.what()),
            "a.pyralo is a download of PY-0012345 and other.pyralo one of PY-0099999: downloads of "
            "different instruments cannot be shown as one timeline. Open them one by one.");
    }
}

TEST(DownloadMerge, LoadsFilesWithOneProgressAndStops) {
    QTemporaryDir dir;
    QStringList files;
    // Weeks 0, 1 and 2 give days 1, 8 and 15, both for the registration in May and for the
    // download in June.
    for (int week = 0; week < 3; ++week) {
        TRawDownload d;
        d.SerialNumber = QStringLiteral("PY-0012345");
        d.DownloadTime = QDateTime(QDate(2026, 6, 1 + 7 * week), QTime(12, 0), Qt::UTC);
        d.Registrations = {At(1 + 7 * week, 0, Steps(0, 500))};
        files << dir.filePath(QStringLiteral("week%1.pyralo").arg(week));
        SaveRawDownload(files.back(), d);
    }
    std::vector<std::pair<uint64_t, uint64_t>> seen;
    const TMergedDownloads merged = LoadDownloads(files, [&](uint64_t done, uint64_t total) {
        seen.emplace_back(done, total);
        // True lets the loading go on; false stops it.
        return true;
    });
    EXPECT_EQ(Timeline(merged), (std::vector<std::string>{"1 0:500", "8 0:500", "15 0:500"}));
    ASSERT_FALSE(seen.empty());
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i].first, seen[i - 1].first) << "progress goes forward over all files";
        EXPECT_EQ(seen[i].second, seen[0].second) << "one total for all files";
    }
    EXPECT_LE(seen.back().first, seen.back().second);
    // The last report need not equal the total: for a total of 1000 anything from 901 to 1000
    // passes.
    EXPECT_GT(seen.back().first, seen.back().second * 9 / 10) << "ends near the total";

    // Stopped in the second file: nothing comes back.
    int calls = 0;
    // The first call always continues; later ones stop once half the total is reached. The three
    // files hold equally many records, so the first ends near a third and the second near two
    // thirds, which puts the halfway point in the second.
    EXPECT_THROW(
        LoadDownloads(
            files, [&](uint64_t done, uint64_t total) { return ++calls < 2 || done < total / 2; }),
        ERawDownloadCancelled);
    // A file that is not there ends it with the reader's error.
    EXPECT_THROW(LoadDownloads({files[0], dir.filePath("missing.pyralo")}), ERawDownloadFileError);
}
