// Several downloads into one explorer: "Open download..." with several files,
// .pyralo files dropped on an explorer (a QDropEvent with the files' URLs: the
// offscreen platform has no real drag), the recent list in the explorer, and
// two instruments' files refused naming both serial numbers.
#include "dmComms.h"
#include "dmGlobalData.h"
#include "DownloadFlow.h"
#include "DropFiles.h"
#include "FakeExploreDialogs.h"
#include "RawDownloadFile.h"
#include "RecentDownloads.h"
#include "RegistrationFixtures.h"

#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

using namespace pyralo;
using namespace pyralo::fixtures;
using namespace pyralo::test;

namespace {

// Each test writes download files into a temporary folder, lets the flow open them and then
// inspects the windows that resulted. write() makes a file, dialogs->OpenAnswers scripts which
// files the open dialog returns, and flow->OpenDownloadClick() or drop() sets the opening off. The
// ExplorerOpened hook collects the new forms in explorers, and starts() reads a form's list back
// as text. Refusals are read from dialogs->Errors.
class ExploreDrop : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<TFakeExploreDialogs> dialogs = std::make_shared<TFakeExploreDialogs>();
    TCommsData comms;
    std::unique_ptr<TGlobalData> settings;
    // Declared after settings, so it is destroyed first: the context handed to it holds a bare
    // pointer to the settings.
    std::unique_ptr<TDownloadFlow> flow;
    // In order of opening, so explorers[1] is the second window opened. A QPointer turns null when
    // its form is deleted elsewhere, which lets TearDown skip it.
    std::vector<QPointer<TExploreForm>> explorers;

    void SetUp() override {
        settings =
            std::make_unique<TGlobalData>(dir.filePath("PYRALO.ini"), dir.filePath("service.ini"));
        TExploreContext context;
        context.Dialogs = dialogs;
        context.GlobalData = settings.get();
        context.RegistrationsFolder = [this] { return dir.path(); };
        TDownloadHooks hooks;
        hooks.ExplorerOpened = [this](TExploreForm* form) { explorers.emplace_back(form); };
        flow = std::make_unique<TDownloadFlow>(comms, context, hooks);
    }
    void TearDown() override {
        for (auto& form : explorers)
            if (form) {
                form->MarkSaved();
                delete form;
            }
    }
    // A download of Serial holding one registration per start day (May 2024,
    // 10:00, one-minute steps), with Steps steps each.
    QString write(const char* name, const char* serial, std::vector<int> days, int steps = 3,
                  bool partial = false) {
        // The registrations go into the file in the order of days, so {5, 3} stores the 5th before
        // the 3rd.
        TRawDownload d;
        d.SerialNumber = QString::fromLatin1(serial);
        d.CalibrationDate = QStringLiteral("2024-01-15");
        d.DownloadTime = QDateTime(QDate(2024, 6, 1), QTime(9, 0), Qt::UTC);
        d.Partial = partial;
        for (int day : days) {
            std::vector<TSampleData> records;
            // One channel is recorded, so one record is one step. The third value is day * 100 +
            // i, for example 502 for the last of three steps on the 5th. Two files with the same
            // day therefore begin with the same records, and the one with more steps is a
            // continuation of the other.
            for (int i = 0; i < steps; ++i)
                records.push_back(Rec(day, day, day * 100 + i));
            d.Registrations.push_back(
                Registration(smSmart0, Clock(2024, 5, day, 10, 0, 0), 60, records));
        }
        const QString file = dir.filePath(QString::fromLatin1(name));
        SaveRawDownload(file, d);
        return file;
    }
    static void drop(QWidget* target, const QStringList& files) {
        const TDropResult result = DropFiles(target, files);
        // A fatal check in a helper ends the helper, not the test that called it; the test goes on
        // with its own checks.
        ASSERT_TRUE(result.Entered) << "the window takes the drag";
        EXPECT_TRUE(result.Dropped);
    }
    // One string per row, joining column 0 (the start) and column 5 (the number of steps):
    // "2024-05-05 10:00:00 6" is a registration of six steps.
    QStringList starts(const TExploreForm* form) const {
        QStringList out;
        for (int row = 0; row < form->lbRegistrations->rowCount(); ++row)
            out << form->lbRegistrations->item(row, 0)->text() + " " +
                       form->lbRegistrations->item(row, 5)->text();
        return out;
    }
};

} // namespace

TEST_F(ExploreDrop, SeveralFilesChosenOpenOneTimeline) {
    const QString week1 = write("week1.pyralo", "PY-0012345", {5, 3}, 3);
    // Not erased in between: the 5th came again, run on to 6 steps.
    const QString week2 = write("week2.pyralo", "PY-0012345", {5, 9}, 6);
    // The later file is chosen first, and week1 holds its days out of order, so a list sorted by
    // start cannot come from the file order or from the order of choosing.
    dialogs->OpenAnswers = {week2, week1};
    flow->OpenDownloadClick();
    ASSERT_EQ(explorers.size(), 1u) << dialogs->Errors.join('|').toStdString();
    EXPECT_TRUE(dialogs->Errors.isEmpty());
    // Four registrations went in and three come out: the 5th is in both files, with 3 steps in
    // week1 and 6 in week2, and the longer copy stands.
    EXPECT_EQ(starts(explorers[0]), (QStringList{"2024-05-03 10:00:00 3", "2024-05-05 10:00:00 6",
                                                 "2024-05-09 10:00:00 6"}));
    EXPECT_EQ(explorers[0]->windowTitle(), "Data explorer \u2014 2 downloads of PY-0012345");
    EXPECT_EQ(explorers[0]->PyraloSerial(), "PY-0012345");
    EXPECT_EQ(explorers[0]->lblDataWarnings->text(),
              "Downloads opened together:\n1 registration was in more than "
              "one of the downloads; it is shown once, its longest copy.");
    // The open dialog takes several files; both become recent, the first chosen newest.
    EXPECT_EQ(settings->RecallRecentFiles(RecentDownloadsSection), (QStringList{week2, week1}));
}

TEST_F(ExploreDrop, DroppingOneOrTwoFilesOnAnExplorerOpensThem) {
    const QString a = write("a.pyralo", "PY-0012345", {1});
    const QString b = write("b.pyralo", "PY-0012345", {2, 4});
    const QString c = write("c.pyralo", "PY-0012345", {3}, 2, true);
    dialogs->OpenAnswers = {a};
    flow->OpenDownloadClick();
    ASSERT_EQ(explorers.size(), 1u);
    // The form itself stays where it is while the explorers vector grows with the windows opened
    // below.
    TExploreForm* first = explorers[0];
    EXPECT_TRUE(first->acceptDrops());

    drop(first, {b});
    ASSERT_EQ(explorers.size(), 2u) << "one file: an explorer of its own";
    EXPECT_EQ(starts(explorers[1]),
              (QStringList{"2024-05-02 10:00:00 3", "2024-05-04 10:00:00 3"}));
    EXPECT_EQ(explorers[1]->windowTitle(), "Data explorer \u2014 b.pyralo");

    // Two files, one of them cut off: merged, the cut-off one's last registration marked.
    drop(first, {b, c});
    ASSERT_EQ(explorers.size(), 3u);
    // The 3rd comes from c and falls between the 2nd and 4th of b, so the rows of the two files
    // are interleaved by start. Its two steps are all that c holds.
    EXPECT_EQ(starts(explorers[2]),
              (QStringList{"2024-05-02 10:00:00 3", "2024-05-03 10:00:00 (partial) 2",
                           "2024-05-04 10:00:00 3"}));
    EXPECT_EQ(starts(first), (QStringList{"2024-05-01 10:00:00 3"}))
        << "the explorer dropped on keeps its data";
    EXPECT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join('|').toStdString();

    // Files that are no downloads are not taken.
    EXPECT_FALSE(DropFiles(first, {dir.filePath("notes.txt")}).Entered);
}

TEST_F(ExploreDrop, TwoInstrumentsAreRefusedNamingBothSerials) {
    const QString ours = write("ours.pyralo", "PY-0012345", {1});
    const QString theirs = write("theirs.pyralo", "PY-0099999", {2});
    dialogs->OpenAnswers = {ours, theirs};
    flow->OpenDownloadClick();
    EXPECT_TRUE(explorers.empty());
    ASSERT_EQ(dialogs->Errors.size(), 1);
    // The files are named in the order they were chosen, each with its own serial number.
    EXPECT_EQ(dialogs->Errors[0],
              "ours.pyralo is a download of PY-0012345 and theirs.pyralo one of PY-0099999: "
              "downloads of different instruments cannot be shown as one timeline. Open them "
              "one by one.");
    // Dropped on an explorer: the same refusal, and nothing opens.
    dialogs->OpenAnswers = {ours};
    flow->OpenDownloadClick();
    ASSERT_EQ(explorers.size(), 1u);
    // Dropped in the other order, so just the presence of both serial numbers is checked and not
    // the wording. Errors keeps the first refusal too, hence the count of 2.
    drop(explorers[0], {theirs, ours});
    EXPECT_EQ(explorers.size(), 1u);
    ASSERT_EQ(dialogs->Errors.size(), 2);
    EXPECT_TRUE(dialogs->Errors[1].contains("PY-0099999") &&
                dialogs->Errors[1].contains("PY-0012345"));
}

TEST_F(ExploreDrop, TheExplorersRecentListOpensADownload) {
    const QString a = write("a.pyralo", "PY-0012345", {1});
    const QString b = write("b.pyralo", "PY-0012345", {2});
    // Opened one after the other, which makes b the newer entry of the recent list.
    for (const QString& file : {a, b}) {
        dialogs->OpenAnswers = {file};
        flow->OpenDownloadClick();
    }
    ASSERT_EQ(explorers.size(), 2u);
    QToolButton* recent = explorers[1]->btnRecent;
    ASSERT_TRUE(recent->isVisible());
    // The menu as it opens: newest first.
    QMenu* menu = recent->menu();
    // Sent by hand, this signal has the menu bring its entries up to date without being shown.
    emit menu->aboutToShow();
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QDir::toNativeSeparators(b));
    EXPECT_EQ(actions[1]->text(), QDir::toNativeSeparators(a));
    // Chosen with the keyboard: Down to the second line, Enter.
    menu->popup(recent->mapToGlobal(QPoint(0, recent->height())));
    // The keys go to an open popup, so the test waits for it first. popup() sends aboutToShow
    // again, so the action pointers read above are not used after this point.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    // Nothing is selected when the menu opens: the first Down marks b, the second a.
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    // The download of a is already open in the first explorer; choosing it again gives a further
    // window.
    ASSERT_EQ(explorers.size(), 3u);
    EXPECT_EQ(explorers[2]->windowTitle(), "Data explorer \u2014 a.pyralo");
    // The file gone: taken off, with a word in the menu.
    ASSERT_TRUE(QFile::remove(b));
    emit menu->aboutToShow();
    // The entry for a comes first and the note about b last, at index 2. The entry between them is
    // not looked at.
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[0]->text(), QDir::toNativeSeparators(a));
    EXPECT_EQ(menu->actions()[2]->text(), "No longer found and taken off the list: b.pyralo");
}
