// Live decoder handles of the process. A handle is looked up here before anything
// reads through it, so a destroyed one is refused without touching freed memory.
#pragma once

struct svac3d_dec_obj;

// Adds a fully created decoder.
void svac3d_handle_add(svac3d_dec_obj *dec);
// Removes the handle; false when it was not live (destroyed already, or never created).
bool svac3d_handle_remove(const void *handle);
// True while the handle belongs to a created and not yet destroyed decoder.
bool svac3d_handle_live(const void *handle);
