#pragma once

// The application looks (command ids 210 to 218): a widget style with a palette of
// its own, applied to the whole application at once.
namespace AppLook {

constexpr int kDefault = 214;

// True for the ids of the nine looks.
bool IsLook(int nLook);
// Sets style and palette of the application for the look; an id outside the nine
// gets the Office 2007 base look without a colour style.
void Apply(int nLook);

// The look stored in the settings, or the default.
int Load();
void Store(int nLook);

} // namespace AppLook
