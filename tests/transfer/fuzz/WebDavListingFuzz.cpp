#include "WebDavListingFuzz.h"

#include <QByteArray>
#include <QCoreApplication>

#include "transfer/WebDavListing.h"

// Arbitrary bytes as a PROPFIND reply: the listing and the slot numbers of
// whatever it lists. Any crash or sanitizer finding is a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "webdav_listing_fuzzer";
        static char *argv[] = { name, nullptr };
        static QCoreApplication app(argc, argv);
    }
    const QByteArray body(reinterpret_cast<const char *>(data), int(size));
    QList<CTransferPath> listing;
    if (!body.isEmpty() && parseListDirContent(body, listing)) {
        QList<quint32> numbers = getSlotNumbers(listing);
        getNextFreeSlot(numbers, 0);
    }
    return 0;
}
