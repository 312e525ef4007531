/*
 * Rewrites selected global ids of an event in place through canonicalGlobalID(). Single ids and
 * lists of ids take separate helpers, but both skip absent keys and write back only when some id
 * really changed, so an event already in canonical form is left untouched.
 */
#include "events/EventGlobalIDs.h"

#include "events/CEvent.h"
#include "events/CValueList.h"
#include "misc/GlobalIDName.h"

namespace {

void canonicaliseOne(CEvent &event, CEvent::AttributeKey key)
{
    // An absent key must stay absent rather than gain an empty id.
    if (!event.value(key).isValid())
        return;
    const QByteArray id = event.getByteArray(key);
    const QByteArray canonical = canonicalGlobalID(id);
    if (canonical != id)
        event.setByteArray(key, canonical);
}

void canonicaliseList(CEvent &event, CEvent::AttributeKey key)
{
    if (!event.value(key).isValid())
        return;
    bool changed = false;
    CValueList list;
    for (const QVariant &item : event.getValueList(key)) {
        const QByteArray id = item.toByteArray();
        const QByteArray canonical = canonicalGlobalID(id);
        changed = changed || canonical != id;
        // Unchanged ids are collected too, because the setter below replaces the whole list.
        list << canonical;
    }
    if (changed)
        event.setByteArrayList(key, list);
}

} // namespace

void canonicaliseGlobalIDs(CEvent &event)
{
    canonicaliseOne(event, CEvent::AK_VersionGlobalID);
    canonicaliseOne(event, CEvent::AK_ParentVersionGlobalID);
    canonicaliseOne(event, CEvent::AK_ResourceGlobalID);
    canonicaliseList(event, CEvent::AK_VersionGlobalIDs);
    canonicaliseList(event, CEvent::AK_ConflictedVersionGlobalIDs);
}
