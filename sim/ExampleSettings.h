// The example values of the settings of the system (sim/example-settings.txt), copied
// into the settings file of the current prefix. The kit's programs read them from there;
// none of them holds a value of its own.
#pragma once

namespace kitsim {

// Adds each example setting that the prefix's settings file does not name yet; a
// setting already there keeps its value. Throws std::runtime_error when the example
// file cannot be read.
void WriteExampleSettings();

}  // namespace kitsim
