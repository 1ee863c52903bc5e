// The command line's verbs for what is installed: verify --installed, repair and uninstall.

#include "HubCommandLine.h"

// Implements the installed-product verbs. verifyInstalled checks each named product, or with no
// ids every instance that has an installed location. changeInstalled either repairs or uninstalls
// one product. Each starts the hub and hands the work to the model's installed-care object with a
// completion callback. It then pumps the message loop until that callback sets a local finished
// flag, so the callback can write straight into stack variables. Each product's outcome goes out
// as info lines, followed by one result with the exit code; verification attaches the ids it could
// not confirm as a "damaged" field.
int HubCommandLine::verifyInstalled (const juce::StringArray& productIds)
{
    startHub();

    juce::String unknown;
    // findProducts reports an id it cannot match through unknown; a non-empty one ends the command
    // through finish before anything is checked.
    auto products = findProducts (productIds, unknown);
    if (unknown.isNotEmpty())
        return finish ("No product \"" + unknown + "\" in the catalogue.");

    // With no ids, the list is every catalogue instance whose installed location is found, since a
    // default juce::File() means none.
    if (productIds.isEmpty())
        for (const auto& instance : model.getInstances())
            if (InstallService::findInstalledLocation (instance.product) != juce::File())
                products.push_back (instance);

    // Nothing to check counts as success, not failure.
    if (products.empty())
    {
        output.result (exitOk, "Nothing is installed.");
        return exitOk;
    }

    juce::Array<juce::var> damagedIds;
    for (const auto& instance : products)
    {
        bool finished = false, checked = false;
        InstalledCare::Report report;
        juce::String failure;
        lastWarning = {};
        // The lambda captures these locals by reference; that holds only because pumpUntil below
        // returns after the callback has run.
        model.getInstalledCare().verify (instance.product.id,
                                         [&] (bool c, const InstalledCare::Report& r, const juce::String& f)
                                         {
                                             finished = true;
                                             checked = c;
                                             report = r;
                                             failure = f;
                                         });
        pumpUntil ([&finished] { return finished; });

        const auto& name = instance.product.name;
        // A check that could not run counts as damaged, so the command exits with exitFailed; the
        // failure text is the only explanation printed.
        if (!checked)
        {
            output.info (name + ": " + failure);
            damagedIds.add (instance.product.id);
            continue;
        }

        output.info (name + ": " + report.sentence());
        for (const auto& line : report.detailLines())
            output.info ("  " + line);
        if (!report.isIntact())
            damagedIds.add (instance.product.id);
    }

    // fields always carries "damaged", as an empty array on success, so the final result has the
    // same shape either way.
    juce::DynamicObject::Ptr fields = new juce::DynamicObject();
    fields->setProperty ("damaged", damagedIds);
    if (!damagedIds.isEmpty())
    {
        output.result (exitFailed, "Installed files are damaged or missing, or could not be checked.", fields);
        return exitFailed;
    }
    output.result (exitOk, "Every installed product is intact.", fields);
    return exitOk;
}

// removing selects uninstall; otherwise the same flow runs repair, and both report through the
// shared done callback.
int HubCommandLine::changeInstalled (const juce::String& productId, bool removing)
{
    startHub();

    // An unknown id ends the command before installed care is asked to do anything.
    if (model.findInstance (productId) == nullptr)
        return finish ("No product \"" + productId + "\" in the catalogue.");

    bool finished = false, ok = false;
    juce::String message;
    const auto done = [&] (bool succeeded, const juce::String& text)
    {
        finished = true;
        ok = succeeded;
        message = text;
    };

    if (removing)
        model.getInstalledCare().uninstall (productId, done);
    else
        model.getInstalledCare().repair (productId, done);
    pumpUntil ([&finished] { return finished; });

    // The exit code and the printed message both come from what the callback reported.
    output.result (ok ? exitOk : exitFailed, message);
    return ok ? exitOk : exitFailed;
}
