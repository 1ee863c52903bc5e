/*
 * Pins a default-constructed ProductInstance, the numeric value 5 of State::updateAvailable, and
 * the hyphenated word getStateLogWord gives for each of the six states.
 */
#include "catalogue/ProductInstance.h"

#include <gtest/gtest.h>

namespace
{
TEST (ProductInstance, DefaultsAndLogWords)
{
    const ProductInstance instance;
    EXPECT_EQ (instance.state, ProductInstance::State::notInstalled);
    EXPECT_EQ (instance.downloadProgress, 0.0);
    EXPECT_TRUE (instance.installedVersion.isEmpty());
    EXPECT_TRUE (instance.availableVersion.isEmpty());
    EXPECT_EQ (instance.vaultedInstallerPath, juce::File());
    EXPECT_FALSE (instance.updateAvailable);
    // The enum's numbering is checked directly, so reordering the states breaks this test.
    EXPECT_EQ (static_cast<int> (ProductInstance::State::updateAvailable), 5);

    using S = ProductInstance::State;
    const std::pair<S, const char*> words[] = {
        {S::notInstalled, "not-installed"}, {S::downloading, "downloading"}, {S::cached, "cached"},
        {S::installing, "installing"},      {S::installed, "installed"},     {S::updateAvailable, "update-available"}};
    for (const auto& [state, word] : words)
        EXPECT_EQ (ProductInstance::getStateLogWord (state), word);
}
} // namespace
