/*
 * Answers questions about one item of a window layout. Each function has Find copy the item's data
 * into an Entry and then applies its own default when nothing was found: such an item reads as
 * visible but disabled.
 */
#include "lib/ui/kt_windef.h"

#include "platform/tk/tk_resources.h"

namespace {

struct Entry {
    bool found = false;
    unsigned flags = 0;
    std::string text;
    tk::Rect rect;
};

Entry Find(int resourceId, int itemId) {
    Entry e;
    if (const tk::ControlDef* c = tk::FindControlDef(resourceId, itemId)) {
        e.found = true;
        e.flags = c->flags;
        e.text = c->text;
        e.rect = c->rect;
    } else if (itemId == resourceId) {
        // The flags stay 0 here, so a window reads as visible and enabled.
        if (const tk::DialogDef* d = tk::FindDialogResource(resourceId)) {
            e.found = true;
            e.text = d->title;
            e.rect = d->rect;
        }
    }
    return e;
}

} // namespace

bool IsWinDefVisible(int resourceId, int itemId) {
    const Entry e = Find(resourceId, itemId);
    return !(e.found && (e.flags & tk::ctl::kHidden));
}

bool IsWinDefDisabled(int resourceId, int itemId) {
    const Entry e = Find(resourceId, itemId);
    return !e.found || (e.flags & tk::ctl::kDisabled) != 0;
}

std::string GetWinDefTitle(int resourceId, int itemId) { return Find(resourceId, itemId).text; }

tk::Rect GetWinDefRect(int resourceId, int itemId) {
    const Entry e = Find(resourceId, itemId);
    return e.found ? e.rect : tk::Rect{0, 0, 100, 10};
}
