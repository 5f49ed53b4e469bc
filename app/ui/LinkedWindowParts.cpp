// The window's parts as this binary links them: the module the program loads
// on first use is made of this file, and tests and tools that link the parts
// use it directly.
#include "CalibrationStationPage.h"
#include "ComparisonPage.h"
#include "DemoBench.h"
#include "DownloadFlow.h"
#include "HistoryWindow.h"
#include "UserDialogs.h"
#include "WindowParts.h"

namespace pyralo {

namespace {

// Adapter that owns one download flow by value and passes each call straight on, so code holding
// an IDownloads needs neither the concrete class nor its header. The flow lives and dies with the
// adapter.
class TDownloads : public IDownloads {
public:
    TDownloads(TCommsData& comms, TExploreContext context, TDownloadHooks hooks)
        : FFlow(comms, std::move(context), std::move(hooks)) {}
    void DownloadClick() override { FFlow.DownloadClick(); }
    void OpenDownloadClick() override { FFlow.OpenDownloadClick(); }
    void CancelClick() override { FFlow.CancelClick(); }
    void CancelForClose() override { FFlow.CancelForClose(); }
    bool Downloading() const override { return FFlow.Downloading(); }
    void OpenDownloadFiles(const QStringList& files) override { FFlow.OpenDownloadFiles(files); }

private:
    TDownloadFlow FFlow;
};

// A factory without state of its own. Ownership differs by return type: a unique_ptr result
// belongs to the caller, while a plain QWidget pointer comes from a bare new with the given parent
// passed to its constructor, so nothing here deletes it.
class TLinkedWindowParts : public IWindowParts {
public:
    std::unique_ptr<ICalibrationStationPage>
    CreateCalibrationStationPage(TStationContext context) override {
        return std::make_unique<TCalibrationStationPage>(std::move(context));
    }
    QWidget* CreateComparisonPage(std::function<TCommsData&()> comms, IUserDialogs& dialogs,
                                  std::function<void()> showPage, QWidget* parent) override {
        return new TComparisonPage(std::move(comms), dialogs, std::move(showPage), parent);
    }
    // Null for a null page and for a widget of another class, so callers test the result before
    // using it.
    TComparisonPage* AsComparisonPage(QWidget* page) override {
        return qobject_cast<TComparisonPage*>(page);
    }
    // A page that is null or not a comparison page makes the click do nothing.
    void ComparisonClick(QWidget* page) override {
        if (auto* comparison = AsComparisonPage(page))
            comparison->btnComparisonClick();
    }
    std::unique_ptr<IDownloads> CreateDownloads(TCommsData& comms, TExploreContext context,
                                                TDownloadHooks hooks) override {
        return std::make_unique<TDownloads>(comms, std::move(context), std::move(hooks));
    }
    TDemoBenchParts CreateDemoBench(TSimulatedInstrument* instrument) override {
        auto bench = std::make_unique<TDemoBench>(instrument);
        // The meters and the generator entries are taken from the bench before it is moved into
        // parts.Bench; after that move the local pointer is null and can't be asked for them.
        TDemoBenchParts parts;
        parts.Meters = bench->Meters();
        parts.GeneratorSpec = bench->GeneratorSpec();
        parts.GeneratorSocket = bench->GeneratorSocket();
        parts.Bench = std::move(bench);
        return parts;
    }
    QWidget* CreateHistoryWindow(const QString& recordsPath, std::shared_ptr<IUserDialogs> dialogs,
                                 THistoryHooks hooks, QWidget* parent) override {
        return new THistoryWindow(recordsPath, std::move(dialogs), std::move(hooks), parent);
    }
    THistoryWindow* AsHistoryWindow(QWidget* window) override {
        return qobject_cast<THistoryWindow*>(window);
    }
    void ReloadHistory(QWidget* window) override {
        if (THistoryWindow* history = AsHistoryWindow(window))
            history->Reload();
    }
};

} // namespace

IWindowParts& LinkedWindowParts() {
    // Built on the first call and shared by later ones; the reference stays good until static
    // objects are destroyed at program exit.
    static TLinkedWindowParts parts;
    return parts;
}

} // namespace pyralo
