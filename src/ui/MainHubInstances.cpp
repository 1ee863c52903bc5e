// MainHubComponent: what the model reports about the library and the work in progress, into the library views.

#include "ui/MainHubComponent.h"

#include "ui/HubDisplayRules.h"

void MainHubComponent::libraryChanged()
{
    if (!ready)
        return;

    refreshLibraryUI();

    // A page chosen while it was being built is shown now, with the library it shows.
    if (const auto wanted = pendingTab; wanted.has_value())
    {
        pendingTab.reset();
        if (wanted == Sidebar::Tab::library)
            navigateToLibrary();
        else
            onSidebarNavigation (*wanted);
    }
}

void MainHubComponent::refreshLibraryUI()
{
    const auto& instances = model.getInstances();
    const bool online = model.isOnline();
    productGrid->setOnlineState (online);
    productGrid->setProducts (instances);

    if (currentTab == Sidebar::Tab::library)
        resized(); // the grid's height may have changed

    if (detailOpen)
    {
        if (const auto* instance = findInstance (selectedProductId))
        {
            detailPane->setOnlineState (online);
            detailPane->setProduct (*instance);
        }
        else
        {
            hideDetail();
        }
    }

    refreshFooterInfo();
}

void MainHubComponent::productChanged (const ProductInstance& instance)
{
    if (!ready)
        return;

    productGrid->updateProduct (instance);
    if (detailOpen && selectedProductId == instance.product.id)
        detailPane->setProduct (instance);
}

void MainHubComponent::downloadProgressChanged (const juce::String& name, double fraction,
                                                const ProductInstance::DownloadFigures& figures)
{
    statusBar->setDownloadProgress (fraction, name);
    statusBar->setDownloadFigures (figures);
}

void MainHubComponent::progressCleared()
{
    statusBar->clearDownloadProgress();
}
