// Dialogs open over the window that asked for them. One set of dialogs serves the
// main window and every explorer it opens: a message or file dialog asked for by an
// explorer must centre on that explorer, not on the main window behind it.
#include "RegistrationFixtures.h"
#include "MainWindowFixture.h"
#include "UserDialogs.h"
#include "frmExplore.h"
#include "frmSetup.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

using namespace pyralo;
using namespace pyralo::fixtures;
using namespace pyralo::test;

namespace {

// Waits for the next modal dialog, notes where it is and which window it belongs
// to, and closes it with Escape.
struct TDialogSeen {
    QRect Frame;
    QWidget* Owner = nullptr;
    QString Class;
};

void InspectNextDialog(TDialogSeen& seen) {
    QTimer::singleShot(0, [&seen] {
        QWidget* dialog = nullptr;
        const bool shown =
            QTest::qWaitFor([&] { return (dialog = QApplication::activeModalWidget()) && dialog->isVisible(); }, 5000);
        if (!shown || !dialog)
            return;
        seen.Frame = dialog->frameGeometry();
        seen.Owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
        seen.Class = QString::fromLatin1(dialog->metaObject()->className());
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
}

} // namespace

TEST(DialogPlacement, MessagesAndFileDialogsOfAnExplorerCentreOnTheExplorer) {
    // The main window top left, the explorer bottom right of the 800 x 600 screen.
    QWidget main;
    main.setWindowTitle("main");
    main.setGeometry(0, 0, 360, 260);
    main.show();
    auto dialogs = std::make_shared<TWidgetUserDialogs>(&main);

    TExploreContext context;
    context.Dialogs = dialogs;
    auto* explorer = new TExploreForm(context, &main);
    explorer->SetData({Registration(0x0001, Clock(2024, 5, 20, 10, 0, 0), 60, {Rec(1, 3, 2), Rec(2, 4, 3)})});
    explorer->setGeometry(330, 250, 440, 320);
    explorer->show();
    explorer->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(explorer));
    const QPoint explorerCentre = explorer->frameGeometry().center();

    // A message: Qt's message box fits well inside the explorer's area.
    TDialogSeen message;
    InspectNextDialog(message);
    dialogs->Information("Where am I?");
    EXPECT_EQ(message.Owner, explorer);
    EXPECT_LE((message.Frame.center() - explorerCentre).manhattanLength(), 4)
        << message.Frame.center().x() << "," << message.Frame.center().y();

    // "Save plot..." in the explorer: the file dialog belongs to it and covers its centre.
    TDialogSeen save;
    InspectNextDialog(save);
    QTest::mouseClick(explorer->btnSavePlot, Qt::LeftButton);
    EXPECT_EQ(save.Class, "QFileDialog");
    EXPECT_EQ(save.Owner, explorer);
    EXPECT_TRUE(save.Frame.contains(explorerCentre));

    // The same dialogs asked from the main window centre on the main window.
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    TDialogSeen fromMain;
    InspectNextDialog(fromMain);
    EXPECT_FALSE(dialogs->ConfirmOkCancel("And now?"));
    EXPECT_EQ(fromMain.Owner, &main);
    EXPECT_TRUE(fromMain.Frame.contains(main.frameGeometry().center()));
    explorer->MarkSaved();
    delete explorer;
}

TEST_F(MainWindow, PreferencesOpenOverTheMainWindow) {
    CreateForm();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    TDialogSeen seen;
    InspectNextDialog(seen);
    QTest::mouseClick(Control<QAbstractButton>("btnPreferences"), Qt::LeftButton);
    EXPECT_EQ(seen.Owner, form.get());
    // Centred on the window; a dialog larger than the window is moved only to stay on the screen.
    const QRect screen = form->screen()->availableGeometry();
    if (seen.Frame.width() <= screen.width() && seen.Frame.height() <= screen.height()) {
        EXPECT_TRUE(seen.Frame.contains(form->frameGeometry().center()));
    }
}
