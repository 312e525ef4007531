#pragma once

// Registers the value types of the event model with Qt's meta-type system
// (names and debug-stream operators) so that they travel in queued signals
// and print readably inside QVariants. Safe to call more than once.
void registerEventMetaTypes();
