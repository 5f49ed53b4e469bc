#include "LazyPage.h"

#include <QTabWidget>
#include <QVBoxLayout>

namespace pyralo {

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
    layout()->addWidget(page);
    // At once, not on the layout's queued show: whoever asked for the page finds
    // it in place.
    page->show();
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
