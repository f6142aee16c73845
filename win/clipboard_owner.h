#pragma once
// Whether the clipboard still holds what this program last put on it: false
// when that write failed, as when another program held the clipboard open.
// On Windows Qt asks OLE whether its data object is still the current one
// (clipboard_owner.cpp); off Windows the stand-in answers, as Qt's offscreen
// clipboard owns nothing.
bool owns_clipboard();
