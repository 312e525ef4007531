#pragma once

// Registers the compiled-in resource tree (gui/resources/korvalink.qrc) of
// the GUI library. The library is static in the program, so its resources
// are registered by a call rather than by a static initialiser the linker
// could drop. Any thread, any number of times; the icon provider calls it.
void initGuiResources();
