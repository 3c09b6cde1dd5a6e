#pragma once

#include "gui/UiScale.h"

/** The UI size choice in the settings file, shared by every instance of both modules.
    Message thread only. */
namespace gui
{
/** The stored choice; automatic when none is stored or the stored text is unknown. */
UiSize loadUiSize();

/** Stores the choice and writes the settings file at once. */
void storeUiSize (UiSize);
} // namespace gui
