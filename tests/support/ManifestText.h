#pragma once

#include "catalogue/Product.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace orvenTest
{
/** A manifest document listing the products, as the vendor's server publishes one. */
juce::String manifestText (const std::vector<Product>& products);
} // namespace orvenTest
