// The data explorer's layout as a user sees it, on the offscreen platform with real
// mouse and key events: time-axis labels of the plot and of the totals' bars stand
// apart at every window width from the smallest up to a laptop's, the bars' legend
// names each channel whole, the totals panel hides and shows (remembered, computing
// nothing while hidden, taking its totals out of exports), and the registrations'
// channels show whole beside the cursor panel. Label rectangles are measured here
// from the axis' ticks and its label font, not taken from the code that placed them.
#include "CursorPanel.h"
#include "dmGlobalData.h"
#include "FakeExploreDialogs.h"
#include "frmExplore.h"
#include "TotalsFixtures.h"
#include "TotalsPanel.h"

#include <qcustomplot.h>

#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace pyralo;
using namespace pyralo::fixtures;
using pyralo::test::TFakeExploreDialogs;

namespace {

constexpr int LaptopWidth = 1366, LaptopHeight = 768;

// Hourly steps of the analog sensor at 1000 W/m2 (and, with smart sensors 1 and 2
// and the temperature beside it, a legend of four names) from Start for Hours.
TRegistration hourly(TClockDateTime start, int hours, bool fourChannels = false) {
    const uint16_t mask = fourChannels ? smSmart0 | smSmart1 | smTemperature | smAnalog : smAnalog;
    std::vector<TSampleData> records;
    for (int h = 0; h < hours; ++h)
        for (int c = 0; c < (fourChannels ? 4 : 1); ++c)
            records.push_back(Rec(99000, 101000, 100000));
    TRegistration r = Registration(mask, start, 3600, std::move(records));
    SetIntegral(r, stAnalog, "Wh/m2", 3600);
    if (fourChannels) {
        SetIntegral(r, stSmart0, "Wh/m2", 3600);
        SetIntegral(r, stSmart1, "Wh/m2", 3600);
        SetIntegral(r, stTemperature, "Ch", 3600);
    }
    return r;
}

struct TSpan {
    const char* Name;
    TClockDateTime Start;
    int Hours;
};
const TSpan Spans[] = {
    {"a day", Clock(2024, 5, 20, 0, 0, 0), 24},
    {"a month", Clock(2024, 5, 1, 0, 0, 0), 31 * 24},
    {"four years", Clock(2020, 1, 1, 0, 0, 0), (366 + 365 + 365 + 365) * 24},
};

// Lets the window lay itself out and the plots draw again, as often as they ask.
void settle() {
    for (int i = 0; i < 6; ++i)
        QCoreApplication::processEvents();
}

// Each label's rectangle centred on its tick, as the axis draws it: the text's
// bounding box in the axis' label font, lines centred. None may touch the next.
void expectLabelsApart(const QCPAxis* axis, qsizetype fewest, const std::string& where) {
    const QVector<double> ticks = axis->tickVector();
    const QVector<QString> labels = axis->tickVectorLabels();
    ASSERT_EQ(ticks.size(), labels.size()) << where;
    EXPECT_GE(ticks.size(), fewest) << where;
    const QFontMetrics metrics(axis->tickLabelFont());
    struct TBox {
        double Left, Right;
        QString Text;
    };
    std::vector<TBox> boxes;
    for (qsizetype i = 0; i < ticks.size(); ++i) {
        const double width =
            metrics.boundingRect(QRect(), Qt::TextDontClip | Qt::AlignCenter, labels[i]).width();
        const double x = axis->coordToPixel(ticks[i]);
        boxes.push_back({x - width / 2, x + width / 2, labels[i]});
    }
    std::sort(boxes.begin(), boxes.end(),
              [](const TBox& a, const TBox& b) { return a.Left < b.Left; });
    for (size_t i = 1; i < boxes.size(); ++i)
        EXPECT_LT(boxes[i - 1].Right, boxes[i].Left)
            << where << ": \"" << boxes[i - 1].Text.toStdString() << "\" runs into \""
            << boxes[i].Text.toStdString() << "\"";
}

class ExploreLayout : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<TFakeExploreDialogs> dialogs = std::make_shared<TFakeExploreDialogs>();
    std::unique_ptr<TGlobalData> settings;
    std::vector<QPointer<TExploreForm>> forms;

    void TearDown() override {
        for (const QPointer<TExploreForm>& form : forms)
            if (form) {
                form->MarkSaved();
                delete form;
            }
    }

    TExploreForm* open(TRegistrations registrations, bool withSettings = false) {
        TExploreContext context;
        context.Dialogs = dialogs;
        context.RegistrationsFolder = [this] { return dir.path(); };
        if (withSettings) {
            if (!settings)
                settings = std::make_unique<TGlobalData>(dir.filePath("PYRALO.ini"),
                                                         dir.filePath("service.ini"));
            context.GlobalData = settings.get();
        }
        auto* form = new TExploreForm(context);
        forms.emplace_back(form);
        form->SetData(std::move(registrations));
        form->Totals->SetLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form));
        return form;
    }

    static int smallestWidth(const TExploreForm* form) {
        return std::max(form->minimumWidth(), form->minimumSizeHint().width());
    }

    static void clickRegistration(TExploreForm* form, int row) {
        const QRect r = form->lbRegistrations->visualItemRect(form->lbRegistrations->item(row, 1));
        QTest::mouseClick(form->lbRegistrations->viewport(), Qt::LeftButton, {}, r.center());
    }
};

TEST_F(ExploreLayout, TimeLabelsOfPlotAndBarsStandApartAtEveryWidthPeriodAndSpan) {
    for (const TSpan& span : Spans) {
        TExploreForm* form = open({hourly(span.Start, span.Hours)});
        TTotalsPanel* totals = form->Totals;
        const int smallest = smallestWidth(form);
        ASSERT_LE(smallest, LaptopWidth) << "the window fits a laptop's screen";
        for (const int width : {smallest, (smallest + LaptopWidth) / 2, LaptopWidth}) {
            form->resize(width, LaptopHeight);
            settle();
            ASSERT_EQ(form->width(), width);
            const std::string where = std::string(span.Name) + " at " + std::to_string(width);
            // The narrowest plot may have room for one label only.
            expectLabelsApart(form->Chart->xAxis, width == smallest ? 1 : 2, "plot, " + where);
            for (QRadioButton* per : {totals->rbHour, totals->rbDay, totals->rbMonth}) {
                QTest::mouseClick(per, Qt::LeftButton);
                ASSERT_TRUE(per->isChecked());
                settle();
                expectLabelsApart(totals->BarChart->xAxis, 1,
                                  "bars per " + per->text().remove('&').toStdString() + ", " +
                                      where);
            }
        }
        form->MarkSaved();
        delete form;
    }
}

TEST_F(ExploreLayout, BarsPerDayOfFourDaysAreLabelledWithoutTheYearUnderTheirBars) {
    // The case that ran together: four days at the smallest width.
    TExploreForm* form = open({hourly(Clock(2024, 5, 21, 0, 0, 0), 4 * 24)});
    form->resize(smallestWidth(form), LaptopHeight);
    settle();
    const QCPAxis* axis = form->Totals->BarChart->xAxis;
    expectLabelsApart(axis, 2, "four days");
    for (qsizetype i = 0; i < axis->tickVector().size(); ++i) {
        // Each at noon of the day it names, in the month-day form of one year.
        const QDateTime at = QDateTime::fromSecsSinceEpoch(qint64(axis->tickVector()[i]), Qt::UTC);
        EXPECT_EQ(at.time(), QTime(12, 0)) << axis->tickVectorLabels()[i].toStdString();
        EXPECT_EQ(axis->tickVectorLabels()[i], at.toString("MM-dd"));
    }
    // Wide enough, every day has its label.
    form->resize(LaptopWidth, LaptopHeight);
    settle();
    EXPECT_EQ(axis->tickVectorLabels(), (QVector<QString>{"05-21", "05-22", "05-23", "05-24"}));
}

TEST_F(ExploreLayout, TheBarsLegendShowsEveryChannelsNameWhole) {
    TExploreForm* form = open({hourly(Clock(2024, 5, 20, 0, 0, 0), 48, true)});
    QCustomPlot* bars = form->Totals->BarChart;
    for (const int width : {smallestWidth(form), LaptopWidth}) {
        form->resize(width, LaptopHeight);
        settle();
        QCPLegend* legend = bars->legend;
        const QFontMetrics metrics(legend->font());
        QStringList names;
        // Cells of the legend's grid past the last name are empty.
        for (int i = 0; i < legend->itemCount(); ++i) {
            auto* item = qobject_cast<QCPPlottableLegendItem*>(legend->item(i));
            if (!item)
                continue;
            const QString name = item->plottable()->name();
            names << name;
            const int needed = legend->iconSize().width() + legend->iconTextPadding() +
                               metrics.horizontalAdvance(name);
            EXPECT_GE(item->rect().width(), needed) << name.toStdString() << " at " << width;
            EXPECT_LE(item->outerRect().right(), bars->viewport().right())
                << name.toStdString() << " at " << width;
        }
        EXPECT_EQ(names, (QStringList{"Smart sensor 1", "Smart sensor 2", "Temperature sensor",
                                      "Analog sensor"}));
    }
}

// The value labels of every axis of the bars, a line of the axis' label font each,
// centred on its tick: none may touch the next, however little height the bars get.
void expectValueLabelsApart(const QCustomPlot* chart, const std::string& where) {
    for (QCPAxis* axis : chart->axisRect()->axes(QCPAxis::atLeft | QCPAxis::atRight)) {
        if (!axis->visible() || !axis->tickLabels())
            continue;
        const QVector<double> ticks = axis->tickVector();
        const double height = QFontMetrics(axis->tickLabelFont()).height();
        std::vector<double> centres;
        for (const double tick : ticks)
            centres.push_back(axis->coordToPixel(tick));
        std::sort(centres.begin(), centres.end());
        EXPECT_GE(centres.size(), 1u) << where << ", " << axis->label().toStdString();
        for (size_t i = 1; i < centres.size(); ++i)
            EXPECT_GT(centres[i] - centres[i - 1], height)
                << where << ", axis " << axis->label().toStdString() << ": labels "
                << axis->tickVectorLabels().value(qsizetype(i - 1)).toStdString() << " and "
                << axis->tickVectorLabels().value(qsizetype(i)).toStdString() << " overlap";
    }
}

TEST_F(ExploreLayout, TheBarsValueLabelsStandApartWhateverTheBarsHeight) {
    TExploreForm* form = open({hourly(Clock(2024, 5, 20, 0, 0, 0), 48, true)});
    QCustomPlot* bars = form->Totals->BarChart;
    const int lowest = std::max(form->minimumHeight(), form->minimumSizeHint().height());
    for (const QSize size : {QSize(smallestWidth(form), lowest), QSize(smallestWidth(form), LaptopHeight),
                             QSize(LaptopWidth, lowest), QSize(LaptopWidth, LaptopHeight)}) {
        form->resize(size);
        settle();
        const std::string where = std::to_string(size.width()) + " x " + std::to_string(size.height()) +
                                  ", bars " + std::to_string(bars->axisRect()->height()) + " high";
        expectValueLabelsApart(bars, where);
    }
}

TEST_F(ExploreLayout, TheTotalsButtonHidesThePanelForThePlotAndIsRemembered) {
    TExploreForm* form = open(TwoDays(), true);
    form->resize(LaptopWidth, LaptopHeight);
    settle();
    TTotalsPanel* totals = form->Totals;
    ASSERT_TRUE(totals->isVisible()) << "shown at first";
    ASSERT_TRUE(form->btnTotals->isChecked());
    EXPECT_EQ(totals->tvTotals->model()->index(0, 0).data().toString(), "2026-03-01");
    const int plotWidth = form->Chart->width();

    QTest::mouseClick(form->btnTotals, Qt::LeftButton);
    settle();
    EXPECT_FALSE(totals->isVisible());
    EXPECT_FALSE(form->btnTotals->isChecked());
    EXPECT_GE(form->Chart->width(), plotWidth + totals->width() * 3 / 4)
        << "the plot takes the room";

    // Hidden, it works nothing out: another registration plotted leaves it as it was.
    const int computed = totals->Recomputed();
    clickRegistration(form, 1);
    ASSERT_EQ(form->SelectedRegistrations(), std::vector<size_t>{1});
    EXPECT_EQ(totals->Recomputed(), computed);
    EXPECT_EQ(totals->tvTotals->model()->index(0, 0).data().toString(), "2026-03-01");

    // Kept in the user's settings: a second explorer opens without it.
    QFile ini(dir.filePath("PYRALO.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(ini.readAll());
    EXPECT_TRUE(text.contains("[ExploreTotals]")) << text.toStdString();
    TExploreForm* second = open(TwoDays(), true);
    EXPECT_FALSE(second->Totals->isVisible());
    EXPECT_FALSE(second->btnTotals->isChecked());

    // Alt+A brings it back in the first, worked out for what is plotted now: the
    // morning of 2 March.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    QTest::keyClick(form, Qt::Key_A, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return totals->isVisible(); }, 3000));
    EXPECT_TRUE(form->btnTotals->isChecked());
    EXPECT_EQ(totals->tvTotals->model()->index(0, 0).data().toString(), "2026-03-02");
    EXPECT_EQ(totals->tvTotals->model()->index(0, 1).data().toString(), "3,000.00");

    // The Plot menu's entry hides it again, by the keyboard.
    QMenu* menu = form->btnPlotMenu->menu();
    emit menu->aboutToShow();
    const QAction* entry = menu->actions().back();
    EXPECT_EQ(entry->text(), "&Totals beside the plot");
    EXPECT_TRUE(entry->isChecked());
    menu->popup(form->btnPlotMenu->mapToGlobal(QPoint(0, form->btnPlotMenu->height())));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QTest::keyClick(menu, Qt::Key_T);
    settle();
    EXPECT_FALSE(totals->isVisible());
    EXPECT_FALSE(form->btnTotals->isChecked());
    TExploreForm* third = open(TwoDays(), true);
    EXPECT_FALSE(third->Totals->isVisible());
}

TEST_F(ExploreLayout, AHiddenPanelAddsNoTotalsToTheExport) {
    TExploreForm* form = open(TwoDays());
    TTotalsPanel* totals = form->Totals;
    QStyleOptionButton option;
    option.initFrom(totals->cbTotalsInExport);
    const QRect box = totals->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option,
                                                      totals->cbTotalsInExport);
    QTest::mouseClick(totals->cbTotalsInExport, Qt::LeftButton, {}, box.center());
    ASSERT_TRUE(totals->cbTotalsInExport->isChecked());
    const auto exported = [&](const QString& name) {
        dialogs->SaveAnswer = dir.filePath(name);
        QTest::mouseClick(form->btnExport, Qt::LeftButton);
        EXPECT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join('\n').toStdString();
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromUtf8(f.readAll());
    };
    EXPECT_TRUE(exported("shown.csv").contains("Totals per day"));

    QTest::mouseClick(form->btnTotals, Qt::LeftButton);
    ASSERT_FALSE(totals->isVisible());
    EXPECT_FALSE(exported("hidden.csv").contains("Totals per"));
    // The tick waits for the panel to come back.
    QTest::mouseClick(form->btnTotals, Qt::LeftButton);
    EXPECT_TRUE(totals->cbTotalsInExport->isChecked());
    EXPECT_TRUE(exported("again.csv").contains("Totals per day"));
}

TEST_F(ExploreLayout, ChannelsShowWholeBesideTheCursorPanelOnALaptop) {
    TRegistration r = Registration(smSmart0 | smAnalog, Clock(2024, 5, 20, 6, 0, 0), 60);
    for (int m = 0; m < 16 * 60; ++m) {
        r.Samples.push_back(Rec(40000, 42000, 41000));
        r.Samples.push_back(Rec(50000, 52000, 51000));
    }
    SetText(r.Header.SensorInfo.Smart0.SensorModel, "SR30-D1");
    SetText(r.Header.SensorInfo.Analog.SensorModel, "CMP10");
    TExploreForm* form = open({r});
    form->resize(LaptopWidth, LaptopHeight);
    settle();

    // Cursors A and B from the keyboard: their panel opens beside the table.
    form->Chart->setFocus();
    QTest::keyClick(form->Chart, Qt::Key_A);
    for (int i = 0; i < 30; ++i)
        QTest::keyClick(form->Chart, Qt::Key_Right);
    QTest::keyClick(form->Chart, Qt::Key_B);
    settle();
    ASSERT_TRUE(form->CursorPanel->isVisible());
    ASSERT_TRUE(form->CursorPanel->tblCursorStatistics->isVisible());

    QTableWidget* table = form->lbRegistrations;
    const int margin =
        2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
    const QFontMetrics metrics(table->font());
    const int channels = 4;
    EXPECT_EQ(table->item(0, channels)->text(), "SR30-D1, CMP10");
    EXPECT_EQ(table->item(0, channels)->toolTip(), "SR30-D1, CMP10");
    for (int c = 0; c < table->columnCount(); ++c) {
        const QString text = table->item(0, c)->text();
        EXPECT_GE(table->horizontalHeader()->sectionSize(c),
                  metrics.horizontalAdvance(text) + margin)
            << "column " << c << " shortens \"" << text.toStdString() << "\"";
    }
    EXPECT_FALSE(table->horizontalScrollBar()->isVisible()) << "nothing to scroll to";

    // The panel beside it keeps its series' names whole as well.
    QTableWidget* figures = form->CursorPanel->tblCursorStatistics;
    for (int row = 0; row < figures->rowCount(); ++row) {
        const QString name = figures->item(row, 0)->text();
        const int swatch =
            figures->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, figures) + margin;
        EXPECT_GE(figures->horizontalHeader()->sectionSize(0),
                  metrics.horizontalAdvance(name) + margin + swatch)
            << name.toStdString();
    }
}

} // namespace
