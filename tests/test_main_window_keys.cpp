// The main window by keyboard: Alt+letter reaches every command button, no two
// buttons on the same page share a letter, and the focused command button carries
// a frame that stands out on light and dark themes.
#include "CommandButton.h"
#include "MainWindowFixture.h"

#include <QApplication>
#include <QCommandLinkButton>
#include <QImage>
#include <QKeySequence>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <map>

using namespace pyralo;
using namespace pyralo::test;

namespace {

// Face and text colours each go into both the button and the window role, so a colour looked up
// through either role of a pair is the same.
QPalette Palette(const char* button, const char* highlight, const char* buttonText) {
    QPalette palette;
    palette.setColor(QPalette::Button, QColor(button));
    palette.setColor(QPalette::Window, QColor(button));
    palette.setColor(QPalette::Highlight, QColor(highlight));
    palette.setColor(QPalette::ButtonText, QColor(buttonText));
    palette.setColor(QPalette::WindowText, QColor(buttonText));
    return palette;
}

} // namespace

// Ratios worked out from the relative-luminance formula by hand (python3).
TEST(FocusFrame, ColourStandsOutFromTheButtonFace) {
    // The two ends of the scale: (1 + 0.05) / (0 + 0.05) = 21 for black and white, and 1 for a
    // colour against itself.
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(QColor("#777777"), QColor("#777777")), 1.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(QColor("#308cc6"), QColor("#efefef")), 3.208, 0.001);
    EXPECT_NEAR(ContrastRatio(QColor("#353535"), QColor("#2a82da")), 3.098, 0.001);

    struct Case {
        const char* Name;
        QPalette Palette;
        QColor Expected;
    };
    // The first two highlights reach about 3.2 and 3.1 against their faces and are kept. The last
    // two reach only about 1.2 and 1.3, so the text colour is expected instead.
    const Case cases[] = {
        {"light", Palette("#efefef", "#308cc6", "#000000"), QColor("#308cc6")},
        {"dark", Palette("#353535", "#2a82da", "#ffffff"), QColor("#2a82da")},
        // A highlight close to the face is no frame at all: the text colour is.
        {"grey on grey", Palette("#505050", "#5a5a5a", "#ffffff"), QColor("#ffffff")},
        {"pale highlight on white", Palette("#ffffff", "#cce8ff", "#101010"), QColor("#101010")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FocusFrameColour(c.Palette).name(), c.Expected.name()) << c.Name;
}

TEST_F(MainWindow, EveryPageHasUniqueMnemonicsAndEveryCommandButtonOne) {
    ConnectToInstrument(slFactory);
    for (int page = 0; page < form->PageControl->count(); ++page) {
        // Buttons on the tab pages that are not current count as hidden below, so each page has to
        // be made current before its letters are collected.
        form->PageControl->setCurrentIndex(page);
        SCOPED_TRACE(form->PageControl->tabText(page).toStdString());
        // A fresh map for each page lets two pages use the same letter. Buttons outside the tabs
        // are entered again every time, so they may clash with no page.
        std::map<QKeySequence, QString> owners;
        for (QAbstractButton* button : form->findChildren<QAbstractButton*>()) {
            // Asks whether the button would show if the form did, so the result does not depend on
            // the form being on screen.
            if (!button->isVisibleTo(form.get()))
                continue;
            const QKeySequence key = QKeySequence::mnemonic(button->text());
            // The main window's command column (the SENSORS page has command links of its own).
            if (dynamic_cast<TCommandButton*>(button)) {
                EXPECT_FALSE(key.isEmpty()) << button->objectName().toStdString();
            }
            // Buttons without a mnemonic all give the same empty key and would be reported as
            // duplicates of each other.
            if (key.isEmpty())
                continue;
            // On a duplicate, emplace keeps the first entry, so the message can name both the
            // earlier button and this one.
            const auto [it, added] = owners.emplace(key, button->objectName());
            EXPECT_TRUE(added) << key.toString().toStdString() << " on " << button->objectName().toStdString()
                               << " and " << it->second.toStdString();
        }
    }
}

TEST_F(MainWindow, AltLettersConnectSyncAndOpenADownload) {
    StartInstrument();
    CreateForm();
    form->activateWindow();
    // Qt matches shortcuts against the active window, so keys sent earlier could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    PlugCable(sim->devicePath());

    // A mnemonic "presses" its button visibly, and clicks it a moment later.
    QTest::keyClick(form.get(), Qt::Key_E, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->CommsData().Connected(); }, 3000));
    QTest::keyClick(form.get(), Qt::Key_Y, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs->Informations.isEmpty(); }, 3000));
    ASSERT_EQ(dialogs->Informations.size(), 1);
    EXPECT_TRUE(dialogs->Informations[0].startsWith("The PYRALO's clock was set")) << dialogs->Informations[0].toStdString();
    QTest::keyClick(form.get(), Qt::Key_O, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs->OpenRequests.size() == 1u; }, 3000))
        << "the file dialog of Open download";
    QTest::keyClick(form.get(), Qt::Key_I, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->CommsData().Connected(); }, 3000));
    EXPECT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join('|').toStdString();
}

// Tab moves the focus onto a command button; its edge then shows the frame colour
// (hand-picked for each theme), which it does not while unfocused.
TEST_F(MainWindow, FocusedCommandButtonShowsAFrameOnLightAndDarkThemes) {
    struct Case {
        const char* Name;
        QPalette Palette;
        QColor Frame;
    };
    // The third highlight has a ratio of only about 1.08 to its face, so the frame falls back to
    // the text colour.
    const Case cases[] = {
        {"light", Palette("#efefef", "#308cc6", "#000000"), QColor("#308cc6")},
        {"dark", Palette("#353535", "#2a82da", "#ffffff"), QColor("#2a82da")},
        {"dark, dull highlight", Palette("#353535", "#3a3a3a", "#f0f0f0"), QColor("#f0f0f0")},
    };
    CreateForm();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        form->setPalette(c.Palette);
        QWidget* focused = nullptr;
        // The limit of 80 ends the search when no command button takes the focus.
        for (int tabs = 0; tabs < 80 && !focused; ++tabs) {
            // Each Tab goes to the widget that has the focus now, so the walk continues from where
            // the last one landed.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : form.get(), Qt::Key_Tab);
            if (auto* button = qobject_cast<QCommandLinkButton*>(QApplication::focusWidget()))
                focused = button;
        }
        ASSERT_NE(focused, nullptr) << "Tab never reached a command button";
        // Samples the middle of each edge, away from the corners, and a second pixel in from the
        // left, which requires a frame at least two pixels wide there.
        const auto edgePixels = [](const QImage& image) {
            const int w = image.width(), h = image.height();
            return QList<QColor>{image.pixelColor(0, h / 2), image.pixelColor(w / 2, 0),
                                 image.pixelColor(w - 1, h / 2), image.pixelColor(w / 2, h - 1),
                                 image.pixelColor(1, h / 2)};
        };
        const QImage withFocus = focused->grab().toImage();
        for (const QColor& pixel : edgePixels(withFocus))
            EXPECT_EQ(pixel.name(), c.Frame.name());

        form->setFocus();
        focused->clearFocus();
        const QImage without = focused->grab().toImage();
        int frameColoured = 0;
        for (const QColor& pixel : edgePixels(without))
            frameColoured += pixel.name() == c.Frame.name();
        // Up to four of the five samples may match by coincidence, for instance where an ordinary
        // border has a similar colour; only all five together count as a frame.
        EXPECT_LT(frameColoured, 5) << "without focus the edge is not all frame";
    }
}
