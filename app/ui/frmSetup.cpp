/*
 * Builds the preferences pages from one table of series and carries their values between the
 * widgets and TGlobalData. The constructor makes every widget and then calls FormCreate, which
 * loads the stored values over the defaults. Changes stay in the widgets until done() calls
 * FormClose, which writes them all back. The widgets' object names tie it together, as they are
 * also the keys for loading and saving.
 */
#include "frmSetup.h"

#include "DownloadFlow.h"
#include "ExplorerSeries.h"

#include "UserDialogs.h"
#include "dmGlobalData.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace pyralo {

namespace {

// Prefix plus statistic gives a button's object name and its storage key, so changing a prefix
// makes the dialog ask for a different stored colour.
struct TSeriesRow {
    const char* Prefix;  // button name without Min/Avg/Max
    const char* Caption; // row caption
    bool Statistics;     // three buttons, or one for the pulse input
};

// Seven rows of three buttons and one single button give 7 * 3 + 1 = 22 names. The row order sets
// both the grid rows and the order of ColorButtonNames.
const TSeriesRow SeriesRows[] = {
    {"btnSmart1", "Smart sensor 1", true}, {"btnSmart2", "Smart sensor 2", true},
    {"btnSmart3", "Smart sensor 3", true}, {"btnSmart4", "Smart sensor 4", true},
    {"btnSmart5", "Smart sensor 5", true}, {"btnAnalog", "Analog sensor", true},
    {"btnTemperature", "Temperature sensor", true}, {"btnPulse", "Pulse input", false},
};

constexpr char FolderRegistrations[] = "adeDefaultRegistrationsFolder";
constexpr char FolderCalibrations[] = "adeDefaultCalibrationsFolder";

} // namespace

// The list is built on the first call and shared afterwards. Within a row the order is Min, Max,
// Avg, unlike the Min, Avg, Max columns on screen: btnSmart1Min, btnSmart1Max, btnSmart1Avg and so
// on, with the bare btnPulse last.
const QStringList& TSetupForm::ColorButtonNames() {
    static const QStringList names = [] {
        QStringList list;
        for (const TSeriesRow& row : SeriesRows) {
            if (!row.Statistics) {
                list << QString::fromLatin1(row.Prefix);
                continue;
            }
            for (const char* statistic : {"Min", "Max", "Avg"})
                list << QString::fromLatin1(row.Prefix) + QString::fromLatin1(statistic);
        }
        return list;
    }();
    return names;
}

// Both references are kept, so the two objects must outlive the dialog: done() still uses them.
TSetupForm::TSetupForm(TGlobalData& globalData, IUserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), FGlobalData(globalData), FDialogs(dialogs) {
    setObjectName(QStringLiteral("SetupForm"));
    setWindowTitle(QStringLiteral("Preferences"));
    setFixedSize(782, 532);

    auto* pages = new QTabWidget(this);

    auto* registrations = new QWidget(pages);
    auto* regLayout = new QVBoxLayout(registrations);
    regLayout->addWidget(new QLabel(QStringLiteral("Default folder for saved registrations"), registrations));
    adeDefaultRegistrationsFolder = new TDirectoryEdit(FDialogs, registrations);
    adeDefaultRegistrationsFolder->setObjectName(QString::fromLatin1(FolderRegistrations));
    // Downloads, the export dialog and the certificate use this one when none is set.
    adeDefaultRegistrationsFolder->SetDefaultFolder(RawDownloadFolder(QString()));
    regLayout->addWidget(adeDefaultRegistrationsFolder);
    auto* line = new QFrame(registrations);
    line->setFrameShape(QFrame::HLine);
    regLayout->addWidget(line);

    auto* grid = new QGridLayout;
    const char* columns[] = {"Min", "Avg", "Max"};
    const char* columnCaptions[] = {"Minimum", "Average", "Maximum"};
    int rowIndex = 0;
    for (const TSeriesRow& row : SeriesRows) {
        // The pulse row runs once and gets no suffix, so its name is the bare prefix, just as
        // ColorButtonNames builds it.
        for (int column = 0; column < (row.Statistics ? 3 : 1); ++column) {
            const QString name = QString::fromLatin1(row.Prefix) + (row.Statistics ? QString::fromLatin1(columns[column]) : QString());
            const QString caption = QString::fromLatin1(row.Caption)
                                    + (row.Statistics ? QStringLiteral(" ") + QString::fromLatin1(columnCaptions[column])
                                                      : QString());
            auto* button = new TColorButton(caption, FDialogs, registrations);
            button->setObjectName(name);
            // Until the user picks one: a readable palette, not 22 black lines.
            button->SetColor(DefaultSeriesColour(name));
            // FormCreate and FormClose find the buttons with at(), which throws for an absent
            // name, so each name in ColorButtonNames needs its entry here.
            FColorButtons[name] = button;
            grid->addWidget(button, rowIndex, column);
        }
        ++rowIndex;
    }
    regLayout->addLayout(grid);
    regLayout->addStretch(1);
    pages->addTab(registrations, QStringLiteral("Registrations"));

    auto* calibrations = new QWidget(pages);
    auto* calLayout = new QVBoxLayout(calibrations);
    calLayout->addWidget(new QLabel(QStringLiteral("Default folder for saved calibrations"), calibrations));
    adeDefaultCalibrationsFolder = new TDirectoryEdit(FDialogs, calibrations);
    adeDefaultCalibrationsFolder->setObjectName(QString::fromLatin1(FolderCalibrations));
    calLayout->addWidget(adeDefaultCalibrationsFolder);
    calLayout->addStretch(1);
    pages->addTab(calibrations, QStringLiteral("Calibrations"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages, 1);
    layout->addWidget(buttons);

    // Must come last: it reads the buttons and folder edits made above, with their default colours
    // already set.
    FormCreate();
}

void TSetupForm::FormCreate() {
    RunReportingErrors(FDialogs, [&] {
        for (const QString& name : ColorButtonNames()) {
            // The button's present colour goes in as the starting value, so a recall that leaves
            // number alone keeps the default.
            int32_t number = ColorToNumber(FColorButtons.at(name)->Color());
            FGlobalData.RecallColorButtonState(name, number);
            // A number that stands for no colour leaves the button as it is, and FormClose will
            // then store the colour shown.
            if (const auto colour = NumberToColor(number))
                FColorButtons.at(name)->SetColor(*colour);
        }
        for (TDirectoryEdit* edit : {adeDefaultRegistrationsFolder, adeDefaultCalibrationsFolder}) {
            QString folder = edit->Text();
            FGlobalData.RecallAdvDirectoryEdit(edit->objectName(), folder);
            edit->SetText(folder);
        }
    });
}

// Saves every value, changed or not, under the same names that FormCreate loads from.
void TSetupForm::FormClose() {
    RunReportingErrors(FDialogs, [&] {
        for (const QString& name : ColorButtonNames())
            FGlobalData.SaveColorButtonState(name, ColorToNumber(FColorButtons.at(name)->Color()));
        for (const TDirectoryEdit* edit : {adeDefaultRegistrationsFolder, adeDefaultCalibrationsFolder})
            FGlobalData.SaveAdvDirectoryEdit(edit->objectName(), edit->Text());
    });
}

// QDialog's accept() and reject() both go through done(), so overriding it catches each of them.
// Saving comes before the base call, which hides the dialog and emits finished(), so whoever
// reacts to that signal comes after the save.
void TSetupForm::done(int result) {
    // OK, Escape and the close box all end here.
    FormClose();
    QDialog::done(result);
}

} // namespace pyralo
