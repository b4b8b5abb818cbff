// Look-ups in the window layouts of resource windows (by layout number and
// item id). An item id equal to the layout's own number names the window
// itself when no control has that id.
#pragma once

#include <string>

#include "platform/tk/tk_canvas.h"

// False only when the item exists and is hidden.
bool IsWinDefVisible(int resourceId, int itemId);
// The item's disabled flag; true when there is no such item.
bool IsWinDefDisabled(int resourceId, int itemId);
// The item's text; empty when there is no such item.
std::string GetWinDefTitle(int resourceId, int itemId);
// The item's rectangle; (0, 0, 100, 10) when there is no such item.
tk::Rect GetWinDefRect(int resourceId, int itemId);
