/*
 * Maps each state to the word the catalogue log line prints for it.
 */
#include "catalogue/ProductInstance.h"

juce::String ProductInstance::getStateLogWord (State state)
{
    switch (state)
    {
        case State::notInstalled:
            return "not-installed";
        case State::downloading:
            return "downloading";
        case State::cached:
            return "cached";
        case State::installing:
            return "installing";
        case State::installed:
            return "installed";
        case State::updateAvailable:
            return "update-available";
    }
    // Reached only for a value outside the enumerators, which then logs as not-installed.
    return "not-installed";
}
