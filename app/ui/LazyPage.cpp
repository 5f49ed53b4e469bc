#include "LazyPage.h"

#include <QLayout>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

namespace pyralo {

namespace {

// A hidden widget's layouts are done when it is shown; these are done now,
// each widget's before its children's, which take their sizes from it.
void LayOut(QWidget* widget) {
    if (QLayout* layout = widget->layout())
        layout->activate();
    for (QObject* child : widget->children())
        if (auto* childWidget = qobject_cast<QWidget*>(child);
            childWidget && !childWidget->isWindow())
            LayOut(childWidget);
}

} // namespace

TLazyPage::TLazyPage(const QString& objectName, std::function<QWidget*(QWidget*)> build,
                     QWidget* parent)
    : QWidget(parent), FBuild(std::move(build)) {
    setObjectName(objectName);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

QWidget* TLazyPage::Ensure() {
    // A builder that reaches back for its own page gets nothing rather than a
    // second page.
    if (FPage || FBuilding)
        return FPage;
    FBuilding = true;
    QWidget* page = FBuild(this);
    FBuilding = false;
    FBuild = nullptr;
    FPage = page;
    // Laid out now at the size its tab widget gives the page in front (which
    // it gives this one only when it comes to the front): a page built while
    // hidden (SENSORS at connect) has its controls in place before it is first
    // shown, and one built as it is shown is drawn at its size the first time.
    if (auto* stack = qobject_cast<QStackedWidget*>(parentWidget()); stack && !isVisible())
        setGeometry(stack->contentsRect());
    layout()->addWidget(page);
    layout()->activate();
    // At once, not on the layout's queued show: whoever asked for the page finds
    // it in place.
    page->show();
    LayOut(page);
    emit built(page);
    return FPage;
}

void TLazyPage::showEvent(QShowEvent* event) {
    Ensure();
    QWidget::showEvent(event);
}

void TLazyPage::BuildOnShow(QTabWidget* tabs) {
    QObject::connect(tabs, &QTabWidget::currentChanged, tabs, [tabs](int index) {
        if (auto* page = qobject_cast<TLazyPage*>(tabs->widget(index)))
            page->Ensure();
    });
}

} // namespace pyralo
