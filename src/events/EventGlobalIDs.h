#pragma once

class CEvent;

// Puts the version, parent version and resource ids of an event (and its
// lists of version ids) into the canonical global-id form, so that an id a
// peer spells in another letter case names the same version or package.
void canonicaliseGlobalIDs(CEvent &event);
