// A page of a tab widget that is built the first time it becomes the current
// page, not when the window is made: the main window starts with only what its
// first frame shows, and a page nobody opens costs nothing. The placeholder is
// the tab's page from the start (so its tab, its index and its visibility rules
// work before the page exists); the page built into it fills it.
#pragma once

#include <QWidget>

#include <functional>

class QTabWidget;

namespace pyralo {

class TLazyPage : public QWidget {
    Q_OBJECT
public:
    // build makes the page as a child of the placeholder it is given (and put
    // into); it is called at most once.
    TLazyPage(const QString& objectName, std::function<QWidget*(QWidget* placeholder)> build,
              QWidget* parent = nullptr);

    // Builds the page now when it is not built yet; the page.
    QWidget* Ensure();
    bool Built() const { return FPage != nullptr; }
    QWidget* Page() const { return FPage; }

    // Builds every lazy page of tabs at the moment it becomes the current one
    // (by a click on its tab, a button or setCurrentWidget).
    static void BuildOnShow(QTabWidget* tabs);

signals:
    // After the page was built and put in place.
    void built(QWidget* page);

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::function<QWidget*(QWidget*)> FBuild;
    QWidget* FPage = nullptr;
    bool FBuilding = false;
};

} // namespace pyralo
